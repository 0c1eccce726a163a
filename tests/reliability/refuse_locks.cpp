// Preloaded into a save (LD_PRELOAD): the file system keeps no locks and
// says so, as an NFS server without its lock service or a FUSE file system
// without lock support does.
#include <cerrno>

extern "C" int flock(int /*fd*/, int /*operation*/) {
  errno = ENOLCK;
  return -1;
}
