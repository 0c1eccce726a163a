// Score files for the reading, writing and saving tests.
#pragma once

#include <random>
#include <string>

namespace rimo::test {

inline const std::string kScoreFile = "rimo.dat";
// The byte that ends a file's data.
inline const std::string kEndOfData = "\x1a";

// Files mostly as this program writes them, with every kind of deviation
// mixed in, so that the fast paths meet their edges.
std::string randomScoreFile(std::mt19937& random, int entries);

// A name longer than the rewrite holds, so copied from the old file.
std::string longName(char first);

}  // namespace rimo::test
