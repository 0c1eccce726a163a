// Preloaded into a save (LD_PRELOAD): flock as Linux NFS clients give it, so
// that saves on one machine act as saves on many. NETWORK_FLOCK=unshared: a
// lock that each client keeps to itself (local_lock=flock), granted and
// never seen by another; NETWORK_FLOCK=emulated: the whole-file fcntl lock
// it becomes otherwise, which a directory (never open for writing) cannot
// take (EBADF). NETWORK_FS=nfs besides: fstatfs names every file system NFS.
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

extern "C" int flock(int fd, int operation) {
  const char* mode = std::getenv("NETWORK_FLOCK");
  if (mode != nullptr && std::string_view(mode) == "unshared") return 0;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EBADF;
    return -1;
  }
  using Flock = int (*)(int, int);
  static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}

namespace {

// NFS_SUPER_MAGIC (linux/magic.h).
constexpr long kNfsMagic = 0x6969;

template <typename Status>
int asNetwork(const char* name, int fd, Status* status) {
  using Fstatfs = int (*)(int, Status*);
  static const auto real = reinterpret_cast<Fstatfs>(dlsym(RTLD_NEXT, name));
  const int result = real(fd, status);
  const char* kind = std::getenv("NETWORK_FS");
  if (result == 0 && kind != nullptr && std::string_view(kind) == "nfs") status->f_type = kNfsMagic;
  return result;
}

}  // namespace

extern "C" int fstatfs(int fd, struct statfs* status) { return asNetwork("fstatfs", fd, status); }
extern "C" int fstatfs64(int fd, struct statfs64* status) {
  return asNetwork("fstatfs64", fd, status);
}
