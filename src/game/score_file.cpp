#include "game/score_file.h"

#include <cstring>
#include <limits>
#include <utility>

#include "console/screen.h"
#include "game/decimal_number.h"
#include "game/plain_entry.h"
#include "game/written_run.h"

namespace rimo {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kSpace = ' ';
constexpr int kComma = ',';
constexpr int kQuote = '"';
constexpr int kCr = '\r';
constexpr int kLf = '\n';
constexpr char kEndOfData = 26;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kHoldAll = std::numeric_limits<std::size_t>::max();

void skipSpaces(InputFile& input) {
  while (input.peek() == kSpace) input.take();
}

void skipToItem(InputFile& input) {
  skipSpaces(input);
  if (input.peek() == InputFile::kEnd) {
    throw ReadFailure(ReadFailure::Cause::dataEnded, FailureNumber::inputPastEndOfFile,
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

void hold(HeldName& name, std::string_view bytes, std::size_t limit) {
  const std::size_t room = limit - name.text.size();
  if (bytes.size() > room) {
    bytes = bytes.substr(0, room);
    name.whole = false;
  }
  name.text.append(bytes);
}

// The bytes up to the next quote or the end of the data; the quote is taken.
void readQuoted(InputFile& input, HeldName& name, std::size_t limit) {
  name.quoted = true;
  name.from = input.offset();
  while (input.peek() != InputFile::kEnd) {
    const std::string_view waiting = input.waiting();
    const std::size_t quote = waiting.find(static_cast<char>(kQuote));
    hold(name, waiting.substr(0, quote), limit);
    if (quote != std::string_view::npos) {
      name.to = input.offset() + quote;
      input.takeWaiting(quote + 1);
      return;
    }
    input.takeWaiting(waiting.size());
  }
  name.to = input.offset();
}

std::size_t plainRunLength(std::string_view bytes) {
  std::size_t length = 0;
  for (const char byte : bytes) {
    if (byte == kComma || byte == kCr || byte == kLf) break;
    ++length;
  }
  return length;
}

void holdBlanks(HeldName& name, std::size_t count, std::size_t limit) {
  const std::size_t room = limit - name.text.size();
  if (count > room) {
    count = room;
    name.whole = false;
  }
  name.text.append(count, ' ');
}

// Up to a comma, a CR or the end. Leading tabs and blanks are left out as
// they come, and blanks are held only once a byte that is no blank follows
// them, so that a name behind a long run of blanks is still held whole;
// `from` and `to` keep where the kept bytes start and where the last that is
// no blank ends.
void readUnquoted(InputFile& input, HeldName& name, std::size_t limit) {
  bool started = false;
  std::size_t pendingBlanks = 0;
  for (;;) {
    const int next = input.peek();
    if (next == InputFile::kEnd) break;
    if (next == kComma || next == kCr) {
      takeSeparator(input);
      break;
    }
    if (next == kLf) {
      dropLineFeed(input);
      continue;
    }
    const std::string_view waiting = input.waiting();
    const std::string_view run = waiting.substr(0, plainRunLength(waiting));
    const std::uint64_t runAt = input.offset();
    input.takeWaiting(run.size());
    std::size_t skipped = 0;
    if (!started) {
      skipped = run.find_first_not_of(" \t");
      if (skipped == std::string_view::npos) continue;
      started = true;
      name.from = runAt + skipped;
    }
    const std::string_view kept = run.substr(skipped);
    const std::size_t last = kept.find_last_not_of(' ');
    if (last == std::string_view::npos) {
      pendingBlanks += kept.size();
      continue;
    }
    name.to = runAt + skipped + last + 1;
    holdBlanks(name, pendingBlanks, limit);
    hold(name, kept.substr(0, last + 1), limit);
    pendingBlanks = kept.size() - last - 1;
  }
}

void readTextItemInto(InputFile& input, HeldName& name, std::size_t limit) {
  name.text.clear();
  name.whole = true;
  name.quoted = false;
  skipToItem(input);
  if (input.peek() == kQuote) {
    input.take();
    readQuoted(input, name, limit);
    skipSpaces(input);
    takeSeparator(input);
    return;
  }
  readUnquoted(input, name, limit);
}

bool endsNumberItem(int byte) {
  return byte == InputFile::kEnd || byte == kSpace || byte == kComma || byte == kCr;
}

// The entry when it is in the form this program writes; false, with
// nothing taken, otherwise.
bool readPlainEntry(InputFile& input, std::string& name, float& score) {
  const std::string_view waiting = input.waiting();
  const PlainEntry plain = scanPlainEntry(waiting);
  if (plain.length == 0) return false;
  name.assign(waiting.substr(0, plain.nameLength));
  score = plainScore(waiting, plain);
  input.takeWaiting(plain.length);
  return true;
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

// A name too long to hold, copied from where it lies in the file; the CRs
// and LFs among the bytes of an unquoted one are not part of it.
void copyNameFromFile(OutputFile& output, InputFile& source, const HeldName& name) {
  const std::unique_ptr<char[]> chunk(new char[kBufferBytes]);
  for (std::uint64_t at = name.from; at < name.to;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, name.to - at));
    const std::size_t got =
        source.readAt(at, std::as_writable_bytes(std::span(chunk.get(), wanted)));
    if (got == 0) {
      throw ReadFailure(ReadFailure::Cause::disk, FailureNumber::deviceIoError,
                        "read " + source.name());
    }
    at += got;
    std::string_view bytes(chunk.get(), got);
    while (!name.quoted && !bytes.empty()) {
      const std::size_t lineByte = bytes.find_first_of("\r\n");
      output.write(bytes.substr(0, lineByte));
      bytes = lineByte == std::string_view::npos ? std::string_view() : bytes.substr(lineByte + 1);
    }
    if (name.quoted) output.write(bytes);
  }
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

void InputFile::fail(const Failure& failure) {
  throw ReadFailure(ReadFailure::Cause::disk, failure.number(), failure.where());
}

int InputFile::refill() {
  if (dataEnded_) return kEnd;
  if (failure_) fail(Failure(*failure_, "read " + name_));
  std::size_t count = 0;
  try {
    count = file_.read(std::as_writable_bytes(std::span(buffer_.get(), kBufferBytes)));
  } catch (const Failure& failure) {
    // Once broken, always broken: a read that fails is never tried again.
    failure_ = failure.number();
    fail(failure);
  }
  bufferOffset_ += std::exchange(lastRead_, count);
  position_ = 0;
  end_ = count;
  if (const void* stop = std::memchr(buffer_.get(), kEndOfData, count)) {
    end_ = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - buffer_.get());
    dataEnded_ = true;
  }
  if (count == 0) dataEnded_ = true;
  return end_ > 0 ? buffer_[0] : kEnd;
}

std::size_t InputFile::readAt(std::uint64_t offset, std::span<std::byte> out) {
  try {
    return file_.readAt(offset, out);
  } catch (const Failure& failure) {
    fail(failure);
  }
}

OutputFile::OutputFile(FileHandle& file) : file_(file), buffer_(new char[kBufferBytes]) {}

void OutputFile::write(std::string_view bytes) {
  // Long pieces, such as runs of copied entries, go to the file as they
  // are, without a copy into the buffer.
  if (bytes.size() >= kBufferBytes / 2) {
    flush();
    file_.write(std::as_bytes(std::span(bytes)));
    return;
  }
  if (bytes.size() > kBufferBytes - used_) flush();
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
  HeldName name;
  readTextItemInto(input, name, kHoldAll);
  return std::move(name.text);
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
    throw ReadFailure(ReadFailure::Cause::overflow, FailureNumber::overflow,
                      "read " + input.name());
  }
  return *value;
}

void readEntryInto(InputFile& input, ScoreEntry& entry) {
  if (readPlainEntry(input, entry.name, entry.score)) return;
  HeldName name;
  name.text.swap(entry.name);
  readTextItemInto(input, name, kHoldAll);
  name.text.swap(entry.name);
  entry.score = readNumberItem(input);
}

ScoreEntry readEntry(InputFile& input) {
  ScoreEntry entry;
  readEntryInto(input, entry);
  return entry;
}

void readHeldEntry(InputFile& input, HeldEntry& entry) {
  if (readPlainEntry(input, entry.name.text, entry.score)) {
    entry.name.whole = true;
    entry.name.quoted = false;
    return;
  }
  readTextItemInto(input, entry.name, kHeldNameBytes);
  entry.score = readNumberItem(input);
}

void skipEntry(InputFile& input) {
  if (const PlainEntry plain = scanPlainEntry(input.waiting()); plain.length != 0) {
    input.takeWaiting(plain.length);
    return;
  }
  HeldEntry entry;
  readHeldEntry(input, entry);
}

std::size_t skipPlainEntries(InputFile& input) {
  std::size_t count = 0;
  input.takeWaiting(plainEntriesLength(input.waiting(), count));
  return count;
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

void writeHeldEntry(OutputFile& output, InputFile& source, const HeldEntry& entry) {
  if (entry.name.whole) {
    output.write(entry.name.text);
  } else {
    copyNameFromFile(output, source, entry.name);
  }
  writeScoreLine(output, entry.score);
}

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

}  // namespace rimo
