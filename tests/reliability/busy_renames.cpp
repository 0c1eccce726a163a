// Preloaded into a save (LD_PRELOAD): the first BUSY_RENAMES renames are
// refused with EBUSY, as an SMB server refuses a rename over a file that
// another client has open for reading; the later ones go through.
#include <dlfcn.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<int> refused{0};

bool refuseThisOne() {
  const char* count = std::getenv("BUSY_RENAMES");
  const int limit = count != nullptr ? std::atoi(count) : 0;
  return refused.fetch_add(1) < limit;
}

using RenameAt = int (*)(int, const char*, int, const char*);
using Rename = int (*)(const char*, const char*);

}  // namespace

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (refuseThisOne()) {
    errno = EBUSY;
    return -1;
  }
  static const auto real = reinterpret_cast<RenameAt>(dlsym(RTLD_NEXT, "renameat"));
  return real(fromDirectory, from, toDirectory, to);
}

extern "C" int rename(const char* from, const char* to) {
  if (refuseThisOne()) {
    errno = EBUSY;
    return -1;
  }
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}
