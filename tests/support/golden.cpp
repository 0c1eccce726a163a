#include "support/golden.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace rimo::test {
namespace {

constexpr std::uint8_t kDiffMark[3] = {255, 0, 0};  // not a palette colour
constexpr int kDiffDimming = 4;
constexpr int kRgbBytes = 3;

png_image imageHeader(png_uint_32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = format;
  return image;
}

void writePng(png_image& image, const std::filesystem::path& path, const void* pixels,
              const void* colourMap) {
  std::filesystem::create_directories(path.parent_path());
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, colourMap) == 0) {
    throw std::runtime_error("cannot write " + path.string() + ": " + image.message);
  }
}

void writeRgbPng(const std::vector<std::uint8_t>& rgb, const std::filesystem::path& path) {
  png_image image = imageHeader(PNG_FORMAT_RGB);
  writePng(image, path, rgb.data(), nullptr);
}

// The low-level interface, because the simple one packs 16 colours into 4
// bits a pixel. No C++ object lives across the setjmp.
bool writePalettePng(std::FILE* file, const Frame& frame) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_color palette[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) palette[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, kPaletteSize);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y) png_write_row(png, &frame[y * kScreenWidth]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Differences in red over the expected picture, dimmed.
std::vector<std::uint8_t> diffImage(const Frame& expected, const Frame& actual) {
  std::vector<std::uint8_t> rgb(expected.size() * kRgbBytes);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::uint8_t* out = &rgb[i * kRgbBytes];
    if (expected[i] != actual[i]) {
      std::copy(std::begin(kDiffMark), std::end(kDiffMark), out);
      continue;
    }
    const Rgb& colour = kPalette[expected[i]];
    out[0] = colour.r / kDiffDimming;
    out[1] = colour.g / kDiffDimming;
    out[2] = colour.b / kDiffDimming;
  }
  return rgb;
}

std::filesystem::path pngIn(const std::filesystem::path& directory, const std::string& name,
                            std::string_view suffix = "") {
  return directory / (name + std::string(suffix) + ".png");
}

void removeStaleOutputs(const std::filesystem::path& directory, const std::string& name) {
  std::filesystem::remove(pngIn(directory, name, "-actual"));
  std::filesystem::remove(pngIn(directory, name, "-diff"));
}

bool updateRequested() {
  const char* update = std::getenv("RIMO_UPDATE_GOLDENS");
  return update != nullptr && std::string_view(update) == "1";
}

::testing::AssertionResult describeMismatch(const Frame& expected, const Frame& actual,
                                            const std::filesystem::path& directory,
                                            const std::string& name) {
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i] && differing++ == 0) first = i;
  }
  writeFramePng(actual, pngIn(directory, name, "-actual"));
  writeRgbPng(diffImage(expected, actual), pngIn(directory, name, "-diff"));
  return ::testing::AssertionFailure()
         << differing << " pixels differ from golden " << pngIn(directory, name) << "; first at x "
         << first % kScreenWidth << ", y " << first / kScreenWidth << ": expected colour "
         << int{expected[first]} << ", got " << int{actual[first]} << ". See " << name
         << "-actual.png and " << name << "-diff.png beside it; if the new picture is right, "
         << "rerun with RIMO_UPDATE_GOLDENS=1 and look at the golden before committing it.";
}

}  // namespace

void writeFramePng(const Frame& frame, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
  const bool written = writePalettePng(file, frame);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) throw std::runtime_error("cannot write " + path.string());
}

Frame readFramePng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
  }
  if (image.width != kScreenWidth || image.height != kScreenHeight) {
    png_image_free(&image);
    throw std::runtime_error(path.string() + " is not 640x480");
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
  }
  Frame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const int index = paletteIndexOf(&rgb[i * kRgbBytes]);
    if (index < 0) {
      throw std::runtime_error(path.string() + " has a colour outside the palette at pixel " +
                               std::to_string(i));
    }
    frame[i] = static_cast<std::uint8_t>(index);
  }
  return frame;
}

int paletteIndexOf(const std::uint8_t* rgb) {
  for (int index = 0; index < kPaletteSize; ++index) {
    const Rgb& colour = kPalette[index];
    if (colour.r == rgb[0] && colour.g == rgb[1] && colour.b == rgb[2]) return index;
  }
  return -1;
}

std::filesystem::path goldenPath(const std::string& name) { return pngIn(RIMO_GOLDEN_DIR, name); }

::testing::AssertionResult matchesGolden(const Frame& frame, const std::string& name) {
  return matchesGoldenIn(frame, RIMO_GOLDEN_DIR, name);
}

::testing::AssertionResult matchesGoldenIn(const Frame& frame,
                                           const std::filesystem::path& directory,
                                           const std::string& name) {
  const std::filesystem::path golden = pngIn(directory, name);
  if (updateRequested()) {
    writeFramePng(frame, golden);
    removeStaleOutputs(directory, name);
    std::cerr << "Wrote golden " << golden << "; look at it before committing it.\n";
    return ::testing::AssertionSuccess();
  }
  if (!std::filesystem::exists(golden)) {
    writeFramePng(frame, pngIn(directory, name, "-actual"));
    return ::testing::AssertionFailure()
           << "No golden " << golden << ". Create it by running this test with "
           << "RIMO_UPDATE_GOLDENS=1, look at the image, then commit it (" << name
           << "-actual.png beside it shows the picture now drawn).";
  }
  const Frame expected = readFramePng(golden);
  if (expected != frame) return describeMismatch(expected, frame, directory, name);
  removeStaleOutputs(directory, name);
  return ::testing::AssertionSuccess();
}

void expectMatchesGolden(const Frame& frame, const std::string& name, const char* file, int line) {
  const ::testing::AssertionResult result = matchesGolden(frame, name);
  if (!result) ADD_FAILURE_AT(file, line) << result.message();
}

}  // namespace rimo::test
