// The score files of the page, in the browser's IndexedDB. The game works on
// a copy in memory; syncDirectory writes every change since the last one to
// IndexedDB in one transaction, so the stored files are always the old ones
// or all of the new ones. One directory for both editions, as on the desktop.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/file_system.h"

namespace rimo {

class WebFileSystem : public FileSystem {
 public:
  using Bytes = std::vector<std::byte>;

  // Reads the stored files into memory (sleeps until IndexedDB answers);
  // failure 57 when they cannot be read.
  void load();
  // A file replaced in IndexedDB by the page itself (a score file loaded by
  // the player); the copy in memory follows.
  void storedFileReplaced(const std::string& name, Bytes bytes);
  // Another tab stored files: the page has read them all (into its list of
  // loaded files, `count` of them, under the save lock), and the copy in
  // memory becomes them.
  void adoptLoadedFiles(int count);
  // The bytes of a file in memory, if it exists.
  const Bytes* file(const std::string& name) const;

  bool exists(const std::string& name) override;
  std::unique_ptr<FileHandle> openForReading(const std::string& name) override;
  std::unique_ptr<FileHandle> createNew(const std::string& name) override;
  void remove(const std::string& name) override;
  void renameOver(const std::string& from, const std::string& to) override;
  // Failure 57 when IndexedDB does not take the changes; the files in
  // memory then go back to what is stored, so the previous scores stay.
  void syncDirectory() override;
  // The Web Locks API's lock, shared by every tab of the site; once it is
  // granted the files are read again, so that the save merges into what
  // another tab may have stored meanwhile.
  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override;
  // Temporary files live only in this tab's memory (a save renames its own
  // before the flush): a count keeps their names apart.
  std::string temporaryNameBeside(const std::string& fileName) override;
  // What a failed save keeps lies in the page's own storage too.
  FileSystem* playersOwnFiles() override { return this; }

 private:
  using Directory = std::map<std::string, std::shared_ptr<Bytes>>;
  void readStoredFiles(const std::string& where);

  Directory files_;
  Directory stored_;  // as IndexedDB holds them, as far as this page knows
  bool loaded_ = false;
  int temporaryFiles_ = 0;
  int locksHeld_ = 0;
};

}  // namespace rimo
