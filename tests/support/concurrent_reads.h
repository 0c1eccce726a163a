// What the tests of saves that run at once share: entries whose one right
// order is known, and the check of a score file read while saves replace it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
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

// Reads a file over and over on a thread of its own while saves run, each
// read checked. `read` gives the file's bytes, nullopt when there is no file,
// or throws Failure, which is a fault. No file is a fault too once the file
// had entries, unless `mayFailOpen` (a FUSE mount may refuse an open while a
// rename goes on); such reads are counted.
class LoopingReader {
 public:
  using Read = std::function<std::optional<std::string>()>;
  LoopingReader(Read read, std::size_t entriesBefore, bool mayFailOpen = false);
  ~LoopingReader() { stop(); }
  LoopingReader(const LoopingReader&) = delete;
  LoopingReader& operator=(const LoopingReader&) = delete;

  // The number of reads that found the file, once stopped.
  int stop();
  int failedOpens() const { return failedOpens_; }
  const std::vector<std::string>& faults() const { return check_.faults(); }

 private:
  void loop();

  Read read_;
  GrowingFileCheck check_;
  const bool mayFailOpen_;
  std::atomic<bool> running_{true};
  int reads_ = 0;
  int failedOpens_ = 0;
  std::thread thread_;
};

}  // namespace rimo::test
