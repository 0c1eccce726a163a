// Golden images: 640x480 palette pictures compared pixel-exact with PNG files
// under tests/golden/. RIMO_UPDATE_GOLDENS=1 (re)writes the goldens instead;
// look at every image so written before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "console/frame.h"

namespace rimo::test {

// Writes the frame as an 8-bit palette PNG with the 16-colour palette.
void writeFramePng(const Frame& frame, const std::filesystem::path& path);
// Reads a 640x480 PNG of any colour type whose colours all come from the
// 16-colour palette; throws std::runtime_error otherwise.
Frame readFramePng(const std::filesystem::path& path);

// The palette index of an RGB pixel (three bytes), -1 when none of the 16.
int paletteIndexOf(const std::uint8_t* rgb);

// Where the golden of this name lives: tests/golden/<name>.png.
std::filesystem::path goldenPath(const std::string& name);

// Success when the frame equals the golden pixel for pixel. On a mismatch,
// <name>-actual.png and <name>-diff.png (differences highlighted) are
// written beside the golden.
::testing::AssertionResult matchesGolden(const Frame& frame, const std::string& name);
// The same with the goldens in `directory`.
::testing::AssertionResult matchesGoldenIn(const Frame& frame,
                                           const std::filesystem::path& directory,
                                           const std::string& name);
// The same as a gtest expectation, reported at the caller's line (by the
// builtins, which clang 14 has and std::source_location there lacks).
void expectMatchesGolden(const Frame& frame, const std::string& name,
                         const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace rimo::test
