#include "support/score_file_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/screen.h"
#include "game/score_file/internal/parts.h"
#include "support/faulty_file_system.h"

namespace rimo::test {
namespace {

constexpr char kEndOfData = 26;

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The data of a whole file, up to its first byte 26.
class ModelReader {
 public:
  explicit ModelReader(std::string_view bytes) : data_(bytes.substr(0, bytes.find(kEndOfData))) {}

  bool atEnd() const { return position_ == data_.size(); }

  // nullopt with failure_ set when the item cannot be read.
  std::optional<std::string> textItem() {
    skipSpaces();
    if (atEnd()) return fail(ReadFailure::Cause::dataEnded);
    if (next() == '"') {
      ++position_;
      const std::size_t quote = data_.find('"', position_);
      const std::size_t stop = quote == std::string_view::npos ? data_.size() : quote;
      std::string text(data_.substr(position_, stop - position_));
      position_ = quote == std::string_view::npos ? stop : stop + 1;
      skipSpaces();
      takeSeparator();
      return text;
    }
    std::string text = unquotedRun(false);
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    text.erase(text.find_last_not_of(' ') + 1);
    return text.substr(first);
  }

  std::optional<float> numberItem() {
    skipSpaces();
    if (atEnd()) {
      fail(ReadFailure::Cause::dataEnded);
      return std::nullopt;
    }
    const std::string item = unquotedRun(true);
    skipSpaces();
    takeSeparator();
    const std::optional<float> value = numberByTheRules(item);
    if (!value) fail(ReadFailure::Cause::overflow);
    return value;
  }

  ReadFailure::Cause failure() const { return failure_; }

 private:
  char next() const { return data_[position_]; }

  void skipSpaces() {
    while (!atEnd() && next() == ' ') ++position_;
  }

  void takeSeparator() {
    if (atEnd()) return;
    if (next() == ',') {
      ++position_;
    } else if (next() == '\r') {
      ++position_;
      if (!atEnd() && next() == '\n') ++position_;
    }
  }

  // Up to a comma or CR (and, for a number, a space), which a text item
  // takes as its separator; a lone LF goes with one CR right behind it.
  std::string unquotedRun(bool number) {
    const auto stops = [number](char byte) {
      return byte == ',' || byte == '\r' || byte == '\n' || (number && byte == ' ');
    };
    std::string text;
    while (!atEnd()) {
      std::size_t stop = position_;
      while (stop < data_.size() && !stops(data_[stop])) ++stop;
      text.append(data_.substr(position_, stop - position_));
      position_ = stop;
      if (atEnd()) break;
      if (next() == '\n') {
        ++position_;
        if (!atEnd() && next() == '\r') ++position_;
        continue;
      }
      if (!number) takeSeparator();
      break;
    }
    return text;
  }

  std::nullopt_t fail(ReadFailure::Cause cause) {
    failure_ = cause;
    return std::nullopt;
  }

  std::string_view data_;
  std::size_t position_ = 0;
  ReadFailure::Cause failure_ = ReadFailure::Cause::dataEnded;
};

ReadOutcome readModelEntry(ModelReader& reader) {
  ReadOutcome outcome;
  std::optional<std::string> name = reader.textItem();
  if (name) {
    const std::optional<float> score = reader.numberItem();
    if (score) {
      outcome.entry = ScoreEntry{std::move(*name), *score};
      return outcome;
    }
  }
  outcome.failure = reader.failure();
  return outcome;
}

// The longest beginning of `item` that the number syntax admits, rewritten
// for strtof: sign, digits, point, digits, exponent.
std::string numberSyntaxPart(std::string_view item, bool& anyDigit) {
  std::string text;
  std::size_t i = 0;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) text.push_back(item[i++]);
  for (; i < item.size() && isDigit(item[i]); ++i) text.push_back(item[i]);
  if (i < item.size() && item[i] == '.') {
    text.push_back(item[i++]);
    for (; i < item.size() && isDigit(item[i]); ++i) text.push_back(item[i]);
  }
  anyDigit = text.find_first_of("0123456789") != std::string::npos;
  if (i < item.size() && std::string_view("EeDd").find(item[i]) != std::string_view::npos) {
    std::string exponent = "e";
    ++i;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) exponent.push_back(item[i++]);
    const std::size_t digitsFrom = exponent.size();
    for (; i < item.size() && isDigit(item[i]); ++i) exponent.push_back(item[i]);
    if (exponent.size() > digitsFrom) text += exponent;
  }
  return text;
}

}  // namespace

std::optional<float> numberByTheRules(std::string_view item) {
  bool anyDigit = false;
  std::string text = numberSyntaxPart(item, anyDigit);
  if (!anyDigit) return 0.0f;
  // strtof rounds once, correctly, and gives HUGE_VALF beyond the largest
  // finite single; a point with no digit before it needs one for strtof.
  if (const std::size_t point = text.find('.');
      point != std::string::npos && (point == 0 || !isDigit(text[point - 1]))) {
    text.insert(point, "0");
  }
  const float value = std::strtof(text.c_str(), nullptr);
  if (std::isinf(value)) return std::nullopt;
  return value;
}

std::vector<ReadOutcome> readByTheRules(std::string_view bytes) {
  ModelReader reader(bytes);
  std::vector<ReadOutcome> outcomes;
  while (!reader.atEnd()) outcomes.push_back(readModelEntry(reader));
  return outcomes;
}

std::vector<ReadOutcome> readByTheGame(const std::string& bytes, std::size_t readBytes) {
  MemoryFileSystem memory;
  memory.putFile("in", bytes);
  FaultyFileSystem files(memory);
  files.limitReads(readBytes);
  const std::unique_ptr<FileHandle> handle = files.openForReading("in");
  InputFile input(*handle, "in");
  std::vector<ReadOutcome> outcomes;
  ScoreEntry entry;
  while (!atEnd(input)) {
    ReadOutcome outcome;
    try {
      readEntryInto(input, entry);
      outcome.entry = entry;
    } catch (const ReadFailure& failure) {
      outcome.failure = failure.cause();
    }
    outcomes.push_back(std::move(outcome));
    // Every outcome takes at least one byte; more outcomes than bytes is a
    // reader that stopped moving.
    if (outcomes.size() > bytes.size() + 1) break;
  }
  return outcomes;
}

std::vector<ScoreEntry> completeEntries(const std::vector<ReadOutcome>& outcomes) {
  std::vector<ScoreEntry> entries;
  for (const ReadOutcome& outcome : outcomes) {
    if (outcome.entry) entries.push_back(*outcome.entry);
  }
  return entries;
}

std::vector<ScoreEntry> entriesAfterSave(std::string_view bytes, const ScoreEntry& entry) {
  std::vector<ScoreEntry> entries;
  bool stored = false;
  for (const ReadOutcome& outcome : readByTheRules(bytes)) {
    if (!outcome.entry) continue;
    if (!stored && outcome.entry->score < entry.score) {
      entries.push_back(entry);
      stored = true;
    }
    entries.push_back(*outcome.entry);
  }
  if (!stored) entries.push_back(entry);
  return entries;
}

std::string fileBytesOf(const std::vector<ScoreEntry>& entries) {
  std::string bytes;
  for (const ScoreEntry& entry : entries) {
    // A name that would not read back unquoted goes in quotes.
    const bool quoted = entry.name.find_first_of(",\r\n") != std::string::npos;
    if (quoted) bytes.append("\"");
    bytes.append(entry.name);
    if (quoted) bytes.append("\"");
    bytes.append("\r\n").append(numberText(entry.score)).append("\r\n");
  }
  return bytes;
}

bool readsBackAsWritten(const ScoreEntry& entry) {
  const std::vector<ReadOutcome> outcomes = readByTheRules(fileBytesOf({entry}));
  return outcomes.size() == 1 && outcomes[0].entry == entry;
}

std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 32 && value < 127 && byte != '\\') {
      text.push_back(byte);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", value);
      text += code;
    }
  }
  return text;
}

std::string describe(const std::vector<ReadOutcome>& outcomes) {
  std::string text;
  for (const ReadOutcome& outcome : outcomes) {
    if (outcome.entry) {
      char score[32];
      std::snprintf(score, sizeof score, "%.9g", static_cast<double>(outcome.entry->score));
      text += "[" + escaped(outcome.entry->name) + " | " + score + "] ";
    } else {
      text += outcome.failure == ReadFailure::Cause::overflow ? "[overflow] " : "[ended] ";
    }
  }
  return text;
}

}  // namespace rimo::test
