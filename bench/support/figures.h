// How the probes print their figures: each beside the limit or baseline it
// is held against, in one aligned line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/percentile.h"

namespace rimo::bench {

// Nearest-rank percentile, p in 0..100; 0 for no values.
using test::percentile;

// A figure with an upper limit; the line says whether it is kept.
void reportAgainstLimit(std::string_view what, double value, std::string_view unit, double limit);
// A figure beside a baseline or a note of what it compares with.
void reportFigure(std::string_view what, double value, std::string_view unit,
                  std::string_view against);
void reportHeading(std::string_view heading);

// Monotonic nanoseconds, comparable across the threads of one process.
std::uint64_t steadyNowNs();
// Sleeps the calling thread for `ms` of real time.
void sleepMs(double ms);

}  // namespace rimo::bench
