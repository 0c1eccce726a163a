// The score file, the whole contract: entries of a name line and a score
// line, best first, read by the item rules (docs/score_file.md) and
// rewritten through a temporary file of the save's own. Reading is in
// reading.cpp, writing in writing.cpp, the save and the replacement in save.cpp,
// the results kept by failed saves in pending.cpp; internal/ holds the fast
// paths, which read exactly as the item rules do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure.h"
#include "console/file_system.h"

namespace rimo {

// How long a save waits for another to finish before it gives up, and how
// often meanwhile it asks whether to go on waiting.
inline constexpr int kSaveLockTimeoutMs = 10'000;
inline constexpr int kSaveLockSliceMs = kLockSliceMs;

struct ScoreEntry {
  std::string name;  // code page 437
  float score = 0;

  friend bool operator==(const ScoreEntry&, const ScoreEntry&) = default;
};

// An item that cannot be read. Its number is 62 when the data ended before
// the item, 6 for a number too large for a single, or the disk's failure.
class ReadFailure : public Failure {
 public:
  enum class Cause { dataEnded, overflow, disk };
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
  // ReadFailure (disk) when the file cannot be read.
  int peek() { return position_ < end_ ? buffer_[position_] : refill(); }
  // Takes the byte that peek gave.
  void take() { ++position_; }
  // The bytes in the buffer, from the next one on.
  std::string_view buffered() const;
  void takeBuffered(std::size_t count) { position_ += count; }
  // Where in the file the next byte lies.
  std::uint64_t offset() const { return bufferOffset_ + position_; }
  // True when the data has ended; false while a disk failure waits to be
  // reported by the next read.
  bool ended();
  const std::string& name() const { return name_; }
  // Bytes from anywhere in the file, leaving the reading where it is.
  std::size_t readAt(std::uint64_t offset, std::span<std::byte> out);
  // When fewer than kReadOnBytes are left in the buffer: moves them to its
  // front and reads on behind them, so that an entry cut by the buffer's end
  // is whole again; true when it read any. A failure of the disk waits for
  // the read that needs the bytes.
  bool readOn();
  static constexpr std::size_t kReadOnBytes = 4096;

 private:
  int refill();
  [[noreturn]] void fail(const Failure& failure);

  FileHandle& file_;
  std::string name_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::size_t lastRead_ = 0;
  std::uint64_t bufferOffset_ = 0;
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
// Throws ReadFailure when the data ends before the item begins, or for a
// value too large for a single.
float readNumberItem(InputFile& input);
// A name item, then a score item.
ScoreEntry readEntry(InputFile& input);

// The name line and the score line, each ended by CR LF. A name holding a
// comma, a CR or an LF is written quoted, so that it reads back as written.
void writeEntry(OutputFile& output, const ScoreEntry& entry);

// Results that failed saves kept on the player's side until a save into
// their own list succeeds, which stores them, each in its place by score,
// once. They are kept in "<score file>.kept" among the player's own files
// (FileSystem::playersOwnFiles), each with the address of the list it is
// for (FileSystem::listAddress), every change under that directory's save
// lock, so that two programs of the player lose none.
class PendingEntries {
 public:
  PendingEntries(FileSystem& own, std::string_view scoreFileName, std::string listAddress);
  // Adds `entry` for this list behind those kept, all or nothing; Failure
  // when it cannot.
  void keep(const ScoreEntry& entry);
  // Calls `store` with those kept for this list, oldest first, while no
  // other program changes them; once `store` returns they are forgotten, and
  // those of other lists stay. Entries kept by versions that knew no lists
  // ("<score file>.pending") go with the first save, as they promised. A
  // failure of `store` goes on up and leaves them kept.
  void storeWith(const std::function<void(std::span<const ScoreEntry>)>& store);
  // True when results wait for this list; read without the lock, as the list
  // only looks.
  bool waiting();
  const std::string& fileName() const { return fileName_; }

 private:
  struct Kept {
    std::string list;
    ScoreEntry entry;
  };
  std::vector<Kept> readKept();
  std::vector<ScoreEntry> readOlder();
  void writeKept(const std::vector<Kept>& kept);

  FileSystem& files_;
  std::string fileName_;
  std::string olderFileName_;
  std::string list_;
};

// What a save does besides storing its entry.
struct SaveOptions {
  // Entries kept from failed saves, stored with the new one, then forgotten.
  PendingEntries* pending = nullptr;
  // Called about every kSaveLockSliceMs while another save holds the lock
  // (`first` on the first call); false gives the wait up at once. It also
  // ends the wait at its bound by the console's steady clock, whatever each
  // try of the lock took.
  std::function<bool(bool first)> stillWaiting;
};

// The failure of a save that another save kept waiting past
// kSaveLockTimeoutMs, or whose wait was given up (70).
class SaveLockBusy : public Failure {
 public:
  explicit SaveLockBusy(std::string where);
};

// Stores `entry` behind every entry scored at least as high: a temporary
// file of this save's own is written, synced and renamed over the file in
// one step, all under the directory's save lock (save.cpp,
// replaceThroughTemp; the rename is FileSystem::renameOver). On a failure the
// file stays as it was, the temporary file is removed, and the Failure
// propagates. The entries of `options.pending` are stored too, before an
// equal score of `entry`.
void insertScore(FileSystem& files, const std::string& fileName, const ScoreEntry& entry,
                 const SaveOptions& options = {});

// What the score list reads.

// Names longer than this are held only in part, so that a file of one long
// line costs no more memory than a short one.
inline constexpr std::size_t kBoundedNameBytes = 64 * 1024;

// A name as the item rules read it, held whole when it is short; of a
// longer one the first kBoundedNameBytes, and where its bytes lie in the
// file, so that a rewrite copies it from there.
struct BoundedName {
  std::string text;  // the name, or its beginning
  bool whole = true;
  bool quoted = false;
  // The bytes of a name not held whole; those of an unquoted one without
  // its CRs and LFs.
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

struct BoundedEntry {
  BoundedName name;
  float score = 0;
};

// readEntry, holding at most kBoundedNameBytes of the name.
void readBoundedEntry(InputFile& input, BoundedEntry& entry);
// Reads an entry and forgets it, failing as readEntry does.
void skipEntry(InputFile& input);

struct EntryCount {
  std::uint64_t entries = 0;
  bool complete = true;  // false when a ReadFailure stopped the count
};
// The entries readEntry reads until atEnd or the first ReadFailure.
EntryCount countEntries(InputFile& input);

}  // namespace rimo
