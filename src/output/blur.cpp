#include "output/blur.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace morvane::offscreen {
namespace {

// Index of offset o from position i along a line of n samples, with the
// edge sample repeated past either end.
inline std::size_t clamped(int64_t i, int64_t o, int64_t n) { return static_cast<std::size_t>(std::clamp<int64_t>(i + o, 0, n - 1)); }

// One box pass along every row: the sum over the window starts at the
// first pixel and then slides, adding the sample entering on the right and
// removing the one leaving on the left.
std::vector<float> rows_pass(std::span<const float> in, uint32_t width, uint32_t height, uint32_t radius) {
  std::vector<float> out(in.size());
  const int64_t n = width;
  const int64_t r = radius;
  const float taps = static_cast<float>(2 * r + 1);
  for (uint32_t y = 0; y < height; ++y) {
    const float* row = in.data() + std::size_t{y} * width;
    float* dst = out.data() + std::size_t{y} * width;
    float sum = 0.0f;
    for (int64_t o = -r; o <= r; ++o) sum += row[clamped(0, o, n)];
    for (int64_t x = 0; x < n; ++x) {
      dst[x] = sum / taps;
      sum += row[clamped(x, r + 1, n)];
      sum -= row[clamped(x, -r, n)];
    }
  }
  return out;
}

// The same pass down every column. All columns slide together, one row at
// a time, so memory is read in row order; each column's sum is independent,
// so the result is that of a column-by-column walk.
std::vector<float> columns_pass(std::span<const float> in, uint32_t width, uint32_t height, uint32_t radius) {
  std::vector<float> out(in.size());
  const int64_t n = height;
  const int64_t r = radius;
  const float taps = static_cast<float>(2 * r + 1);
  auto row = [&](std::size_t y) { return in.data() + y * width; };
  std::vector<float> sums(width, 0.0f);
  for (int64_t o = -r; o <= r; ++o) {
    const float* src = row(clamped(0, o, n));
    for (uint32_t x = 0; x < width; ++x) sums[x] += src[x];
  }
  for (int64_t y = 0; y < n; ++y) {
    float* dst = out.data() + static_cast<std::size_t>(y) * width;
    const float* enter = row(clamped(y, r + 1, n));
    const float* leave = row(clamped(y, -r, n));
    for (uint32_t x = 0; x < width; ++x) {
      dst[x] = sums[x] / taps;
      sums[x] += enter[x];
      sums[x] -= leave[x];
    }
  }
  return out;
}

bool fits(std::span<const float> values, uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && values.size() == std::size_t{width} * height;
}

}  // namespace

std::vector<float> box_blur(std::span<const float> values, uint32_t width, uint32_t height, uint32_t radius) {
  if (!fits(values, width, height)) return std::vector<float>(values.begin(), values.end());
  const std::vector<float> rows = rows_pass(values, width, height, radius);
  return columns_pass(rows, width, height, radius);
}

std::vector<float> hblur(std::span<const float> values, uint32_t width, uint32_t height, uint32_t radius) {
  if (!fits(values, width, height)) return std::vector<float>(values.begin(), values.end());
  return rows_pass(values, width, height, radius);
}

}  // namespace morvane::offscreen
