// Whole files as byte texts, for tests that compare files byte for byte.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace rimo::test {

// The file's bytes; empty when it cannot be read.
std::string contentOf(const std::filesystem::path& path);
// The file's bytes; nullopt when it cannot be opened.
std::optional<std::string> contentIfAny(const std::filesystem::path& path);
// Makes `bytes` the whole file.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace rimo::test
