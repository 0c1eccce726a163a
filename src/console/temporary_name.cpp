#include "console/temporary_name.h"

namespace rimo {
namespace {

constexpr std::string_view kMark = ".save-";
constexpr std::string_view kEnd = ".tmp";
constexpr std::size_t kDigits = 16;
constexpr std::string_view kHexDigits = "0123456789abcdef";

}  // namespace

std::string temporaryNameWith(std::string_view fileName, std::uint64_t random) {
  std::string name(fileName);
  name += kMark;
  for (int shift = 60; shift >= 0; shift -= 4) name += kHexDigits[(random >> shift) & 15U];
  name += kEnd;
  return name;
}

bool isTemporaryNameOf(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kMark.size() + kDigits + kEnd.size() ||
      !name.starts_with(base) || !name.ends_with(kEnd)) {
    return false;
  }
  name.remove_prefix(base.size());
  if (!name.starts_with(kMark)) return false;
  return name.substr(kMark.size(), kDigits).find_first_not_of(kHexDigits) == std::string_view::npos;
}

}  // namespace rimo
