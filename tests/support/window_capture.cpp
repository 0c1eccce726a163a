#include "support/window_capture.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/golden.h"

namespace rimo::test {
namespace {

constexpr int kRgbBytes = 3;
constexpr int kPpmMax8 = 255;
constexpr int kPpmMax16 = 65535;

std::vector<char> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isPpm(const std::vector<char>& bytes) {
  return bytes.size() > 2 && bytes[0] == 'P' && bytes[1] == '6';
}

// The next number of a PPM header, past blanks and # comments.
int ppmHeaderNumber(const std::vector<char>& bytes, std::size_t& at) {
  while (at < bytes.size()) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
      ++at;
    } else {
      break;
    }
  }
  int value = 0;
  const std::size_t first = at;
  while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) &&
         value < 1'000'000)
    value = value * 10 + (bytes[at++] - '0');
  if (at == first) throw std::runtime_error("malformed PPM header");
  return value;
}

// 8 or 16 bits a sample; 16-bit samples (as ImageMagick writes at its
// default depth) are scaled back by 257, exactly for 8-bit colours.
RgbImage decodePpm(const std::vector<char>& bytes) {
  std::size_t at = 2;
  RgbImage image;
  image.width = ppmHeaderNumber(bytes, at);
  image.height = ppmHeaderNumber(bytes, at);
  const int maxValue = ppmHeaderNumber(bytes, at);
  if (maxValue != kPpmMax8 && maxValue != kPpmMax16)
    throw std::runtime_error("PPM not of 8 or 16 bits");
  ++at;  // the one blank that ends the header
  const std::size_t sampleBytes = maxValue == kPpmMax8 ? 1 : 2;
  const std::size_t samples = static_cast<std::size_t>(image.width) * image.height * kRgbBytes;
  if (bytes.size() < at + samples * sampleBytes)
    throw std::runtime_error("PPM shorter than its header says");
  image.rgb.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto* sample = reinterpret_cast<const unsigned char*>(&bytes[at + i * sampleBytes]);
    image.rgb[i] = sampleBytes == 1
                       ? sample[0]
                       : static_cast<std::uint8_t>(((sample[0] << 8) | sample[1]) / 257);
  }
  return image;
}

RgbImage decodePng(const std::vector<char>& bytes, const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    throw std::runtime_error(path.string() + " is neither PNG nor PPM: " + png.message);
  }
  png.format = PNG_FORMAT_RGB;
  RgbImage image{static_cast<int>(png.width), static_cast<int>(png.height),
                 std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot decode " + path.string() + ": " + png.message);
  }
  return image;
}

std::string pixelText(const RgbImage& image, int x, int y) {
  const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * kRgbBytes];
  std::ostringstream text;
  text << "capture pixel (" << x << ", " << y << ") = rgb(" << int{p[0]} << ", " << int{p[1]}
       << ", " << int{p[2]} << ")";
  return text.str();
}

int paletteIndexAt(const RgbImage& image, int x, int y) {
  return paletteIndexOf(&image.rgb[(static_cast<std::size_t>(y) * image.width + x) * kRgbBytes]);
}

// Every pixel outside the picture must be black, as the window clears it.
void checkSurroundIsBlack(const RgbImage& image, const CapturedPicture& picture) {
  const int right = picture.left + kScreenWidth * picture.scale;
  const int bottom = picture.top + kScreenHeight * picture.scale;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const bool inside = x >= picture.left && x < right && y >= picture.top && y < bottom;
      if (!inside && paletteIndexAt(image, x, y) != 0) {
        throw std::runtime_error("not black around the picture: " + pixelText(image, x, y));
      }
    }
}

std::uint8_t uniformBlockColour(const RgbImage& image, const CapturedPicture& picture, int px,
                                int py) {
  const int x0 = picture.left + px * picture.scale;
  const int y0 = picture.top + py * picture.scale;
  const int colour = paletteIndexAt(image, x0, y0);
  if (colour < 0) throw std::runtime_error("not a palette colour: " + pixelText(image, x0, y0));
  for (int y = y0; y < y0 + picture.scale; ++y)
    for (int x = x0; x < x0 + picture.scale; ++x)
      if (paletteIndexAt(image, x, y) != colour) {
        throw std::runtime_error("picture pixel (" + std::to_string(px) + ", " +
                                 std::to_string(py) + ") is not one colour at scale " +
                                 std::to_string(picture.scale) + ": " + pixelText(image, x, y) +
                                 " differs from " + pixelText(image, x0, y0));
      }
  return static_cast<std::uint8_t>(colour);
}

}  // namespace

RgbImage readRgbImage(const std::filesystem::path& path) {
  const std::vector<char> bytes = fileBytes(path);
  return isPpm(bytes) ? decodePpm(bytes) : decodePng(bytes, path);
}

void writeRgbImage(const RgbImage& image, const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot write " + path.string() + ": " + png.message);
  }
}

CapturedPicture pictureInCapture(const RgbImage& capture) {
  if (capture.width < kScreenWidth || capture.height < kScreenHeight) {
    throw std::runtime_error("capture of " + std::to_string(capture.width) + "x" +
                             std::to_string(capture.height) + " is smaller than the picture");
  }
  CapturedPicture picture;
  picture.scale = std::min(capture.width / kScreenWidth, capture.height / kScreenHeight);
  picture.left = (capture.width - kScreenWidth * picture.scale) / 2;
  picture.top = (capture.height - kScreenHeight * picture.scale) / 2;
  checkSurroundIsBlack(capture, picture);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      picture.frame[static_cast<std::size_t>(y) * kScreenWidth + x] =
          uniformBlockColour(capture, picture, x, y);
  return picture;
}

}  // namespace rimo::test
