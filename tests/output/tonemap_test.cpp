#include "output/tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "scene/recipe.h"

namespace morvane::offscreen {
namespace {

using image::Image;
using scene::GemScene;

// An accumulator of one colour everywhere, `samples` samples summed.
struct Accum {
  uint32_t w, h;
  std::vector<float> data;

  Accum(uint32_t width, uint32_t height, float r, float g, float b, float samples = 1.0f)
      : w(width), h(height), data(std::size_t{width} * height * 4) {
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) set(i, r, g, b, samples);
  }
  void set(std::size_t i, float r, float g, float b, float samples = 1.0f) {
    data[i * 4 + 0] = r * samples;
    data[i * 4 + 1] = g * samples;
    data[i * 4 + 2] = b * samples;
    data[i * 4 + 3] = samples;
  }
  void set_xy(uint32_t x, uint32_t y, float r, float g, float b) { set(std::size_t{y} * w + x, r, g, b); }
  Image map(const GemScene& s) const { return tonemap_gem(data, w, h, s); }
};

int px(const Image& img, uint32_t x, uint32_t y, int c) { return img.bytes[img.at(x, y) + c]; }

// The defaults with the grade set to plain: white balance 1 and full
// saturation, so a grey input stays grey.
GemScene plain() {
  GemScene s;
  s.grade_wb = {1, 1, 1};
  s.grade_sat = 1;
  return s;
}

GemScene plain_exposed() {
  GemScene s = plain();
  s.exposure = 1;
  return s;
}

TEST(Tonemap, EmptyAndZeroBuffersAreBlack) {
  const GemScene s;
  const Accum zero(6, 4, 0, 0, 0, 0);
  // Also under the stones' grades: their grain stays below one step on black.
  for (const GemScene& graded :
       {s, scene::recipe_scene(scene::Recipe::gem), scene::recipe_scene(scene::Recipe::emerald)})
    for (uint8_t b : Accum(16, 12, 0, 0, 0, 0).map(graded).bytes) ASSERT_EQ(b, 0);
  // A buffer shorter than the image: the missing pixels are empty.
  const Image short_img = tonemap_gem(std::vector<float>(8, 0.0f), 6, 4, s);
  ASSERT_EQ(short_img.bytes.size(), 6u * 4 * 3);
  for (uint8_t b : short_img.bytes) ASSERT_EQ(b, 0);
  EXPECT_TRUE(tonemap_gem({}, 0, 0, s).bytes.empty());
}

TEST(Tonemap, DividesBySampleCountAndTreatsZeroAsOne) {
  const GemScene s;
  const Image one = Accum(2, 2, 0.3f, 0.2f, 0.1f, 1).map(s);
  EXPECT_EQ(Accum(2, 2, 0.3f, 0.2f, 0.1f, 16).map(s), one);
  Accum none(2, 2, 0.3f, 0.2f, 0.1f, 1);
  for (std::size_t i = 0; i < 4; ++i) none.data[i * 4 + 3] = 0;
  EXPECT_EQ(none.map(s), one);
}

TEST(Tonemap, DefaultGradeEndpoints) {
  const GemScene s;
  EXPECT_EQ(px(Accum(1, 1, 0, 0, 0).map(s), 0, 0, 0), 0);
  const Image hot = Accum(1, 1, 1000, 1000, 1000).map(s);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(px(hot, 0, 0, c), 255);
  // Non-finite sums end as black, never as garbage.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Image bad = Accum(1, 1, nan, 0.5f, 0.5f).map(s);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(px(bad, 0, 0, c), 0);
}

TEST(ToneCurve, BlackPointGammaAndClamp) {
  EXPECT_EQ(tone_curve(0.0f, 0.018f), 0.0f);
  EXPECT_EQ(tone_curve(-3.0f, 0.0f), 0.0f);
  EXPECT_EQ(tone_curve(std::numeric_limits<float>::quiet_NaN(), 0.0f), 0.0f);
  EXPECT_EQ(tone_curve(1000.0f, 0.018f), 1.0f);
  // Below the black point everything is black.
  EXPECT_EQ(tone_curve(0.01f, 0.018f), 0.0f);
  EXPECT_GT(tone_curve(0.01f, 0.0f), 0.0f);
  // Gamma 1/2.2 of the fitted curve: 0.18 maps to about 0.49 without black.
  const float x = 0.18f;
  const float t = x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
  EXPECT_NEAR(tone_curve(x, 0.0f), std::pow(t, 1.0f / 2.2f), 1e-5f);
  float last = 0.0f;
  for (float v = 0.0f; v < 20.0f; v += 0.05f) {
    const float e = tone_curve(v, 0.018f);
    ASSERT_GE(e, last) << v;
    last = e;
  }
}

TEST(Grade, ClayIsNeutralButKeepsSharpenAndGrainSeed) {
  GemScene s;
  s.exposure = 9;
  s.grade_vignette = 0.5f;
  s.grade_grain = 2;
  s.grade_glare = 1;
  s.render.bloom = 1;
  s.grade_sharpen = 0.7f;
  s.grain_seed = 12;
  s.shade_clay = true;
  Grade want;
  want.exposure = 1.6f;
  want.wb = {1, 1, 1};
  want.sat = 1;
  want.sharpen = 0.7f;
  want.grain_seed = 12;
  EXPECT_EQ(grade_of(s), want);

  GemScene neutral = plain();
  neutral.exposure = 1.6f;
  neutral.grade_black = 0;
  neutral.grade_sharpen = 0.7f;
  const Accum a(8, 6, 0.4f, 0.3f, 0.2f);
  EXPECT_EQ(a.map(s), a.map(neutral));
}

// One knob's effect on a flat patch: the mapped pixel with and without it.
struct KnobCase {
  const char* name;
  std::function<void(GemScene&)> set;
  float r, g, b;                            // the input colour
  std::function<void(const int*, const int*)> check;  // before, after (rgb bytes)
};

TEST(Grade, EachPixelKnobMovesTheColourItsOwnWay) {
  const KnobCase cases[] = {
      {"exposure", [](GemScene& s) { s.exposure = 3; }, 0.2f, 0.2f, 0.2f,
       [](const int* a, const int* b) { for (int c = 0; c < 3; ++c) EXPECT_GT(b[c], a[c]); }},
      {"white balance red", [](GemScene& s) { s.grade_wb = {2, 1, 1}; }, 0.2f, 0.2f, 0.2f,
       [](const int* a, const int* b) { EXPECT_GT(b[0], a[0]); EXPECT_EQ(b[1], a[1]); EXPECT_EQ(b[2], a[2]); }},
      {"saturation 0 is grey", [](GemScene& s) { s.grade_sat = 0; }, 0.4f, 0.1f, 0.05f,
       [](const int* a, const int* b) { EXPECT_NE(a[0], a[2]); EXPECT_EQ(b[0], b[1]); EXPECT_EQ(b[1], b[2]); }},
      {"saturation 2 spreads", [](GemScene& s) { s.grade_sat = 2; }, 0.3f, 0.2f, 0.1f,
       [](const int* a, const int* b) { EXPECT_GT(b[0] - b[2], a[0] - a[2]); }},
      {"black point", [](GemScene& s) { s.grade_black = 0.1f; }, 0.2f, 0.2f, 0.2f,
       [](const int* a, const int* b) { for (int c = 0; c < 3; ++c) EXPECT_LT(b[c], a[c]); }},
      {"warm highlights", [](GemScene& s) { s.grade_warm = 5; }, 1.0f, 1.0f, 1.0f,
       [](const int* a, const int* b) { EXPECT_GE(b[0], a[0]); EXPECT_EQ(b[1], a[1]); EXPECT_LT(b[2], a[2]); }},
      {"warm leaves shadows", [](GemScene& s) { s.grade_warm = 1; }, 0.1f, 0.1f, 0.1f,
       [](const int* a, const int* b) { for (int c = 0; c < 3; ++c) EXPECT_EQ(b[c], a[c]); }},
  };
  for (const KnobCase& k : cases) {
    SCOPED_TRACE(k.name);
    GemScene s = plain();
    s.exposure = 1;
    const Accum a(3, 3, k.r, k.g, k.b);
    const Image before = a.map(s);
    k.set(s);
    const Image after = a.map(s);
    int bb[3], ab[3];
    for (int c = 0; c < 3; ++c) bb[c] = px(before, 1, 1, c), ab[c] = px(after, 1, 1, c);
    k.check(bb, ab);
  }
}

TEST(Grade, VignetteDarkensCornersNotTheCentre) {
  GemScene s = plain();
  const Accum a(41, 31, 0.3f, 0.3f, 0.3f);
  const Image flat = a.map(s);
  s.grade_vignette = 0.8f;
  const Image v = a.map(s);
  EXPECT_EQ(px(v, 20, 15, 1), px(flat, 20, 15, 1));
  EXPECT_LT(px(v, 0, 0, 1), px(flat, 0, 0, 1) - 20);
  EXPECT_LT(px(v, 40, 30, 1), px(flat, 40, 30, 1) - 20);
}

// A black frame with one hot pixel (or a hot block) in the middle.
Accum hot_spot(uint32_t w, uint32_t h, float value, uint32_t size = 1) {
  Accum a(w, h, 0, 0, 0);
  for (uint32_t y = h / 2; y < h / 2 + size; ++y)
    for (uint32_t x = w / 2; x < w / 2 + size; ++x) a.set_xy(x, y, value, value, value);
  return a;
}

TEST(Grade, GlareStreaksHorizontallyOnly) {
  GemScene s = plain();
  const Accum a = hot_spot(64, 33, 50);
  s.grade_glare = 0.5f;
  const Image img = a.map(s);
  EXPECT_GT(px(img, 32 + 12, 16, 2), 0);  // along the row
  EXPECT_GT(px(img, 32 + 12, 16, 2), px(img, 32 + 12, 16, 0));  // bluish
  for (uint32_t y : {0u, 10u, 15u, 17u, 32u}) EXPECT_EQ(px(img, 32, y, 2), 0) << y;  // not above or below
}

TEST(Grade, GlowSpreadsEverywayBelowTheBloomThreshold) {
  GemScene s = plain();
  // Luma 0.9: under bloom's 1.05 and glare's 1.1, over glow's 0.35.
  const Accum a = hot_spot(64, 64, 0.9f, 4);
  s.render.bloom = 3;
  s.grade_glare = 3;
  const Image no_glow = a.map(s);
  EXPECT_EQ(px(no_glow, 34, 26, 1), 0);
  s.grade_glow = 2;
  const Image glow = a.map(s);
  EXPECT_GT(px(glow, 34, 26, 1), 0);  // above
  EXPECT_GT(px(glow, 26, 34, 1), 0);  // beside
  EXPECT_GE(px(glow, 26, 34, 2), px(glow, 26, 34, 0));
}

TEST(Grade, BloomOnlyFromValuesOverThreshold) {
  GemScene s = plain();
  s.render.bloom = 2;
  const Accum dim = hot_spot(60, 60, 1.0f, 3);
  EXPECT_EQ(px(dim.map(s), 30, 24, 1), 0);
  const Accum hot = hot_spot(60, 60, 20.0f, 3);
  const Image img = hot.map(s);
  EXPECT_GT(px(img, 31, 25, 1), 0);
  EXPECT_GT(px(img, 25, 31, 1), 0);
  EXPECT_GE(px(img, 31, 25, 0), px(img, 31, 25, 2));  // warm
}

TEST(Grade, SpillOnOnePixelWideImagesStaysInside) {
  GemScene s = plain();
  s.render.bloom = 1;
  s.grade_glow = 1;
  s.grade_glare = 1;
  s.grade_denoise = 1;
  s.grade_ca = 2;
  s.grade_sharpen = 1;
  for (auto [w, h] : {std::pair{1u, 9u}, std::pair{9u, 1u}, std::pair{1u, 1u}}) {
    Accum a(w, h, 0.2f, 0.2f, 0.2f);
    a.set(std::size_t{0}, 40, 40, 40);
    const Image img = a.map(s);
    ASSERT_EQ(img.bytes.size(), std::size_t{w} * h * 3);
    EXPECT_EQ(px(img, 0, 0, 1), 255);
  }
}

TEST(Grade, ChromaticAberrationFringesRedOutwardBlueInward) {
  GemScene s = plain();
  Accum a(48, 32, 0, 0, 0);
  for (uint32_t y = 0; y < 32; ++y) a.set_xy(40, y, 5, 5, 5);  // a bright line right of the centre
  const Image sharp = a.map(s);
  EXPECT_EQ(px(sharp, 39, 16, 0), 0);
  s.grade_ca = 3;
  const Image fringed = a.map(s);
  // Inside the line red is sampled further out (on the line), blue further in.
  EXPECT_GT(px(fringed, 39, 16, 0), 0);
  EXPECT_EQ(px(fringed, 39, 16, 2), 0);
  EXPECT_EQ(px(fringed, 39, 16, 1), 0);
  // Outside it the other way round.
  EXPECT_GT(px(fringed, 41, 16, 2), 0);
  EXPECT_EQ(px(fringed, 41, 16, 0), 0);
}

// The spread of the green bytes over the left half of an image.
double left_spread(const Image& img) {
  double sum = 0, sum2 = 0, n = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width / 2; ++x) {
      const double v = px(img, x, y, 1);
      sum += v, sum2 += v * v, n += 1;
    }
  return std::sqrt(sum2 / n - (sum / n) * (sum / n));
}

TEST(Grade, DenoiseSmoothsNoiseButKeepsEdges) {
  GemScene s = plain();
  s.exposure = 1;
  // Left half: 0.2 with +-20 % scrambled noise; right half: bright 3.0.
  Accum a(32, 16, 0, 0, 0);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const float noise = static_cast<float>((x * 7919u + y * 104729u) % 97u) / 48.0f - 1.0f;
      const float v = x < 16 ? 0.2f + 0.04f * noise : 3.0f;
      a.set_xy(x, y, v, v, v);
    }
  const Image raw = a.map(s);
  s.grade_denoise = 1;
  const Image clean = a.map(s);
  EXPECT_LT(left_spread(clean), 0.5 * left_spread(raw));
  // No light crosses the edge: beside it the dark side keeps its level
  // and the bright side its value.
  const int dark = px(Accum(1, 1, 0.2f, 0.2f, 0.2f).map(plain_exposed()), 0, 0, 1);
  for (uint32_t y = 0; y < 16; ++y) {
    EXPECT_NEAR(px(clean, 15, y, 1), dark, 6) << y;
    EXPECT_EQ(px(clean, 16, y, 1), px(raw, 16, y, 1)) << y;
  }
}

TEST(Grain, HashIsPerCellAndPinned) {
  // Values worked out independently from the definition.
  EXPECT_EQ(grain_hash(5, 7, 100, 3), 123843u);
  EXPECT_EQ(grain_hash(1234, 987, 1920, 42), 6371949u);
  EXPECT_EQ(grain_hash(2999, 1, 3000, 0xFFFFFFFFu), 4291999586u);
  EXPECT_FLOAT_EQ(grain_noise(123843u, 0), -0.7334249f);
  EXPECT_FLOAT_EQ(grain_noise(123843u, 0x1993), -0.2864576f);
  EXPECT_FLOAT_EQ(grain_noise(6371949u, 0x4CB9), 0.63018239f);
  // 3000 wide: cells of 2 x 2 pixels.
  EXPECT_EQ(grain_hash(0, 0, 3000, 5), grain_hash(1, 1, 3000, 5));
  EXPECT_NE(grain_hash(0, 0, 3000, 5), grain_hash(2, 0, 3000, 5));
  EXPECT_NE(grain_hash(0, 0, 1500, 5), grain_hash(1, 0, 1500, 5));
  for (uint32_t h : {0u, 1u, 0xFFFFu, 0xDEADBEEFu})
    for (uint32_t k : {0u, 0x1993u}) {
      EXPECT_GE(grain_noise(h, k), -1.0f);
      EXPECT_LE(grain_noise(h, k), 1.0f);
    }
}

TEST(Grain, MovesWithTheSeedOnlyWhenOn) {
  GemScene s = plain();
  const Accum a(24, 16, 0.25f, 0.25f, 0.25f);
  const Image flat = a.map(s);
  s.grain_seed = 1;
  EXPECT_EQ(a.map(s), flat);  // grain 0: the seed does nothing
  s.grade_grain = 4;
  const Image g1 = a.map(s);
  EXPECT_NE(g1, flat);
  EXPECT_EQ(a.map(s), g1);  // the same seed, the same grain
  s.grain_seed = 2;
  EXPECT_NE(a.map(s), g1);
  // Strength 4 moves a byte by at most 1.5 x 4 steps.
  for (std::size_t i = 0; i < g1.bytes.size(); ++i) EXPECT_LE(std::abs(g1.bytes[i] - flat.bytes[i]), 6);
}

Image grey(uint32_t w, uint32_t h, uint8_t v) {
  Image img = Image::blank(w, h, 3);
  std::fill(img.bytes.begin(), img.bytes.end(), v);
  return img;
}

void poke(Image& img, uint32_t x, uint32_t y, uint8_t v) {
  for (int c = 0; c < 3; ++c) img.bytes[img.at(x, y) + c] = v;
}

TEST(Sharpen, ThresholdsAndStrength) {
  struct Case {
    uint8_t spot;   // a single pixel on a flat 100 field
    float amount;
    int centre;     // the spot after sharpening
  };
  // The spot differs from its blur by 3/4 of its step: a step of 2 gives
  // d = 1.5 (left alone), 4 gives d = 3 (partly pushed), 8 gives d = 6
  // (fully: + d x amount).
  const Case cases[] = {
      {101, 1.0f, 101}, {102, 1.0f, 102}, {104, 1.0f, 105}, {108, 1.0f, 114},
      {108, 0.5f, 111}, {92, 1.0f, 86},   {250, 4.0f, 255}, {0, 4.0f, 0},
  };
  for (const Case& c : cases) {
    Image img = grey(5, 5, 100);
    poke(img, 2, 2, c.spot);
    sharpen(img, c.amount);
    EXPECT_EQ(px(img, 2, 2, 0), c.centre) << int(c.spot) << " x" << c.amount;
    // Neighbours see at most 1/8 of the step: within the threshold for
    // small steps.
    if (std::abs(c.spot - 100) <= 8) {
      EXPECT_EQ(px(img, 1, 2, 0), 100);
    }
  }
  Image flat = grey(4, 3, 77);
  const Image before = flat;
  sharpen(flat, 3.0f);
  EXPECT_EQ(flat, before);
}

TEST(Sharpen, ReadsTheUnsharpenedImage) {
  // A two-pixel bright bar: both pixels see the same neighbourhood, so a
  // pass that read its own output would treat them differently.
  Image img = grey(6, 1, 50);
  poke(img, 2, 0, 150);
  poke(img, 3, 0, 150);
  sharpen(img, 1.0f);
  EXPECT_EQ(px(img, 2, 0, 0), px(img, 3, 0, 0));
  EXPECT_EQ(px(img, 1, 0, 0), px(img, 4, 0, 0));
}

TEST(Tonemap, SharpenRunsOnTheEncodedBytes) {
  GemScene s = plain();
  Accum a(9, 9, 0.1f, 0.1f, 0.1f);
  a.set_xy(4, 4, 0.6f, 0.6f, 0.6f);
  Image want = a.map(s);
  s.grade_sharpen = 0.8f;
  sharpen(want, 0.8f);
  EXPECT_EQ(a.map(s), want);
}

}  // namespace
}  // namespace morvane::offscreen

namespace morvane::offscreen {
namespace {

// Big enough to be split across threads: every row must be graded, and a
// pixel's bytes must not depend on which band it fell in.
TEST(Tonemap, LargeImagesAreGradedInEveryRow) {
  constexpr uint32_t kW = 640, kH = 360;
  GemScene s = plain();
  s.grade_warm = 0.7f;
  s.grade_black = 0.03f;
  Accum a(kW, kH, 0, 0, 0);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      a.set_xy(x, y, 0.002f * x, 0.003f * y, 0.5f + 0.0007f * float(x + y));
  const Image big = a.map(s);
  for (uint32_t y = 0; y < kH; y += 7) {
    for (uint32_t x = 0; x < kW; x += 13) {
      const Image one = Accum(1, 1, 0.002f * x, 0.003f * y, 0.5f + 0.0007f * float(x + y)).map(s);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(px(big, x, y, c), px(one, 0, 0, c)) << x << "," << y;
    }
  }

  // The denoise passes too: noise is gone from every row.
  Accum noisy(kW, kH, 0, 0, 0);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const float v = 0.2f + 0.01f * static_cast<float>((x * 7919u + y * 104729u) % 9u);
      noisy.set_xy(x, y, v, v, v);
    }
  s = plain();
  const Image raw = noisy.map(s);
  s.grade_denoise = 1;
  const Image clean = noisy.map(s);
  auto row_spread = [](const Image& img, uint32_t y) {
    double sum = 0, sum2 = 0;
    for (uint32_t x = 0; x < img.width; ++x) {
      const double v = px(img, x, y, 1);
      sum += v, sum2 += v * v;
    }
    const double n = img.width;
    return std::sqrt(sum2 / n - (sum / n) * (sum / n));
  };
  for (uint32_t y = 0; y < kH; ++y) ASSERT_LT(row_spread(clean, y), 0.6 * row_spread(raw, y)) << "row " << y;
}

}  // namespace
}  // namespace morvane::offscreen
