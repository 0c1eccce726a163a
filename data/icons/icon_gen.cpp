// Build tool: draws a program's icon in the game's own glyphs and colours,
// the word RIMO over the two arrow keys, on black.
//
//   icon_gen <vukerimo|rimo> <size> <output.png>
//   icon_gen <vukerimo|rimo> svg <output.svg>
//
// The picture is 32x32 VGA pixels; a PNG scales it by the largest whole
// factor that fits and centres it, so every size stays sharp.
#include <png.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/font.h"
#include "console/frame.h"
#include "editions/editions.h"

namespace {

constexpr int kArtSize = 32;
constexpr int kGlyphWidth = 8;
constexpr std::uint8_t kLeftArrow = 0x1B;
constexpr std::uint8_t kRightArrow = 0x1A;

using Art = std::array<std::uint8_t, kArtSize * kArtSize>;  // palette indices

enum class Role { title, intro };

struct GlyphPlace {
  std::uint8_t byte;
  int x;
  int y;  // top of the 16-row cell; the ink of capitals starts 2 rows lower
  Role role;
};

// The ink ends up 5 rows from the top and 6 from the bottom; the arrows sit
// symmetric under the word.
// clang-format off
constexpr std::array<GlyphPlace, 6> kLayout = {{
    {'R',         0,  3,  Role::title},
    {'I',         8,  3,  Role::title},
    {'M',         16, 3,  Role::title},
    {'O',         24, 3,  Role::title},
    {kLeftArrow,  4,  16, Role::intro},
    {kRightArrow, 20, 16, Role::intro},
}};
// clang-format on

void drawGlyph(Art& art, const GlyphPlace& place, int colour) {
  for (int row = 0; row < rimo::kGlyphHeight; ++row) {
    const int y = place.y + row;
    const std::uint8_t bits = rimo::kFont8x16[place.byte * rimo::kGlyphHeight + row];
    for (int column = 0; column < kGlyphWidth; ++column) {
      const int x = place.x + column;
      const bool ink = (bits >> (kGlyphWidth - 1 - column)) & 1;
      if (ink && x < kArtSize && y < kArtSize)
        art[y * kArtSize + x] = static_cast<std::uint8_t>(colour);
    }
  }
}

Art drawIcon(const rimo::EditionSettings& settings) {
  Art art{};
  for (const GlyphPlace& place : kLayout) {
    drawGlyph(art, place, place.role == Role::title ? settings.titleColour : settings.introColour);
  }
  return art;
}

std::vector<std::uint8_t> scaledRgb(const Art& art, int sizePx) {
  const int scale = sizePx / kArtSize;
  const int margin = (sizePx - scale * kArtSize) / 2;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(sizePx) * sizePx * 3, 0);
  for (int y = 0; y < scale * kArtSize; ++y) {
    for (int x = 0; x < scale * kArtSize; ++x) {
      const rimo::Rgb colour = rimo::kPalette[art[(y / scale) * kArtSize + x / scale]];
      std::uint8_t* pixel =
          &rgb[((y + margin) * static_cast<std::size_t>(sizePx) + x + margin) * 3];
      pixel[0] = colour.r;
      pixel[1] = colour.g;
      pixel[2] = colour.b;
    }
  }
  return rgb;
}

bool writePng(const std::string& path, const Art& art, int sizePx) {
  std::vector<std::uint8_t> rgb = scaledRgb(art, sizePx);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(sizePx);
  image.height = static_cast<png_uint_32>(sizePx);
  image.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  if (!written) std::cerr << "icon_gen: " << path << ": " << image.message << '\n';
  return written;
}

std::string hexColour(int index) {
  const rimo::Rgb colour = rimo::kPalette[index];
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

// One rectangle per horizontal run of ink, on a black square.
std::string svgText(const Art& art) {
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << kArtSize << ' ' << kArtSize
      << "\" width=\"256\" height=\"256\" shape-rendering=\"crispEdges\">\n"
      << "<rect width=\"" << kArtSize << "\" height=\"" << kArtSize << "\" fill=\"#000000\"/>\n";
  for (int y = 0; y < kArtSize; ++y) {
    for (int x = 0; x < kArtSize;) {
      const std::uint8_t colour = art[y * kArtSize + x];
      int end = x + 1;
      while (end < kArtSize && art[y * kArtSize + end] == colour) ++end;
      if (colour != 0) {
        svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
            << "\" height=\"1\" fill=\"" << hexColour(colour) << "\"/>\n";
      }
      x = end;
    }
  }
  svg << "</svg>\n";
  return svg.str();
}

bool writeSvg(const std::string& path, const Art& art) {
  std::ofstream out(path, std::ios::binary);
  out << svgText(art);
  out.close();
  if (!out) std::cerr << "icon_gen: cannot write " << path << '\n';
  return static_cast<bool>(out);
}

const rimo::EditionSettings* editionNamed(std::string_view name) {
  if (name == "vukerimo") return &rimo::kVukerimoSettings;
  if (name == "rimo") return &rimo::kRimoSettings;
  return nullptr;
}

std::optional<int> pngSize(std::string_view text) {
  int sizePx = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), sizePx);
  if (error != std::errc{} || end != text.data() + text.size() || sizePx < kArtSize) {
    return std::nullopt;
  }
  return sizePx;
}

}  // namespace

int main(int argc, char** argv) {
  const rimo::EditionSettings* settings = argc == 4 ? editionNamed(argv[1]) : nullptr;
  const std::string_view format = argc == 4 ? argv[2] : "";
  const std::optional<int> sizePx = pngSize(format);
  if (settings == nullptr || (format != "svg" && !sizePx)) {
    std::cerr << "usage: icon_gen <vukerimo|rimo> <size of at least " << kArtSize
              << "|svg> <output>\n";
    return 2;
  }
  const Art art = drawIcon(*settings);
  const bool written = sizePx ? writePng(argv[3], art, *sizePx) : writeSvg(argv[3], art);
  return written ? 0 : 1;
}
