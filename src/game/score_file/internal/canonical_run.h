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

}  // namespace rimo
