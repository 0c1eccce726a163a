#include "support/file_bytes.h"

#include <fstream>
#include <iterator>

namespace rimo::test {

std::optional<std::string> contentIfAny(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string contentOf(const std::filesystem::path& path) { return contentIfAny(path).value_or(""); }

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace rimo::test
