#include "support/figures.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace rimo::bench {

void reportAgainstLimit(std::string_view what, double value, std::string_view unit, double limit) {
  char against[40];
  std::snprintf(against, sizeof against, "limit <= %g", limit);
  std::printf("  %-58.*s %10.3f %-4.*s  %-18s %s\n", static_cast<int>(what.size()), what.data(),
              value, static_cast<int>(unit.size()), unit.data(), against,
              value <= limit ? "within" : "OVER THE LIMIT");
}

void reportFigure(std::string_view what, double value, std::string_view unit,
                  std::string_view against) {
  std::printf("  %-58.*s %10.3f %-4.*s  %.*s\n", static_cast<int>(what.size()), what.data(), value,
              static_cast<int>(unit.size()), unit.data(), static_cast<int>(against.size()),
              against.data());
}

void reportHeading(std::string_view heading) {
  std::printf("\n%.*s\n", static_cast<int>(heading.size()), heading.data());
}

std::uint64_t steadyNowNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void sleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace rimo::bench
