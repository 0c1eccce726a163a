// Preloaded into a save (LD_PRELOAD): the file system keeps no locks and
// says so, as an NFS server without its lock service or a FUSE file system
// without lock support does; fcntl's other commands go through.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

bool isLockCommand(int command) {
  return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
         command == F_OFD_SETLKW;
}

using Fcntl = int (*)(int, int, void*);

int refuseOrPass(const char* name, int fd, int command, void* argument) {
  if (isLockCommand(command)) {
    errno = ENOLCK;
    return -1;
  }
  static const auto real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
  return real(fd, command, argument);
}

}  // namespace

extern "C" int flock(int /*fd*/, int /*operation*/) {
  errno = ENOLCK;
  return -1;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): fcntl's own signature
extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return refuseOrPass("fcntl", fd, command, argument);
}

// NOLINTNEXTLINE(cert-dcl50-cpp): fcntl's own signature
extern "C" int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return refuseOrPass("fcntl64", fd, command, argument);
}
