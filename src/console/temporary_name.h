// The name of a save's temporary file, the same on a disk and in a shared
// folder: "<score file>.save-<16 hex digits>.tmp", so that a save killed
// half-way leaves a name recognisable as its leftover.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rimo {

// `fileName` with the 16 lowercase hex digits of `random` and the ending.
std::string temporaryNameWith(std::string_view fileName, std::uint64_t random);

// Whether `name` is one of those names made for `base` (no directory).
bool isTemporaryNameOf(std::string_view name, std::string_view base);

}  // namespace rimo
