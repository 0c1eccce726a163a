// Build tool: turns a gzipped 8x16 PSF console font into a C++ source file
// defining rimo::kFont8x16, indexed by code page 437 byte.
//
//   font_gen <font.psf.gz> <output.cpp>
//
// Glyphs are looked up through the font's unicode table when it has one, so
// that a font ordered other than by code page 437 still comes out right.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/code_page_437.h"

namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 16;
constexpr int kCodePageSize = 256;

using Bytes = std::vector<std::uint8_t>;

struct PsfFont {
  int glyphCount = 0;
  int bytesPerGlyph = 0;
  Bytes glyphs;
  // First glyph showing each character; empty when the font has no table.
  std::unordered_map<char32_t, int> glyphOf;
};

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

Bytes readGzipFile(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) fail("cannot open " + path);
  Bytes data;
  std::array<std::uint8_t, 4096> chunk{};
  int count = 0;
  while ((count = gzread(file, chunk.data(), chunk.size())) > 0) {
    data.insert(data.end(), chunk.begin(), chunk.begin() + count);
  }
  gzclose(file);
  if (count < 0) fail("cannot decompress " + path);
  return data;
}

std::uint32_t littleEndian32(const Bytes& data, std::size_t at) {
  if (at + 4 > data.size()) fail("truncated PSF2 header");
  return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | std::uint32_t{data[at + 3]} << 24;
}

void copyGlyphs(PsfFont& font, const Bytes& data, std::size_t offset) {
  const std::size_t size = static_cast<std::size_t>(font.glyphCount) * font.bytesPerGlyph;
  if (offset + size > data.size()) fail("truncated glyph data");
  font.glyphs.assign(data.begin() + offset, data.begin() + offset + size);
}

// PSF1 table: per glyph, UCS-2 little-endian values up to 0xFFFF; a 0xFFFE
// starts combining sequences, which name no single character.
void readPsf1Table(PsfFont& font, const Bytes& data, std::size_t at) {
  for (int glyph = 0; glyph < font.glyphCount; ++glyph) {
    bool inSequence = false;
    for (;; at += 2) {
      if (at + 2 > data.size()) fail("truncated PSF1 unicode table");
      const char32_t value = data[at] | data[at + 1] << 8;
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) inSequence = true;
      if (!inSequence) font.glyphOf.try_emplace(value, glyph);
    }
    at += 2;
  }
}

// Decodes one UTF-8 character at `at`, advancing past it.
char32_t decodeUtf8(const Bytes& data, std::size_t& at) {
  const std::uint8_t lead = data[at++];
  const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (at >= data.size()) fail("truncated UTF-8 in PSF2 unicode table");
    value = value << 6 | (data[at++] & 0x3F);
  }
  return value;
}

// PSF2 table: per glyph, UTF-8 characters up to 0xFF; 0xFE starts sequences.
void readPsf2Table(PsfFont& font, const Bytes& data, std::size_t at) {
  for (int glyph = 0; glyph < font.glyphCount; ++glyph) {
    bool inSequence = false;
    while (true) {
      if (at >= data.size()) fail("truncated PSF2 unicode table");
      if (data[at] == 0xFF) break;
      if (data[at] == 0xFE) {
        inSequence = true;
        ++at;
        continue;
      }
      const char32_t value = decodeUtf8(data, at);
      if (!inSequence) font.glyphOf.try_emplace(value, glyph);
    }
    ++at;
  }
}

PsfFont parsePsf1(const Bytes& data) {
  constexpr std::uint8_t kMode512 = 0x01, kModeHasTable = 0x02, kModeHasSequences = 0x04;
  if (data.size() < 4) fail("truncated PSF1 header");
  PsfFont font;
  font.glyphCount = data[2] & kMode512 ? 512 : 256;
  font.bytesPerGlyph = data[3];
  if (font.bytesPerGlyph != kHeight) fail("the font is not 8x16");
  copyGlyphs(font, data, 4);
  if (data[2] & (kModeHasTable | kModeHasSequences)) {
    readPsf1Table(font, data, 4 + font.glyphs.size());
  }
  return font;
}

PsfFont parsePsf2(const Bytes& data) {
  constexpr std::uint32_t kFlagHasTable = 0x01;
  const std::uint32_t headerSize = littleEndian32(data, 8);
  const std::uint32_t flags = littleEndian32(data, 12);
  PsfFont font;
  font.glyphCount = static_cast<int>(littleEndian32(data, 16));
  font.bytesPerGlyph = static_cast<int>(littleEndian32(data, 20));
  const std::uint32_t height = littleEndian32(data, 24);
  const std::uint32_t width = littleEndian32(data, 28);
  if (width != kWidth || height != kHeight || font.bytesPerGlyph != kHeight) {
    fail("the font is not 8x16");
  }
  if (font.glyphCount <= 0 || font.glyphCount > 65536) fail("implausible glyph count");
  copyGlyphs(font, data, headerSize);
  if (flags & kFlagHasTable) readPsf2Table(font, data, headerSize + font.glyphs.size());
  return font;
}

PsfFont parsePsf(const Bytes& data) {
  if (data.size() >= 2 && data[0] == 0x36 && data[1] == 0x04) return parsePsf1(data);
  if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A &&
      data[3] == 0x86) {
    return parsePsf2(data);
  }
  fail("not a PSF1 or PSF2 font");
}

// The glyph index for a code page 437 byte, or nothing for the blank cell.
std::optional<int> glyphForByte(const PsfFont& font, int byte) {
  const char32_t character = rimo::kCodePage437[byte];
  if (character == 0) return std::nullopt;
  if (font.glyphOf.empty()) {
    if (font.glyphCount < kCodePageSize) fail("font without unicode table has < 256 glyphs");
    return byte;
  }
  const auto found = font.glyphOf.find(character);
  if (found == font.glyphOf.end()) {
    std::ostringstream why;
    why << "the font has no glyph for code page 437 byte 0x" << std::hex << byte;
    fail(why.str());
  }
  return found->second;
}

std::string generatedSource(const PsfFont& font, const std::string& fontPath) {
  std::ostringstream out;
  out << "// Generated by font_gen from " << fontPath << "; do not edit.\n"
      << "#include \"console/font.h\"\n\nnamespace rimo {\n\n"
      << "// clang-format off\n"
      << "extern const std::array<std::uint8_t, kGlyphCount * kGlyphHeight> kFont8x16 = {{\n";
  out << std::hex << std::setfill('0');
  for (int byte = 0; byte < kCodePageSize; ++byte) {
    const std::optional<int> glyph = glyphForByte(font, byte);
    out << "    ";
    for (int row = 0; row < kHeight; ++row) {
      const int bits = glyph ? font.glyphs[*glyph * font.bytesPerGlyph + row] : 0;
      out << "0x" << std::setw(2) << bits << ",";
    }
    out << "  // 0x" << std::setw(2) << byte << "\n";
  }
  out << "}};\n// clang-format on\n\n}  // namespace rimo\n";
  return out.str();
}

// Written beside the target and renamed, so that a failed run leaves no
// half-written source that the build would take as up to date.
void writeFile(const std::string& path, const std::string& text) {
  const std::string partPath = path + ".part";
  {
    std::ofstream file(partPath, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) fail("cannot write " + partPath);
  }
  if (std::rename(partPath.c_str(), path.c_str()) != 0) fail("cannot rename to " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: font_gen <font.psf.gz> <output.cpp>\n";
    return 2;
  }
  try {
    const PsfFont font = parsePsf(readGzipFile(argv[1]));
    writeFile(argv[2], generatedSource(font, argv[1]));
  } catch (const std::exception& error) {
    std::cerr << "font_gen: " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
