// How a fuzz target reports a broken property: what was seen, on stderr,
// then an abort, which libFuzzer keeps as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace rimo::fuzz {

// `describe` is called only when the property does not hold.
template <typename Describe>
void require(bool holds, Describe describe) {
  if (holds) return;
  const std::string what = describe();
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace rimo::fuzz
