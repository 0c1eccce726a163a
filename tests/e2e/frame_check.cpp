// Checks a capture of a program's window against a golden image, or reads
// text off it, for the end-to-end tests.
//
//   e2e_frame_check compare CAPTURE GOLDEN [--ignore ROW:COLUMN:LENGTH]... [--save PREFIX]
//     exit 0: the picture equals the golden outside the ignored text cells;
//     1: it differs (PREFIX-actual.png and PREFIX-diff.png written);
//     2: the capture holds no clean picture at a whole scale;
//   on 1 and 2 the capture itself is kept as PREFIX-capture.png.
//     3: the golden cannot be read.
//   e2e_frame_check text CAPTURE ROW COLUMN LENGTH
//     prints the code page 437 bytes of the cells in hexadecimal.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/font.h"
#include "console/screen.h"
#include "support/golden.h"
#include "support/screen_text.h"
#include "support/window_capture.h"

namespace rimo::test {
namespace {

constexpr int kMatch = 0;
constexpr int kDiffer = 1;
constexpr int kUnusable = 2;
constexpr int kNoGolden = 3;
constexpr std::uint8_t kDiffMark = 15;  // white on a dimmed picture
constexpr std::uint8_t kDimmed = 8;

struct CellSpan {
  int row = 0;
  int column = 0;
  int length = 0;
};

bool inSpan(const CellSpan& span, int x, int y) {
  const int row = y / kCellHeight + 1;
  const int column = x / kCellWidth + 1;
  return row == span.row && column >= span.column && column < span.column + span.length;
}

bool ignored(const std::vector<CellSpan>& spans, int x, int y) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const CellSpan& span) { return inSpan(span, x, y); });
}

// The glyph byte drawn in a cell, 32 for a blank one, '?' for no glyph.
int cellByte(const Frame& frame, int row, int column) {
  const int byte = glyphInCell(frame, row, column);
  return byte < 0 ? '?' : byte;
}

// A text row as printable ASCII, other bytes as \xNN.
std::string rowText(const Frame& frame, int row) {
  std::string text;
  for (int column = 1; column <= kTextColumns; ++column) {
    const int byte = cellByte(frame, row, column);
    if (byte >= 32 && byte < 127) {
      text.push_back(static_cast<char>(byte));
    } else {
      // A glyph byte is 0..255, so two hex digits always suffice.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte) & 0xFFU);
      text += escaped;
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::size_t> differingPixels(const Frame& expected, const Frame& actual,
                                         const std::vector<CellSpan>& spans) {
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int x = static_cast<int>(i % kScreenWidth);
    const int y = static_cast<int>(i / kScreenWidth);
    if (expected[i] != actual[i] && !ignored(spans, x, y)) differing.push_back(i);
  }
  return differing;
}

Frame diffFrame(const Frame& expected, const std::vector<std::size_t>& differing) {
  Frame diff{};
  for (std::size_t i = 0; i < expected.size(); ++i) diff[i] = expected[i] == 0 ? 0 : kDimmed;
  for (std::size_t i : differing) diff[i] = kDiffMark;
  return diff;
}

void reportMismatch(const Frame& expected, const Frame& actual,
                    const std::vector<std::size_t>& differing) {
  const std::size_t first = differing.front();
  std::cout << differing.size() << " pixels differ; first at x " << first % kScreenWidth << ", y "
            << first / kScreenWidth << ": expected colour " << int{expected[first]} << ", got "
            << int{actual[first]} << "\n";
  int lastRow = 0;
  for (std::size_t i : differing) {
    const int row = static_cast<int>(i / kScreenWidth) / kCellHeight + 1;
    if (row == lastRow) continue;
    lastRow = row;
    const std::string want = rowText(expected, row);
    const std::string got = rowText(actual, row);
    if (want == got) {
      std::cout << "  row " << row << " reads as expected, in other colours: \"" << got << "\"\n";
      continue;
    }
    std::cout << "  row " << row << " expected: \"" << want << "\"\n"
              << "  row " << row << "      got: \"" << got << "\"\n";
  }
}

std::optional<CellSpan> parseSpan(std::string_view text) {
  CellSpan span;
  char colon1 = 0, colon2 = 0;
  std::istringstream in{std::string(text)};
  if (!(in >> span.row >> colon1 >> span.column >> colon2 >> span.length) || colon1 != ':' ||
      colon2 != ':') {
    return std::nullopt;
  }
  return span;
}

int usage() {
  std::cerr << "usage: e2e_frame_check compare CAPTURE GOLDEN [--ignore ROW:COLUMN:LENGTH]... "
               "[--save PREFIX]\n       e2e_frame_check text CAPTURE ROW COLUMN LENGTH\n";
  return kUnusable;
}

int compare(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  std::vector<CellSpan> spans;
  std::string savePrefix;
  for (std::size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    if (args[i] == "--save") {
      savePrefix = args[i + 1];
    } else if (auto span = args[i] == "--ignore" ? parseSpan(args[i + 1]) : std::nullopt) {
      spans.push_back(*span);
    } else {
      return usage();
    }
  }
  Frame expected{};
  try {
    expected = readFramePng(args[1]);
  } catch (const std::exception& error) {
    std::cout << "no usable golden: " << error.what() << "\n";
    return kNoGolden;
  }
  const RgbImage capture = readRgbImage(args[0]);
  std::optional<CapturedPicture> picture;
  try {
    picture = pictureInCapture(capture);
  } catch (const std::runtime_error&) {
    if (!savePrefix.empty()) writeRgbImage(capture, savePrefix + "-capture.png");
    throw;
  }
  const std::vector<std::size_t> differing = differingPixels(expected, picture->frame, spans);
  if (differing.empty()) return kMatch;
  reportMismatch(expected, picture->frame, differing);
  if (!savePrefix.empty()) {
    writeRgbImage(capture, savePrefix + "-capture.png");
    writeFramePng(picture->frame, savePrefix + "-actual.png");
    writeFramePng(diffFrame(expected, differing), savePrefix + "-diff.png");
  }
  return kDiffer;
}

int printText(const std::vector<std::string>& args) {
  if (args.size() != 4) return usage();
  const CapturedPicture picture = pictureInCapture(readRgbImage(args[0]));
  const int row = std::stoi(args[1]);
  const int column = std::stoi(args[2]);
  const int length = std::stoi(args[3]);
  if (row < 1 || row > kTextRows || column < 1 || length < 0 || column + length - 1 > kTextColumns)
    return usage();
  for (int c = column; c < column + length; ++c) {
    std::printf("%s%02x", c == column ? "" : " ", cellByte(picture.frame, row, c));
  }
  std::printf("\n");
  return kMatch;
}

}  // namespace
}  // namespace rimo::test

int main(int argc, char** argv) {
  if (argc < 2) return rimo::test::usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "compare") return rimo::test::compare(args);
    if (command == "text") return rimo::test::printText(args);
  } catch (const std::exception& error) {
    std::cout << "unusable capture: " << error.what() << "\n";
    return rimo::test::kUnusable;
  }
  return rimo::test::usage();
}
