// Writing entries, and the rewrite's copying of the old ones.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "console/screen.h"
#include "game/score_file/internal/canonical_run.h"
#include "game/score_file/internal/parts.h"
#include "game/score_file/internal/simple_entry.h"
#include "game/score_file/score_file.h"

namespace rimo {
namespace {

constexpr int kCr = '\r';
constexpr int kLf = '\n';
constexpr std::string_view kLineEnd = "\r\n";

// A name that would not read back unquoted: a comma or a CR ends an item, an
// LF is dropped from it.
bool needsQuotes(std::string_view name) {
  return name.find_first_of(",\r\n") != std::string_view::npos;
}

void writeScoreLine(OutputFile& output, float score) {
  char line[kSimpleScoreTextBytes + 4] = {kCr, kLf};
  std::size_t length = simpleScoreText(score, line + 2);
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

// The bytes of a name too long to hold, from where they lie in the file, a
// chunk at a time, until `use` returns false.
template <typename Use>
void readNameBytes(InputFile& source, const BoundedName& name, Use use) {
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
    if (!use(std::string_view(chunk.get(), got))) return;
  }
}

// A name too long to hold, copied from the file; the CRs and LFs among the
// bytes of an unquoted one are not part of it.
void copyNameFromFile(OutputFile& output, InputFile& source, const BoundedName& name) {
  readNameBytes(source, name, [&](std::string_view bytes) {
    while (!name.quoted && !bytes.empty()) {
      const std::size_t lineByte = bytes.find_first_of("\r\n");
      output.write(bytes.substr(0, lineByte));
      bytes = lineByte == std::string_view::npos ? std::string_view() : bytes.substr(lineByte + 1);
    }
    if (name.quoted) output.write(bytes);
    return true;
  });
}

// Whether a quoted name too long to hold has a comma or a line end.
bool quotedNameNeedsQuotes(InputFile& source, const BoundedName& name) {
  bool needed = false;
  readNameBytes(source, name, [&](std::string_view bytes) {
    needed = needsQuotes(bytes);
    return !needed;
  });
  return needed;
}

// A simple entry goes to the output as its bytes when they are canonical,
// which is nearly always.
void copySimpleEntry(OutputFile& output, std::string_view bytes, const SimpleEntry& simple) {
  if (simple.canonical) {
    output.write(bytes.substr(0, simple.length));
    return;
  }
  output.write(bytes.substr(0, simple.nameLength));
  writeScoreLine(output, simpleScore(bytes, simple));
}

}  // namespace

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

std::string scoreText(float score) {
  char text[kSimpleScoreTextBytes];
  const std::size_t length = simpleScoreText(score, text);
  return length != 0 ? std::string(text, length) : numberText(score);
}

void writeEntry(OutputFile& output, const ScoreEntry& entry) {
  // Deliberate change: such a name, read from a quoted item of an old file,
  // would otherwise read back as another name or as two items.
  if (needsQuotes(entry.name)) {
    output.write("\"");
    output.write(entry.name);
    output.write("\"");
  } else {
    output.write(entry.name);
  }
  writeScoreLine(output, entry.score);
}

void writeBoundedEntry(OutputFile& output, InputFile& source, const BoundedEntry& entry) {
  if (entry.name.whole) {
    writeEntry(output, {entry.name.text, entry.score});
    return;
  }
  const bool quote = entry.name.quoted && quotedNameNeedsQuotes(source, entry.name);
  if (quote) output.write("\"");
  copyNameFromFile(output, source, entry.name);
  if (quote) output.write("\"");
  writeScoreLine(output, entry.score);
}

bool copySimpleEntries(InputFile& input, OutputFile& output, std::optional<float> floor) {
  const std::string_view bytes = input.buffered();
  const float runFloor = floor.value_or(-std::numeric_limits<float>::infinity());
  std::size_t runStart = 0;
  std::size_t at = 0;
  std::size_t entries = 0;
  bool lower = false;
  for (;;) {
    at += canonicalRunLength(bytes.substr(at), runFloor, entries);
    const SimpleEntry simple = scanSimpleEntry(bytes.substr(at));
    if (simple.length == 0) break;
    if (floor && simpleScore(bytes.substr(at), simple) < *floor) {
      lower = true;
      break;
    }
    if (!simple.canonical) {
      output.write(bytes.substr(runStart, at - runStart));
      copySimpleEntry(output, bytes.substr(at), simple);
      runStart = at + simple.length;
    }
    at += simple.length;
  }
  output.write(bytes.substr(runStart, at - runStart));
  input.takeBuffered(at);
  return lower;
}

}  // namespace rimo
