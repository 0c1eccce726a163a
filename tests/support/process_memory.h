// What this process holds, read from /proc: memory, its peak, open files.
#pragma once

#include <cstddef>

namespace rimo::test {

std::size_t residentBytes();
// The most resident memory since the start or the last resetPeakResident.
std::size_t peakResidentBytes();
void resetPeakResident();
// Bytes the allocator has handed out and not got back.
std::size_t heapInUseBytes();
int openDescriptorCount();

}  // namespace rimo::test
