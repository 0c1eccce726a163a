// What the tests of saves that run at once share: entries whose one right
// order is known, and the check of a score file read while saves replace it.
#pragma once

#include <cstddef>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/score_file/score_file.h"

namespace rimo::test {

// Entries with scores no other entry of the run has, so that the one right
// order is known.
class EntrySource {
 public:
  explicit EntrySource(std::uint32_t seed) : random_(seed) {}
  ScoreEntry next(const std::string& prefix);
  // A pause of 0 to 2 ms, from the same random sequence.
  int holdMs();

 private:
  std::mt19937 random_;
  std::set<int> used_;
  int count_ = 0;
};

// Each read of the file while saves run must be a whole file, in order,
// holding no fewer entries than the read before it.
class GrowingFileCheck {
 public:
  explicit GrowingFileCheck(std::size_t entriesBefore) : least_(entriesBefore) {}
  void check(const std::string& bytes);
  // Up to five faults, in the order found.
  void fault(const std::string& what);
  std::size_t least() const { return least_; }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  std::size_t least_;
  std::vector<std::string> faults_;
};

}  // namespace rimo::test
