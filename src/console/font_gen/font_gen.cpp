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

namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 16;
constexpr int kCodePageSize = 256;

// The character each code page 437 byte shows, 0x01..0x1F as their graphic
// symbols. Byte 0 has none: its cell is blank, as in the VGA BIOS font.
// clang-format off
constexpr std::array<char32_t, kCodePageSize> kCp437Unicode = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0x08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 0x18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 0x58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 0x78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};
// clang-format on
static_assert(kCp437Unicode.size() == 256);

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
  const char32_t character = kCp437Unicode[byte];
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
