/*
 * Checks box_blur and hblur against a slow reference. field builds an image with no symmetry, and
 * slow_pass averages a window of 2r + 1 samples along rows or along columns, with indices clamped
 * so the edge samples repeat. box_blur must equal a row pass followed by a column pass, and hblur
 * must equal the row pass alone. kCases covers radii below, equal to and far past the image size,
 * one-pixel sides, and r = 0.
 */
#include "output/blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvane::offscreen {
namespace {

// A field with no symmetry, so a swapped axis or a shifted window shows.
std::vector<float> field(uint32_t w, uint32_t h) {
  // The size is multiplied as std::size_t, so a large w * h cannot wrap in 32-bit arithmetic.
  std::vector<float> v(std::size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) v[std::size_t{y} * w + x] = std::fmod(0.37f * x * x + 1.9f * y + 0.11f * x * y, 5.0f);
  return v;
}

// The window average done the slow way, one pixel at a time.
std::vector<float> slow_pass(const std::vector<float>& in, uint32_t w, uint32_t h, int r, bool rows) {
  std::vector<float> out(in.size());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      double sum = 0;
      for (int o = -r; o <= r; ++o) {
        // The clamp runs in int64_t so that x + o can go negative without wrapping; with x = 0 and
        // o = -1 the sample is column 0 again.
        const int64_t sx = rows ? std::clamp<int64_t>(int64_t{x} + o, 0, w - 1) : x;
        const int64_t sy = rows ? y : std::clamp<int64_t>(int64_t{y} + o, 0, h - 1);
        sum += in[static_cast<std::size_t>(sy * w + sx)];
      }
      // The sum is divided by the full 2r + 1 samples, repeats included, so r = 0 returns the
      // input unchanged.
      out[std::size_t{y} * w + x] = static_cast<float>(sum / (2 * r + 1));
    }
  }
  return out;
}

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  // The assertion stops at the first pixel that differs, and the message gives its index.
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f) << "at " << i;
}

struct Case {
  uint32_t w, h, r;
};
// Radii smaller than, equal to and far beyond the image, and one-pixel sides.
constexpr Case kCases[] = {{9, 7, 1}, {9, 7, 3}, {5, 4, 5}, {6, 3, 40}, {1, 6, 2}, {7, 1, 2}, {1, 1, 4}, {12, 9, 0}};

TEST(BoxBlur, MatchesTheClampedWindowAverageRowsThenColumns) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " r" << c.r);
    const std::vector<float> in = field(c.w, c.h);
    const int r = static_cast<int>(c.r);
    expect_near_all(box_blur(in, c.w, c.h, c.r), slow_pass(slow_pass(in, c.w, c.h, r, true), c.w, c.h, r, false));
  }
}

TEST(BoxBlur, HblurIsTheRowPassAlone) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " r" << c.r);
    const std::vector<float> in = field(c.w, c.h);
    expect_near_all(hblur(in, c.w, c.h, c.r), slow_pass(in, c.w, c.h, static_cast<int>(c.r), true));
  }
}

TEST(BoxBlur, EdgeSamplesRepeatPastTheEnds) {
  // [3 0 0 0] with r = 1: the first window is 3 + 3 + 0.
  const std::vector<float> in{3, 0, 0, 0};
  // With r = 1, out[1] is (3 + 0 + 0) / 3 = 1, and out[2] no longer reaches the 3.
  const std::vector<float> out = hblur(in, 4, 1, 1);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  EXPECT_FLOAT_EQ(out[3], 0.0f);
}

TEST(BoxBlur, FlatFieldStaysFlatWhateverTheRadius) {
  const std::vector<float> in(20 * 3, 0.75f);
  for (uint32_t r : {0u, 1u, 7u, 100u}) {
    for (float v : box_blur(in, 20, 3, r)) EXPECT_NEAR(v, 0.75f, 1e-5f) << "r " << r;
  }
}

}  // namespace
}  // namespace morvane::offscreen
