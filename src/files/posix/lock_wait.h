// Taking an exclusive lock within a time bound, blocked in the kernel rather
// than polling: an flock lock on a directory, or an fcntl write lock on a
// whole file, the kind NFS carries between machines.
#pragma once

namespace rimo {

enum class LockKind {
  flock,  // open for reading is enough; NFS may keep it on one client
  fcntl,  // needs the file open for writing; an open file description lock
};

// Locks the file or directory open at `fd`, waiting at most `timeoutMs`. 0
// when granted, else the errno: ETIMEDOUT when the time ran out. The lock
// belongs to this open file alone, not to the process.
int lockWithin(int fd, LockKind kind, int timeoutMs);

}  // namespace rimo
