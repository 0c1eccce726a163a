#include "support/concurrent_reads.h"

#include <algorithm>
#include <utility>

#include "console/failure.h"
#include "support/score_file_model.h"

namespace rimo::test {

ScoreEntry EntrySource::next(const std::string& prefix) {
  std::uniform_int_distribution<int> score(1, 9'999'999);
  int value = score(random_);
  while (!used_.insert(value).second) value = score(random_);
  return {prefix + std::to_string(++count_), static_cast<float>(value)};
}

int EntrySource::holdMs() { return std::uniform_int_distribution<int>(0, 2)(random_); }

void GrowingFileCheck::check(const std::string& bytes) {
  const std::vector<ReadOutcome> outcomes = readByTheRules(bytes);
  const std::vector<ScoreEntry> entries = completeEntries(outcomes);
  if (entries.size() != outcomes.size() || fileBytesOf(entries) != bytes) {
    // The bytes themselves while they are few enough to read.
    fault("a torn file of " + std::to_string(bytes.size()) + " bytes" +
          (bytes.size() <= 400 ? ": " + escaped(bytes) : ""));
  } else if (entries.size() < least_) {
    fault(std::to_string(entries.size()) + " entries after " + std::to_string(least_));
  } else if (!std::is_sorted(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.score > b.score; })) {
    fault("entries out of order");
  }
  least_ = std::max(least_, entries.size());
}

void GrowingFileCheck::fault(const std::string& what) {
  if (faults_.size() < 5) faults_.push_back(what);
}

LoopingReader::LoopingReader(Read read, std::size_t entriesBefore, bool mayFailOpen)
    : read_(std::move(read)),
      check_(entriesBefore),
      mayFailOpen_(mayFailOpen),
      thread_([this] { loop(); }) {}

int LoopingReader::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  return reads_;
}

void LoopingReader::loop() {
  while (running_) {
    std::optional<std::string> bytes;
    try {
      bytes = read_();
    } catch (const Failure& failure) {
      check_.fault(failure.what() + std::string(" in ") + failure.where());
      continue;
    }
    if (!bytes) {
      const bool mustExist = check_.least() > 0;
      if (mustExist && !mayFailOpen_) check_.fault("the file was missing");
      failedOpens_ += mustExist;
      continue;
    }
    ++reads_;
    check_.check(*bytes);
  }
}

}  // namespace rimo::test
