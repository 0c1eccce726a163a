#include "support/golden.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rimo::test {
namespace {

namespace fs = std::filesystem;

Frame allColours() {
  Frame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>(i * 7 / 5 % 16);
  return frame;
}

std::vector<std::uint8_t> rgbOf(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  return rgb;
}

// A directory of its own for the goldens, and RIMO_UPDATE_GOLDENS unset, so
// that these tests also hold while someone rewrites the real goldens.
class GoldenTest : public ::testing::Test {
 protected:
  GoldenTest() {
    std::string pattern = (fs::temp_directory_path() / "rimo-golden-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    directory = pattern;
    if (const char* update = std::getenv(kUpdate)) savedUpdate = update;
    unsetenv(kUpdate);
  }
  ~GoldenTest() override {
    fs::remove_all(directory);
    if (savedUpdate) setenv(kUpdate, savedUpdate->c_str(), 1);
  }

  fs::path png(const std::string& name) const { return directory / (name + ".png"); }

  static constexpr const char* kUpdate = "RIMO_UPDATE_GOLDENS";
  fs::path directory;
  std::optional<std::string> savedUpdate;
};

TEST_F(GoldenTest, AFrameReadsBackFromAnEightBitPalettePng) {
  const Frame frame = allColours();
  writeFramePng(frame, png("frame"));
  EXPECT_EQ(readFramePng(png("frame")), frame);
  // IHDR: bit depth 8, colour type 3 (palette); PLTE: the 16 colours.
  std::ifstream file(png("frame"), std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), {});
  ASSERT_GT(bytes.size(), 33u + 8 + 48);
  EXPECT_EQ(bytes[24], 8);
  EXPECT_EQ(bytes[25], 3);
  EXPECT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 41), "PLTE");
  EXPECT_EQ((bytes[33] << 24 | bytes[34] << 16 | bytes[35] << 8 | bytes[36]), 48);
  EXPECT_EQ(bytes[41 + 3 * 12], 255);  // 12 is light red: 255, 85, 85
  EXPECT_EQ(bytes[41 + 3 * 12 + 1], 85);
}

TEST_F(GoldenTest, AMissingGoldenFailsAndSaysHowToCreateIt) {
  const ::testing::AssertionResult result = matchesGoldenIn(allColours(), directory, "new");
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("RIMO_UPDATE_GOLDENS=1"), std::string::npos);
  EXPECT_FALSE(fs::exists(png("new")));
  EXPECT_EQ(readFramePng(png("new-actual")), allColours());
}

TEST_F(GoldenTest, UpdatingWritesTheGoldenAndPasses) {
  setenv(kUpdate, "1", 1);
  EXPECT_TRUE(matchesGoldenIn(allColours(), directory, "screen"));
  unsetenv(kUpdate);
  EXPECT_EQ(readFramePng(png("screen")), allColours());
  EXPECT_TRUE(matchesGoldenIn(allColours(), directory, "screen"));
}

TEST_F(GoldenTest, AMismatchCountsThePixelsAndWritesTheActualAndDiffImages) {
  const Frame golden = allColours();
  writeFramePng(golden, png("screen"));
  Frame actual = golden;
  for (const int x : {5, 6, 600})
    actual[2 * kScreenWidth + x] = (golden[2 * kScreenWidth + x] + 1) % 16;
  actual[479 * kScreenWidth + 639] ^= 1;

  const ::testing::AssertionResult result = matchesGoldenIn(actual, directory, "screen");
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("4 pixels differ"), std::string::npos) << message;
  EXPECT_NE(message.find("first at x 5, y 2"), std::string::npos) << message;
  EXPECT_EQ(readFramePng(png("screen-actual")), actual);
  EXPECT_EQ(readFramePng(png("screen")), golden);

  const std::vector<std::uint8_t> diff = rgbOf(png("screen-diff"));
  ASSERT_EQ(diff.size(), golden.size() * 3);
  const auto isMarked = [&](int x, int y) {
    const std::size_t at = (std::size_t{static_cast<unsigned>(y)} * kScreenWidth + x) * 3;
    return diff[at] == 255 && diff[at + 1] == 0 && diff[at + 2] == 0;
  };
  EXPECT_TRUE(isMarked(5, 2));
  EXPECT_TRUE(isMarked(639, 479));
  EXPECT_FALSE(isMarked(7, 2));
  // Its highlight colour is none of the palette's.
  EXPECT_THROW(readFramePng(png("screen-diff")), std::runtime_error);

  // Once the picture matches again, the leftovers go.
  EXPECT_TRUE(matchesGoldenIn(golden, directory, "screen"));
  EXPECT_FALSE(fs::exists(png("screen-actual")));
  EXPECT_FALSE(fs::exists(png("screen-diff")));
}

}  // namespace
}  // namespace rimo::test
