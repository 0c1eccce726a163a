// The module's parts that the save, the fuzzers and the tests reach beyond
// the public header. Outside src/game/score_file only the module's tests
// and fuzzers include this.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "game/score_file/score_file.h"

namespace rimo {

// The buffer of an input or output file. A save of a large file reads and
// writes it in pieces of this size: at 64 KiB, with one short write between
// every two long ones, writing took twice as long.
inline constexpr std::size_t kBufferBytes = 256 * 1024;

// A text item by the rules readEntry reads a name with, held whole in
// `text` (its storage reused); throws ReadFailure when the data ends before
// the item begins.
void readTextItem(InputFile& input, std::string& text);
// readEntry into `entry`, reusing its storage.
void readEntryInto(InputFile& input, ScoreEntry& entry);
// Skips the entries at the start of the buffer that are simple (the form
// this program writes, internal/simple_entry.h), which readEntry would read
// without fail; how many.
std::size_t skipSimpleEntries(InputFile& input);

// The score in its numberText form.
std::string scoreText(float score);
// writeEntry for an entry read from `source`, whose name is copied from
// there when it is not held whole.
void writeBoundedEntry(OutputFile& output, InputFile& source, const BoundedEntry& entry);
// Copies the simple entries at the start of the buffer that score at least
// `floor` (all of them without one), canonical ones in runs. True when it
// stopped in front of a lower score.
bool copySimpleEntries(InputFile& input, OutputFile& output, std::optional<float> floor);

// Writes a temporary file beside `fileName` by `write` and puts it in the
// file's place: synced before the rename, so that at every moment the file
// is the old one or the whole new one. On a failure nothing of the
// temporary file is left.
void replaceThroughTemp(FileSystem& files, const std::string& fileName,
                        const std::function<void(OutputFile&)>& write);
// Removes a file, reporting nothing: another failure is the one to report.
void removeQuietly(FileSystem& files, const std::string& name);

}  // namespace rimo
