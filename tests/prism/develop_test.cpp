// The stills' CPU side: the post-process of the spectral picture and the
// caustic image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "prism/still.h"

namespace morvane::prism {
namespace {

TEST(Develop, ToneCurveEndsAndNonFiniteValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> rgb = {0.0f, 1000.0f, nan, -1.0f, 0.18f, 0.18f};
  const image::Image wall = develop(rgb, 2, 1, 0.0f, false);
  EXPECT_EQ(wall.bytes[0], 0);
  EXPECT_EQ(wall.bytes[1], 255);
  EXPECT_EQ(wall.bytes[2], 0);
  EXPECT_EQ(wall.bytes[3], 0);
  EXPECT_EQ(wall.bytes[4], wall.bytes[5]);
  // The dark grade lifts the black point: a faint value that shows on the
  // wall is black on the dark floor.
  const std::vector<float> faint = {0.004f, 0.004f, 0.004f};
  EXPECT_GT(develop(faint, 1, 1, 0.0f, false).bytes[1], 0);
  EXPECT_EQ(develop(faint, 1, 1, 0.0f, true).bytes[1], 0);
}

TEST(Develop, BloomSpreadsOnlyWhatIsBrighterThanOne) {
  const uint32_t w = 40, h = 24;
  std::vector<float> rgb(std::size_t{w} * h * 3, 0.0f);
  const auto at = [&](uint32_t x, uint32_t y) { return (std::size_t{y} * w + x) * 3; };
  for (int c = 0; c < 3; ++c) rgb[at(20, 12) + c] = 400.0f;
  const image::Image plain = develop(rgb, w, h, 0.0f, false);
  const image::Image bloomed = develop(rgb, w, h, 0.5f, false);
  EXPECT_EQ(plain.bytes[plain.at(26, 12)], 0);
  EXPECT_GT(bloomed.bytes[bloomed.at(26, 12)], 0);
  // Values at or below 1 do not bloom.
  std::vector<float> dim(std::size_t{w} * h * 3, 0.0f);
  for (int c = 0; c < 3; ++c) dim[at(20, 12) + c] = 1.0f;
  EXPECT_EQ(develop(dim, w, h, 0.5f, false), develop(dim, w, h, 0.0f, false));
}

TEST(CausticImage, FirstRowIsTheWallsLastTexelRowAndPeakIsBrightest) {
  const uint32_t w = 3, h = 2;
  std::vector<float> c(std::size_t{w} * h * 3, 0.0f);
  c[(1 * w + 2) * 3 + 0] = 8.0f;  // texel (2, 1): red
  c[(0 * w + 0) * 3 + 2] = 2.0f;  // texel (0, 0): blue
  const float peak = caustic_peak(c);
  EXPECT_EQ(peak, 8.0f);
  const image::Image img = caustic_image(c, w, h, peak);
  EXPECT_EQ(img.bytes[img.at(2, 0)], 251);      // last texel row first; the peak x 4 through the curve
  EXPECT_GT(img.bytes[img.at(0, 1) + 2], 200);  // a quarter of the peak, x4 before the curve
  EXPECT_EQ(img.bytes[img.at(0, 0)], 0);
  EXPECT_EQ(caustic_peak(std::vector<float>(6, 0.0f)), 1e-6f);
  EXPECT_EQ(caustic_peak(std::vector<float>{std::numeric_limits<float>::quiet_NaN(), 2.0f}), 2.0f);
}

}  // namespace
}  // namespace morvane::prism
