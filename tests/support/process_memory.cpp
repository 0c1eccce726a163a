#include "support/process_memory.h"

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace rimo::test {
namespace {

constexpr std::size_t kBytesPerKib = 1024;

// A "VmRSS:   1234 kB" line of /proc/self/status.
std::size_t statusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1));
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

}  // namespace

std::size_t residentBytes() { return statusKib("VmRSS") * kBytesPerKib; }

std::size_t peakResidentBytes() { return statusKib("VmHWM") * kBytesPerKib; }

void resetPeakResident() {
  // "5" resets the peak to the present size (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::size_t heapInUseBytes() { return mallinfo2().uordblks; }

int openDescriptorCount() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  // The iterator's own descriptor is among them.
  return count - 1;
}

}  // namespace rimo::test
