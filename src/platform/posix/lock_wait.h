// Taking an exclusive fcntl lock on a whole file within a time bound,
// blocked in the kernel rather than polling.
#pragma once

namespace rimo {

// Locks the whole of the file open (for writing) at `fd`, waiting at most
// `timeoutMs`. 0 when granted, else the errno: ETIMEDOUT when the time ran
// out. An open-file-description lock where the kernel has them, so that it
// belongs to this open file alone; a process lock otherwise.
int lockWholeFileWithin(int fd, int timeoutMs);

}  // namespace rimo
