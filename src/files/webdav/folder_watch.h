// One file of the shared folder watched for changes, for a reader that
// only looks (the class's board): each look is one conditional GET, which
// a server answers 304 while the file stays as it was. A new file counts,
// as the list's reads do, only once the server says it has not changed
// since, so that a save's rename met halfway is never shown as the list.
#pragma once

#include <memory>
#include <string>

#include "files/webdav/webdav_protocol.h"

namespace rimo {

struct FolderLook {
  enum class Kind {
    unchanged,   // as at the last look that counted
    changed,     // `bytes` holds the whole new file; empty when it is gone
    unreadable,  // no sound answer: `why` names the request and what came
  };
  Kind kind = Kind::unchanged;
  std::string bytes;
  std::string why;
};

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // What the file is now, against what the last look that counted saw;
  // the first look that reads the file (or finds it missing) is a change.
  virtual FolderLook look() = 0;
};

// Watches `fileName` in the folder at `folderUrl`, each request ending
// within `requestTimeoutMs`.
std::unique_ptr<FolderWatch> makeFolderWatch(HttpTransport& transport, const std::string& folderUrl,
                                             std::string fileName, int requestTimeoutMs);

}  // namespace rimo
