#include "game/score_file.h"

#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "console/screen.h"
#include "game/decimal_number.h"
#include "game/flow.h"
#include "game/plain_entry.h"
#include "game/written_run.h"

namespace rimo {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kSpace = ' ';
constexpr int kTab = '\t';
constexpr int kComma = ',';
constexpr int kQuote = '"';
constexpr int kCr = '\r';
constexpr int kLf = '\n';
constexpr char kEndOfData = 26;
constexpr std::string_view kLineEnd = "\r\n";

void skipSpaces(InputFile& input) {
  while (input.peek() == kSpace) input.take();
}

void skipToItem(InputFile& input) {
  skipSpaces(input);
  if (input.peek() == InputFile::kEnd) {
    throw ReadFailure(ReadFailure::Cause::kDataEnded, FailureNumber::kInputPastEndOfFile,
                      "read " + input.name());
  }
}

// A comma, or a CR with one LF right behind it; any other byte stays.
void takeSeparator(InputFile& input) {
  const int next = input.peek();
  if (next == kComma) {
    input.take();
  } else if (next == kCr) {
    input.take();
    if (input.peek() == kLf) input.take();
  }
}

// A lone LF does not end an item; it goes, with one CR right behind it.
void dropLineFeed(InputFile& input) {
  input.take();
  if (input.peek() == kCr) input.take();
}

// The bytes up to the next quote or the end of the data; the quote is taken.
void readQuoted(InputFile& input, std::string& text) {
  while (input.peek() != InputFile::kEnd) {
    const std::string_view waiting = input.waiting();
    const std::size_t quote = waiting.find(static_cast<char>(kQuote));
    text.append(waiting.substr(0, quote));
    if (quote != std::string_view::npos) {
      input.takeWaiting(quote + 1);
      return;
    }
    input.takeWaiting(waiting.size());
  }
}

std::size_t plainRunLength(std::string_view bytes) {
  std::size_t length = 0;
  for (const char byte : bytes) {
    if (byte == kComma || byte == kCr || byte == kLf) break;
    ++length;
  }
  return length;
}

void readUnquoted(InputFile& input, std::string& text) {
  for (;;) {
    const int next = input.peek();
    if (next == InputFile::kEnd) return;
    if (next == kComma || next == kCr) {
      takeSeparator(input);
      return;
    }
    if (next == kLf) {
      dropLineFeed(input);
      continue;
    }
    const std::string_view waiting = input.waiting();
    const std::size_t length = plainRunLength(waiting);
    text.append(waiting.substr(0, length));
    input.takeWaiting(length);
  }
}

void trimUnquoted(std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, first);
}

void readTextItemInto(InputFile& input, std::string& text) {
  text.clear();
  skipToItem(input);
  if (input.peek() == kQuote) {
    input.take();
    readQuoted(input, text);
    skipSpaces(input);
    takeSeparator(input);
    return;
  }
  readUnquoted(input, text);
  trimUnquoted(text);
}

bool endsNumberItem(int byte) {
  return byte == InputFile::kEnd || byte == kSpace || byte == kComma || byte == kCr;
}

void removeQuietly(FileSystem& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const Failure&) {
    // The failure that led here is the one to report.
  }
}

void removeIfPresent(FileSystem& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const Failure& failure) {
    if (failure.number() != FailureNumber::kFileNotFound) throw;
  }
}

// False for an entry that cannot be read from the data; a failure of the
// disk goes on up, since reading past it could lose or repeat entries.
bool readOldEntry(InputFile& input, ScoreEntry& entry) {
  try {
    readEntryInto(input, entry);
    return true;
  } catch (const ReadFailure& failure) {
    if (failure.cause() == ReadFailure::Cause::kDisk) throw;
    return false;
  }
}

void writeScoreLine(OutputFile& output, float score) {
  char line[kPlainScoreTextBytes + 4] = {kCr, kLf};
  std::size_t length = plainScoreText(score, line + 2);
  if (length == 0) {
    output.write(kLineEnd);
    output.write(numberText(score));
    output.write(kLineEnd);
    return;
  }
  length += 2;
  line[length++] = kCr;
  line[length++] = kLf;
  output.write({line, length});
}

// A plain entry goes to the output as its bytes when they are what writing
// it would give, which is nearly always.
void copyPlainEntry(OutputFile& output, std::string_view bytes, const PlainEntry& plain) {
  if (plain.asWritten) {
    output.write(bytes.substr(0, plain.length));
    return;
  }
  output.write(bytes.substr(0, plain.nameLength));
  writeScoreLine(output, plainScore(bytes, plain));
}

// Copies the plain entries at the start of the buffer that score at least
// `floor` (all of them without one), unchanged ones in runs. True when it
// stopped in front of a lower score.
bool copyPlainEntries(InputFile& input, OutputFile& output, std::optional<float> floor) {
  const std::string_view waiting = input.waiting();
  const float runFloor = floor.value_or(-std::numeric_limits<float>::infinity());
  std::size_t runStart = 0;
  std::size_t at = 0;
  std::size_t entries = 0;
  bool lower = false;
  for (;;) {
    at += writtenRunLength(waiting.substr(at), runFloor, entries);
    const PlainEntry plain = scanPlainEntry(waiting.substr(at));
    if (plain.length == 0) break;
    if (floor && plainScore(waiting.substr(at), plain) < *floor) {
      lower = true;
      break;
    }
    if (!plain.asWritten) {
      output.write(waiting.substr(runStart, at - runStart));
      copyPlainEntry(output, waiting.substr(at), plain);
      runStart = at + plain.length;
    }
    at += plain.length;
  }
  output.write(waiting.substr(runStart, at - runStart));
  input.takeWaiting(at);
  return lower;
}

// The old entries in their order, with `entry` in front of the first lower
// score; an entry that cannot be read is left out.
void mergeWithEntry(InputFile& input, OutputFile& output, const ScoreEntry& entry) {
  ScoreEntry old;
  bool stored = false;
  auto storeOnce = [&] {
    if (!stored) writeEntry(output, entry);
    stored = true;
  };
  while (!atEnd(input)) {
    const std::optional<float> floor = stored ? std::nullopt : std::optional(entry.score);
    if (copyPlainEntries(input, output, floor)) storeOnce();
    if (atEnd(input)) break;
    if (!readOldEntry(input, old)) {
      // Every entry read so far scored at least as high; the new one goes
      // here rather than being lost with the unreadable one.
      storeOnce();
      continue;
    }
    if (old.score < entry.score) storeOnce();
    writeEntry(output, old);
  }
  storeOnce();
}

}  // namespace

ReadFailure::ReadFailure(Cause cause, FailureNumber number, std::string where)
    : Failure(number, std::move(where)), cause_(cause) {}

InputFile::InputFile(FileHandle& file, std::string name)
    : file_(file), name_(std::move(name)), buffer_(new unsigned char[kBufferBytes]) {}

std::string_view InputFile::waiting() const {
  return {reinterpret_cast<const char*>(buffer_.get()) + position_, end_ - position_};
}

bool InputFile::ended() {
  try {
    return peek() == kEnd;
  } catch (const ReadFailure&) {
    return false;
  }
}

int InputFile::refill() {
  if (dataEnded_) return kEnd;
  if (failure_) throw ReadFailure(ReadFailure::Cause::kDisk, *failure_, "read " + name_);
  std::size_t count = 0;
  try {
    count = file_.read(std::as_writable_bytes(std::span(buffer_.get(), kBufferBytes)));
  } catch (const Failure& failure) {
    // Once broken, always broken: a read that fails is never tried again.
    failure_ = failure.number();
    throw ReadFailure(ReadFailure::Cause::kDisk, failure.number(), failure.where());
  }
  position_ = 0;
  end_ = count;
  if (const void* stop = std::memchr(buffer_.get(), kEndOfData, count)) {
    end_ = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - buffer_.get());
    dataEnded_ = true;
  }
  if (count == 0) dataEnded_ = true;
  return end_ > 0 ? buffer_[0] : kEnd;
}

OutputFile::OutputFile(FileHandle& file) : file_(file), buffer_(new char[kBufferBytes]) {}

void OutputFile::write(std::string_view bytes) {
  if (bytes.size() > kBufferBytes - used_) flush();
  if (bytes.size() >= kBufferBytes) {
    file_.write(std::as_bytes(std::span(bytes)));
    return;
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void OutputFile::flush() {
  if (used_ == 0) return;
  const std::size_t count = std::exchange(used_, 0);
  file_.write(std::as_bytes(std::span(buffer_.get(), count)));
}

bool atEnd(InputFile& input) { return input.ended(); }

std::string readTextItem(InputFile& input) {
  std::string text;
  readTextItemInto(input, text);
  return text;
}

float readNumberItem(InputFile& input) {
  skipToItem(input);
  DecimalScanner scanner;
  for (int next = input.peek(); !endsNumberItem(next); next = input.peek()) {
    if (next == kLf) {
      dropLineFeed(input);
      continue;
    }
    input.take();
    scanner.take(static_cast<unsigned char>(next));
  }
  // The separator goes even when the value overflows, so that reading goes
  // on at the next item.
  skipSpaces(input);
  takeSeparator(input);
  const std::optional<float> value = scanner.value();
  if (!value) {
    throw ReadFailure(ReadFailure::Cause::kOverflow, FailureNumber::kOverflow,
                      "read " + input.name());
  }
  return *value;
}

void readEntryInto(InputFile& input, ScoreEntry& entry) {
  const std::string_view waiting = input.waiting();
  if (const PlainEntry plain = scanPlainEntry(waiting); plain.length != 0) {
    entry.name.assign(waiting.substr(0, plain.nameLength));
    entry.score = plainScore(waiting, plain);
    input.takeWaiting(plain.length);
    return;
  }
  readTextItemInto(input, entry.name);
  entry.score = readNumberItem(input);
}

ScoreEntry readEntry(InputFile& input) {
  ScoreEntry entry;
  readEntryInto(input, entry);
  return entry;
}

std::size_t skipPlainEntries(InputFile& input) {
  std::size_t count = 0;
  input.takeWaiting(plainEntriesLength(input.waiting(), count));
  return count;
}

void skipEntry(InputFile& input) {
  if (const PlainEntry plain = scanPlainEntry(input.waiting()); plain.length != 0) {
    input.takeWaiting(plain.length);
    return;
  }
  ScoreEntry entry;
  readEntryInto(input, entry);
}

std::string scoreText(float score) {
  char text[kPlainScoreTextBytes];
  const std::size_t length = plainScoreText(score, text);
  return length != 0 ? std::string(text, length) : numberText(score);
}

void writeEntry(OutputFile& output, const ScoreEntry& entry) {
  output.write(entry.name);
  writeScoreLine(output, entry.score);
}

void createWithEntry(FileSystem& files, const std::string& fileName, const ScoreEntry& entry) {
  std::unique_ptr<FileHandle> file = files.createNew(fileName);
  try {
    OutputFile output(*file);
    writeEntry(output, entry);
    output.flush();
    file->sync();
    file->close();
  } catch (...) {
    file.reset();
    removeQuietly(files, fileName);
    throw;
  }
  files.syncDirectory();
}

void insertScore(FileSystem& files, const std::string& fileName, const ScoreEntry& entry) {
  std::unique_ptr<FileHandle> scoreFile;
  try {
    scoreFile = files.openForReading(fileName);
  } catch (const Failure& failure) {
    if (failure.number() != FailureNumber::kFileNotFound) throw;
    createWithEntry(files, fileName, entry);
    return;
  }
  const std::string tempName(kTempFileName);
  // Removed first, so that a link planted under that name is never written
  // through.
  removeIfPresent(files, tempName);
  std::unique_ptr<FileHandle> temp = files.createNew(tempName);
  try {
    InputFile input(*scoreFile, fileName);
    OutputFile output(*temp);
    mergeWithEntry(input, output, entry);
    output.flush();
    // On the disk before the rename: a crash leaves the old file or the new.
    temp->sync();
    temp->close();
    scoreFile.reset();
    files.renameOver(tempName, fileName);
  } catch (...) {
    temp.reset();
    removeQuietly(files, tempName);
    throw;
  }
  files.syncDirectory();
}

FlowStep saveScore(const EditionSettings& settings, CarriedState& state, Console& console) {
  try {
    insertScore(console.files, std::string(settings.scoreFileName),
                {state.lastName, state.lastScore});
  } catch (const Failure& failure) {
    throw Failure(failure.number(), "saveScore (" + failure.where() + ")");
  }
  return FlowStep::scoreList;
}

}  // namespace rimo
