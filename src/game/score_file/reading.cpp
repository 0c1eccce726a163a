// Reading by the item rules, and the counting and skipping of the list.
#include <cstring>
#include <limits>
#include <utility>

#include "game/score_file/internal/number_syntax.h"
#include "game/score_file/internal/parts.h"
#include "game/score_file/internal/simple_entry.h"
#include "game/score_file/score_file.h"

namespace rimo {
namespace {

constexpr int kSpace = ' ';
constexpr int kComma = ',';
constexpr int kQuote = '"';
constexpr int kCr = '\r';
constexpr int kLf = '\n';
constexpr char kEndOfData = 26;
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

void hold(BoundedName& name, std::string_view bytes, std::size_t limit) {
  const std::size_t room = limit - name.text.size();
  if (bytes.size() > room) {
    bytes = bytes.substr(0, room);
    name.whole = false;
  }
  name.text.append(bytes);
}

// The bytes up to the next quote or the end of the data; the quote is taken.
void readQuoted(InputFile& input, BoundedName& name, std::size_t limit) {
  name.quoted = true;
  name.from = input.offset();
  while (input.peek() != InputFile::kEnd) {
    const std::string_view bytes = input.buffered();
    const std::size_t quote = bytes.find(static_cast<char>(kQuote));
    hold(name, bytes.substr(0, quote), limit);
    if (quote != std::string_view::npos) {
      name.to = input.offset() + quote;
      input.takeBuffered(quote + 1);
      return;
    }
    input.takeBuffered(bytes.size());
  }
  name.to = input.offset();
}

std::size_t unquotedRunLength(std::string_view bytes) {
  std::size_t length = 0;
  for (const char byte : bytes) {
    if (byte == kComma || byte == kCr || byte == kLf) break;
    ++length;
  }
  return length;
}

void holdBlanks(BoundedName& name, std::size_t count, std::size_t limit) {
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
void readUnquoted(InputFile& input, BoundedName& name, std::size_t limit) {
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
    const std::string_view bytes = input.buffered();
    const std::string_view run = bytes.substr(0, unquotedRunLength(bytes));
    const std::uint64_t runAt = input.offset();
    input.takeBuffered(run.size());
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

void readTextItemInto(InputFile& input, BoundedName& name, std::size_t limit) {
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

// The entry when it is simple; false, with nothing taken, otherwise.
// `maxNameBytes`: a longer name is left to the item rules, so that a
// bounded reading holds it in part even where the buffer holds it all.
bool readSimpleEntry(InputFile& input, std::string& name, float& score,
                     std::size_t maxNameBytes = std::string::npos) {
  const std::string_view bytes = input.buffered();
  const SimpleEntry simple = scanSimpleEntry(bytes);
  if (simple.length == 0 || simple.nameLength > maxNameBytes) return false;
  name.assign(bytes.substr(0, simple.nameLength));
  score = simpleScore(bytes, simple);
  input.takeBuffered(simple.length);
  return true;
}

}  // namespace

ReadFailure::ReadFailure(Cause cause, FailureNumber number, std::string where)
    : Failure(number, std::move(where)), cause_(cause) {}

InputFile::InputFile(FileHandle& file, std::string name)
    : file_(file), name_(std::move(name)), buffer_(new unsigned char[kBufferBytes]) {}

std::string_view InputFile::buffered() const {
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

bool InputFile::readOn() {
  const std::size_t kept = end_ - position_;
  if (dataEnded_ || failure_ || kept >= kReadOnBytes) return false;
  std::memmove(buffer_.get(), buffer_.get() + position_, kept);
  bufferOffset_ += position_;
  position_ = 0;
  end_ = kept;
  lastRead_ = kept;
  std::size_t count = 0;
  try {
    count =
        file_.read(std::as_writable_bytes(std::span(buffer_.get() + kept, kBufferBytes - kept)));
  } catch (const Failure& failure) {
    failure_ = failure.number();
    return false;
  }
  lastRead_ += count;
  end_ += count;
  if (const void* stop = std::memchr(buffer_.get() + kept, kEndOfData, count)) {
    end_ = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - buffer_.get());
    dataEnded_ = true;
  }
  if (count == 0) dataEnded_ = true;
  return count > 0;
}

std::size_t InputFile::readAt(std::uint64_t offset, std::span<std::byte> out) {
  try {
    return file_.readAt(offset, out);
  } catch (const Failure& failure) {
    fail(failure);
  }
}

bool atEnd(InputFile& input) { return input.ended(); }

void readTextItem(InputFile& input, std::string& text) {
  BoundedName name;
  name.text.swap(text);
  readTextItemInto(input, name, kHoldAll);
  name.text.swap(text);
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
  if (readSimpleEntry(input, entry.name, entry.score)) return;
  readTextItem(input, entry.name);
  entry.score = readNumberItem(input);
}

ScoreEntry readEntry(InputFile& input) {
  ScoreEntry entry;
  readEntryInto(input, entry);
  return entry;
}

void readBoundedEntry(InputFile& input, BoundedEntry& entry) {
  if (readSimpleEntry(input, entry.name.text, entry.score, kBoundedNameBytes)) {
    entry.name.whole = true;
    entry.name.quoted = false;
    return;
  }
  readTextItemInto(input, entry.name, kBoundedNameBytes);
  entry.score = readNumberItem(input);
}

void skipEntry(InputFile& input) {
  if (const SimpleEntry simple = scanSimpleEntry(input.buffered()); simple.length != 0) {
    input.takeBuffered(simple.length);
    return;
  }
  BoundedEntry entry;
  readBoundedEntry(input, entry);
}

std::size_t skipSimpleEntries(InputFile& input) {
  std::size_t count = 0;
  input.takeBuffered(simpleEntriesLength(input.buffered(), count));
  return count;
}

EntryCount countEntries(InputFile& input) {
  EntryCount count;
  while (!atEnd(input)) {
    count.entries += skipSimpleEntries(input);
    if (atEnd(input)) break;
    if (input.readOn()) continue;
    try {
      skipEntry(input);
    } catch (const ReadFailure&) {
      count.complete = false;
      break;
    }
    ++count.entries;
  }
  return count;
}

}  // namespace rimo
