#include "platform/shared/picture_rows.h"

#include <cstring>

namespace rimo {
namespace {

constexpr std::size_t kRowBytes = kScreenWidth * sizeof(Frame::value_type);

bool sameRow(const Frame& a, const Frame& b, int row) {
  const std::size_t offset = static_cast<std::size_t>(row) * kScreenWidth;
  return std::memcmp(a.data() + offset, b.data() + offset, kRowBytes) == 0;
}

}  // namespace

RowRange changedRows(const Frame& shown, const Frame& frame, RowRange rows) {
  rows.first = std::max(rows.first, 0);
  rows.last = std::min(rows.last, kScreenHeight - 1);
  while (rows.first <= rows.last && sameRow(frame, shown, rows.first)) ++rows.first;
  while (rows.last >= rows.first && sameRow(frame, shown, rows.last)) --rows.last;
  return rows;
}

void copyRows(const Frame& from, Frame& to, RowRange rows) {
  if (rows.empty()) return;
  const std::size_t offset = static_cast<std::size_t>(rows.first) * kScreenWidth;
  std::memcpy(to.data() + offset, from.data() + offset,
              static_cast<std::size_t>(rows.last - rows.first + 1) * kRowBytes);
}

void paletteRowsToPixels(const Frame& frame, RowRange rows, const PackedPalette& palette,
                         std::span<std::uint32_t> pixels) {
  if (rows.empty()) return;
  const std::size_t begin = static_cast<std::size_t>(rows.first) * kScreenWidth;
  const std::size_t end = static_cast<std::size_t>(rows.last + 1) * kScreenWidth;
  for (std::size_t i = begin; i < end; ++i) pixels[i] = palette[frame[i] & 0x0F];
}

}  // namespace rimo
