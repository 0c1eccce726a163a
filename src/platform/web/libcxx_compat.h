// What the C++ library of Debian's Emscripten (libc++ 13) lacks of C++20 and
// the game and console sources use; included before every web source. Each
// filler is the standard's own definition and stands aside once the library
// has the real one.
#pragma once

#include <bit>
#include <compare>
#include <span>
#include <string_view>
#include <version>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

// libc++ keeps its names in a versioned inline namespace.
_LIBCPP_BEGIN_NAMESPACE_STD

#ifndef __cpp_lib_bit_cast
template <class To, class From>
requires(sizeof(To) == sizeof(From)) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
#endif

// The three-way comparison of basic_string_view, [string.view.comparison].
inline constexpr strong_ordering operator<=>(string_view a, string_view b) noexcept {
  return a.compare(b) <=> 0;
}

// The range deduction of span gives a span of const char for a string_view,
// [span.deduct]; libc++ 13 deduced span<char> and rejected it.
span(string_view)->span<const char>;

_LIBCPP_END_NAMESPACE_STD

#endif
