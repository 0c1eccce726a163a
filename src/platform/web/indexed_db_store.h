// The page's score files in the browser's IndexedDB, one directory for both
// editions, as on the desktop; saves of every tab of the site serialised by
// the Web Locks API.
#pragma once

#include "files/memory/stored_file_system.h"

namespace rimo {

class IndexedDbStore : public FileStore {
 public:
  // Sleeps until IndexedDB answers.
  std::optional<MemoryFileSystem::Files> load() override;
  // Every file the page has just read (into its list of loaded files,
  // `count` of them).
  static MemoryFileSystem::Files loadedFiles(int count);
  // One transaction; sleeps until it is durable or has failed.
  bool commit(const std::vector<Change>& changes) override;
  std::unique_ptr<SaveLock> lock(int timeoutMs) override;
};

}  // namespace rimo
