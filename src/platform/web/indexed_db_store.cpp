#include "platform/web/indexed_db_store.h"

#include <emscripten.h>

#include "console/failure.h"

namespace rimo {
namespace {

// clang-format off
// Every file of the directory, into RimoPage.loaded; their count, or -1 when
// IndexedDB cannot be read.
EM_ASYNC_JS(int, rimoJsLoadFiles, (), {
  return await new Promise((wake) => RimoPage.loadFiles(wake));
});
EM_JS(int, rimoJsLoadedSize, (int i), { return RimoPage.loaded[i][1].length; });
EM_JS(int, rimoJsLoadedNameLength, (int i), { return lengthBytesUTF8(RimoPage.loaded[i][0]); });
EM_JS(void, rimoJsLoadedFile, (int i, char* name, int nameSize, char* bytes), {
  stringToUTF8(RimoPage.loaded[i][0], name, nameSize);
  HEAPU8.set(RimoPage.loaded[i][1], bytes);
});
EM_JS(void, rimoJsStagePut, (const char* name, const char* bytes, int size), {
  RimoPage.staged.push([UTF8ToString(name), HEAPU8.slice(bytes, bytes + size)]);
});
EM_JS(void, rimoJsStageDelete, (const char* name), {
  RimoPage.staged.push([UTF8ToString(name), null]);
});
// Writes the staged changes in one transaction; 1 once it is durable, 0 when
// it failed and nothing changed.
EM_ASYNC_JS(int, rimoJsCommitStaged, (), {
  return await new Promise((wake) => RimoPage.commitStaged(wake));
});
// 1 once this page holds the save lock, 0 when it was not granted in time,
// -1 when the browser refuses the site its storage (site data blocked).
EM_ASYNC_JS(int, rimoJsLockForSave, (int timeoutMs), {
  return await new Promise((wake) => RimoPage.lockForSave(timeoutMs, wake));
});
EM_JS(void, rimoJsReleaseSaveLock, (), { RimoPage.releaseSaveLock(); });
// clang-format on

class WebSaveLock final : public SaveLock {
 public:
  WebSaveLock() = default;
  ~WebSaveLock() override { rimoJsReleaseSaveLock(); }
  WebSaveLock(const WebSaveLock&) = delete;
  WebSaveLock& operator=(const WebSaveLock&) = delete;
};

}  // namespace

std::optional<MemoryFileSystem::Files> IndexedDbStore::load() {
  const int count = rimoJsLoadFiles();
  if (count < 0) return std::nullopt;
  return loadedFiles(count);
}

MemoryFileSystem::Files IndexedDbStore::loadedFiles(int count) {
  MemoryFileSystem::Files files;
  for (int i = 0; i < count; ++i) {
    std::string name(static_cast<std::size_t>(rimoJsLoadedNameLength(i)) + 1, '\0');
    std::string bytes(static_cast<std::size_t>(rimoJsLoadedSize(i)), '\0');
    rimoJsLoadedFile(i, name.data(), static_cast<int>(name.size()), bytes.data());
    name.pop_back();
    files[name] = std::move(bytes);
  }
  return files;
}

bool IndexedDbStore::commit(const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    if (change.bytes) {
      rimoJsStagePut(change.name.c_str(), change.bytes->data(),
                     static_cast<int>(change.bytes->size()));
    } else {
      rimoJsStageDelete(change.name.c_str());
    }
  }
  return rimoJsCommitStaged() != 0;
}

std::unique_ptr<SaveLock> IndexedDbStore::lock(int timeoutMs) {
  const int granted = rimoJsLockForSave(timeoutMs);
  // Storage refused is the storage's failure, as when its files cannot be
  // read: no other save holds anything.
  if (granted < 0) throw Failure(FailureNumber::deviceIoError, "lock for saving");
  if (granted == 0) return nullptr;
  return std::make_unique<WebSaveLock>();
}

}  // namespace rimo
