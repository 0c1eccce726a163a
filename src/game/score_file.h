// The score file: entries of a name line and a score line, best first, read
// by the item rules of the old file reader and rewritten through "tmp.dat".
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/file_system.h"

namespace rimo {

inline constexpr std::string_view kTempFileName = "tmp.dat";

struct ScoreEntry {
  std::string name;  // code page 437
  float score = 0;

  friend bool operator==(const ScoreEntry&, const ScoreEntry&) = default;
};

// An item that cannot be read. Its number is 62 when the data ended before
// the item, 6 for a number too large for a single, or the disk's failure.
class ReadFailure : public Failure {
 public:
  enum class Cause { kDataEnded, kOverflow, kDisk };
  ReadFailure(Cause cause, FailureNumber number, std::string where);
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

// A file open for reading, through a buffer; a byte 26 ends its data for good.
class InputFile {
 public:
  static constexpr int kEnd = -1;

  InputFile(FileHandle& file, std::string name);

  // The next byte without taking it, or kEnd once the data has ended;
  // ReadFailure (kDisk) when the file cannot be read.
  int peek() { return position_ < end_ ? buffer_[position_] : refill(); }
  // Takes the byte that peek gave.
  void take() { ++position_; }
  // The bytes waiting in the buffer, from the next one on.
  std::string_view waiting() const;
  void takeWaiting(std::size_t count) { position_ += count; }
  // True when the data has ended; false while a disk failure waits to be
  // reported by the next read.
  bool ended();
  const std::string& name() const { return name_; }

 private:
  int refill();

  FileHandle& file_;
  std::string name_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool dataEnded_ = false;
  std::optional<FailureNumber> failure_;
};

// A file open for writing, through a buffer.
class OutputFile {
 public:
  explicit OutputFile(FileHandle& file);
  void write(std::string_view bytes);
  // Hands the buffered bytes to the file.
  void flush();

 private:
  FileHandle& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// No byte left to read, or the next byte is 26.
bool atEnd(InputFile& input);
// Throw ReadFailure when the data ends before the item begins; the number
// item also for a value too large for a single.
std::string readTextItem(InputFile& input);
float readNumberItem(InputFile& input);
// A name item, then a score item.
ScoreEntry readEntry(InputFile& input);
// The same into `entry`, reusing its storage.
void readEntryInto(InputFile& input, ScoreEntry& entry);
// Reads an entry and forgets it, failing as readEntry does.
void skipEntry(InputFile& input);
// Skips the entries at the start of the buffer that are in the form this
// program writes, which readEntry would read without fail; how many.
std::size_t skipPlainEntries(InputFile& input);

// The name line and the score line, each ended by CR LF.
void writeEntry(OutputFile& output, const ScoreEntry& entry);
// The score in its numberText form.
std::string scoreText(float score);

// The first save: a new file holding the one entry, flushed to the disk.
// On a failure no file of that name is left.
void createWithEntry(FileSystem& files, const std::string& fileName, const ScoreEntry& entry);
// Stores `entry` behind every entry scored at least as high, through
// "tmp.dat" renamed over the file. On a failure the file stays as it was,
// "tmp.dat" is removed, and the Failure propagates.
void insertScore(FileSystem& files, const std::string& fileName, const ScoreEntry& entry);

}  // namespace rimo
