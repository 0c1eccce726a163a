// The second fast path: the run of canonical entries at the start of some
// bytes, exactly as writeEntry writes them: a simple name line without
// trailing blanks and a score line " digits ". It is found from the positions of all line ends of a
// chunk at once, so that counting and copying a long file is bound by the
// memory rather than by one entry after the other.
#pragma once

#include <cstddef>
#include <string_view>

namespace rimo {

// The length of the run, stopping in front of an entry that scores below
// `floor`; its number of entries is added to `count`. The last 16 bytes are
// never part of it.
std::size_t canonicalRunLength(std::string_view bytes, float floor, std::size_t& count);

// The two ways canonicalRunLength takes. Entry by entry, from the positions
// of the line ends:
std::size_t canonicalRunLengthByEntries(std::string_view bytes, float floor, std::size_t& count);
// A block of 64 bytes at a time by masks, where the processor has AVX2 and
// the carry-less multiply (0 elsewhere); with no floor, and it may end
// sooner than the run, but never later: at an entry's end ahead of the first
// block that is not wholly canonical.
std::size_t canonicalBlocksLength(std::string_view bytes, std::size_t& count);
// Whether this processor has the block way.
bool hasCanonicalBlocks();

}  // namespace rimo
