/*
 * Checks that the float helpers ignore NaN in min, max and clamp, saturate or round instead of
 * overflowing when casting to integers, and give NaN a sort key that places it last.
 */
#include "util/num.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace morvane::num {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(NumMinMax, IgnoresNaNOnEitherSide) {
  EXPECT_EQ(min(kNaN, 2.0f), 2.0f);
  EXPECT_EQ(min(2.0f, kNaN), 2.0f);
  EXPECT_EQ(max(kNaN, -1.0f), -1.0f);
  EXPECT_EQ(max(-1.0f, kNaN), -1.0f);
  EXPECT_TRUE(std::isnan(min(kNaN, kNaN)));
  // A NaN input clamps to the lower bound, 0, while 7 is above the range and gives the upper
  // bound, 1.
  EXPECT_EQ(clamp(kNaN, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(clamp(7.0f, 0.0f, 1.0f), 1.0f);
}

TEST(NumSaturateCast, SaturatesInsteadOfUndefinedBehaviour) {
  struct Case { float in; int32_t i32; uint32_t u32; uint8_t u8; };
  // Casts truncate toward zero (-1.5 gives -1, 2.9 gives 2), and each type saturates on its own
  // range: 3e9 fits uint32 but not int32, and 256 overflows only uint8.
  const Case cases[] = {
      {kNaN, 0, 0u, 0},
      {kInf, INT32_MAX, UINT32_MAX, 255},
      {-kInf, INT32_MIN, 0u, 0},
      {3e9f, INT32_MAX, 3000000000u, 255},
      {5e9f, INT32_MAX, UINT32_MAX, 255},
      {-1.5f, -1, 0u, 0},
      {2.9f, 2, 2u, 2},
      {255.5f, 255, 255u, 255},
      {256.0f, 256, 256u, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(saturate_cast<int32_t>(c.in), c.i32);
    EXPECT_EQ(saturate_cast<uint32_t>(c.in), c.u32);
    EXPECT_EQ(saturate_cast<uint8_t>(c.in), c.u8);
  }
  // Double inputs saturate the same way for 64-bit targets.
  EXPECT_EQ(saturate_cast<int64_t>(1e30), INT64_MAX);
  EXPECT_EQ(saturate_cast<uint64_t>(1.8446744073709552e19), UINT64_MAX);
}

TEST(NumRoundCast, RoundsHalfAwayFromZero) {
  EXPECT_EQ(round_cast<int>(2.5f), 3);
  EXPECT_EQ(round_cast<int>(-2.5f), -3);
  // A value just below one half must still round down to 0.
  EXPECT_EQ(round_cast<int>(0.49999997f), 0);
  // 254.5 rounds up to 255, which still fits uint8 without saturating.
  EXPECT_EQ(round_cast<uint8_t>(254.5f), 255);
  EXPECT_EQ(round_cast<uint8_t>(kNaN), 0);
}

TEST(NumSortKey, NaNSortsLast) {
  // NaN maps to +infinity, so it orders after every finite key.
  EXPECT_EQ(sort_key(kNaN), kInf);
  EXPECT_EQ(sort_key(-3.0f), -3.0f);
}

}  // namespace
}  // namespace morvane::num
