// A second, plain reading of the score file rules over a whole text in
// memory: the yardstick the buffered reader and the rewrite are checked
// against by the fuzzers and the bad-input tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/score_file/score_file.h"

namespace rimo::test {

// One readEntry: the entry, or the cause of the ReadFailure that ended it.
struct ReadOutcome {
  std::optional<ScoreEntry> entry;
  ReadFailure::Cause failure = ReadFailure::Cause::dataEnded;

  friend bool operator==(const ReadOutcome& a, const ReadOutcome& b) {
    return a.entry ? a.entry == b.entry : !b.entry && a.failure == b.failure;
  }
};

// Every readEntry until atEnd, going on behind a failure as the rewrite does.
std::vector<ReadOutcome> readByTheRules(std::string_view bytes);

// The same through the game's reader over a file in memory that gives at
// most readBytes bytes per read (0: as many as asked).
std::vector<ReadOutcome> readByTheGame(const std::string& bytes, std::size_t readBytes = 0);

std::vector<ScoreEntry> completeEntries(const std::vector<ReadOutcome>& outcomes);

// What a save of `entry` onto a score file of `bytes` stores: the complete
// entries in their order, `entry` in front of the first lower score.
std::vector<ScoreEntry> entriesAfterSave(std::string_view bytes, const ScoreEntry& entry);

// The bytes of a file holding `entries`: the name line (quoted when the name
// holds a comma, a CR or an LF) and the numberText score line of each, ended
// by CR LF.
std::string fileBytesOf(const std::vector<ScoreEntry>& entries);

// True when the entry, written alone, reads back as itself.
bool readsBackAsWritten(const ScoreEntry& entry);

// The value of a number item's text, rounded once to the nearest single;
// nullopt when it is beyond the largest finite single.
std::optional<float> numberByTheRules(std::string_view item);

// Bytes made readable for a failure message.
std::string escaped(std::string_view bytes);
std::string describe(const std::vector<ReadOutcome>& outcomes);

}  // namespace rimo::test
