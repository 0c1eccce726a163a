// Taking an exclusive flock lock within a time bound, blocked in the kernel
// rather than polling.
#pragma once

namespace rimo {

// Locks the file or directory open at `fd` (for reading is enough), waiting
// at most `timeoutMs`. 0 when granted, else the errno: ETIMEDOUT when the
// time ran out. The lock belongs to this open file alone, not to the process.
int lockWholeFileWithin(int fd, int timeoutMs);

}  // namespace rimo
