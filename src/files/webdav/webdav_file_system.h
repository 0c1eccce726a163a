// The score folder on a WebDAV server as the save's file system: the save
// lock is the server's exclusive write lock on the score file, with a
// time-out so that a player who vanishes mid-save frees it; readers never
// lock and always get a whole file; the new file appears whole, by a PUT on
// servers that write one atomically, else through a temporary name and a
// MOVE. Each PUT is confirmed by reading back what the server holds, and a
// wait for another's lock ends at its bound in time, whatever each answer
// takes. The transport is libcurl's on the desktop and fetch in the browser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/file_system.h"
#include "files/webdav/webdav_protocol.h"

namespace rimo {

struct WebDavOptions {
  std::string folderUrl;  // the shared folder; a trailing slash is added
  // The server drops a save's lock this long after a player vanished; it
  // must outlast the longest save that still ends.
  int lockSeconds = 60;
  // Every request ends within this, answered or not.
  int requestTimeoutMs = 10'000;
  // The player's own files: their score file takes a save that cannot reach
  // the folder, and keeps it pending beside it to send with the next save.
  FileSystem* ownFiles = nullptr;
  // Spreads the pauses of a lock wait, so that players kept waiting together
  // do not knock together; given by the program from its machine.
  std::uint64_t jitterSeed = 0;
  // Told once, in words for an administrator, why a save or the list fell
  // back to the player's own files: the request, the URL without a login,
  // and the server's status or the transport's error.
  std::function<void(const std::string&)> reportFallback = nullptr;
};

std::unique_ptr<FileSystem> makeWebDavFileSystem(HttpTransport& transport, WebDavOptions options);

}  // namespace rimo
