// Preloaded into a save (LD_PRELOAD): flock as Linux NFS clients give it, so
// that saves on one machine act as saves on many. NETWORK_FLOCK=unshared: a
// lock that each client keeps to itself (local_lock=flock), granted and
// never seen by another; NETWORK_FLOCK=emulated: the whole-file fcntl lock
// it becomes otherwise, which a directory (never open for writing) cannot
// take (EBADF).
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>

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
