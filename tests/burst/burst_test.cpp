// The particle burst's CPU side: step counts, energy, times, the uniform
// block, the dispatch shape, the film checks, the blur and the grade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "burst/burst.h"

namespace morvane::burst {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(BurstNumbers, SubstepsFromTheAgeOfTheBloom) {
  struct Case {
    float t;
    uint32_t want;
  };
  const Case cases[] = {{3.5f, 131}, {4.0f, 144}, {0.0f, 40}, {0.12f, 43}, {5.38f, 179},
                        {5.4f, 180}, {100.0f, 180}, {1e30f, 180}};
  for (const Case& c : cases) EXPECT_EQ(substeps_for(c.t), c.want) << c.t;
}

TEST(BurstNumbers, EnergyIsComputedInFloatingPoint) {
  EXPECT_EQ(energy_for(0), 12000.0f);  // max(count, 1)
  EXPECT_EQ(energy_for(1), 12000.0f);
  EXPECT_EQ(energy_for(3), 4000.0f);
  EXPECT_EQ(energy_for(1500000), static_cast<float>(600000.0 / 1500000.0 * 0.02));  // 0.008, not 0
  EXPECT_EQ(energy_for(7000000), static_cast<float>(600000.0 / 7000000.0 * 0.02));  // below 1 per particle
  EXPECT_GT(energy_for(0xFFFFFFFFu), 0.0f);
}

TEST(BurstNumbers, TimesTheKernelCannotIntegrateAreReplaced) {
  struct Case {
    float t;
    float want;
    bool noted;
  };
  const Case cases[] = {{3.5f, 3.5f, false}, {0.0f, 0.0f, false}, {1e6f, 1e6f, false}, {-0.5f, 0.0f, true},
                        {kNaN, 3.5f, true},  {kInf, 3.5f, true},  {-kInf, 3.5f, true}};
  for (const Case& c : cases) {
    const UsableTime u = usable_time(c.t, 3.5f);
    EXPECT_EQ(u.t, c.want) << c.t;
    EXPECT_EQ(u.note.has_value(), c.noted) << c.t;
  }
}

TEST(BurstNumbers, AnimationTimeGrowsFastAndEasesToFour) {
  EXPECT_EQ(anim_time(0, 1), 4.0f);  // one frame: the full bloom
  EXPECT_FLOAT_EQ(anim_time(0, 150), 0.12f);
  EXPECT_FLOAT_EQ(anim_time(149, 150), 4.0f);
  EXPECT_FLOAT_EQ(anim_time(0, 2), 0.12f);
  EXPECT_FLOAT_EQ(anim_time(1, 2), 4.0f);
  EXPECT_EQ(substeps_for(anim_time(149, 150)), 144u);
  // Early frames grow faster than late ones.
  float last = anim_time(0, 150);
  float last_gain = std::numeric_limits<float>::infinity();
  for (uint32_t i = 1; i < 150; ++i) {
    const float t = anim_time(i, 150);
    EXPECT_GT(t, last) << i;
    EXPECT_LE(t - last, last_gain + 1e-6f) << i;
    last_gain = t - last;
    last = t;
  }
  EXPECT_FLOAT_EQ(anim_field_time(4.0f, 10), 0.4f + 0.06f);
  EXPECT_FLOAT_EQ(still_field_time(3.5f), 0.35f);
}

TEST(BurstUniforms, TwentyWordsInOrder) {
  const UniformBytes b = pack_uniforms({1000, 64, 96, 9, 2.0f, 0.25f});
  uint32_t w[20];
  std::memcpy(w, b.data(), sizeof w);
  auto f = [&](int i) { return std::bit_cast<float>(w[i]); };
  EXPECT_EQ(w[0], 64u);
  EXPECT_EQ(w[1], 96u);
  EXPECT_EQ(w[2], 1000u);
  EXPECT_EQ(w[3], 9u);
  EXPECT_EQ(f(4), 2.0f);
  EXPECT_EQ(w[5], 92u);  // 2 x 26 + 40
  const float constants[] = {0.5f, 0.12f, 3.5f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f(6 + i), constants[i]) << i;
  EXPECT_EQ(f(10), 0.25f);  // field_time
  EXPECT_EQ(f(11), 8.5f);   // cam_dist
  EXPECT_EQ(f(12), 0.5f);   // fov
  EXPECT_EQ(f(13), 8.5f);   // focus
  EXPECT_EQ(f(14), 1.6f);   // dof
  EXPECT_EQ(f(15), 12.0f);  // energy
  EXPECT_EQ(f(16), 0.0f);   // gravity
  EXPECT_EQ(f(17), 0.0f);   // flatten
  EXPECT_EQ(w[18], 0u);     // the whole frame: particles 0 ..
  EXPECT_EQ(w[19], 1000u);  // .. 999
  uint32_t slice[20];
  const UniformBytes s = pack_uniforms({1000, 64, 96, 9, 2.0f, 0.25f}, {400, 700});
  std::memcpy(slice, s.data(), sizeof slice);
  EXPECT_EQ(slice[2], 1000u);
  EXPECT_EQ(slice[15], w[15]);  // the energy follows the whole count
  EXPECT_EQ(slice[18], 400u);
  EXPECT_EQ(slice[19], 700u);
}

TEST(BurstDispatch, OneRowUntilTheLimitThenEvenRows) {
  struct Case {
    uint32_t count, limit;
    std::array<uint32_t, 3> want;
  };
  const Case cases[] = {
      {0, 65535, {0, 1, 1}},
      {1, 65535, {1, 1, 1}},
      {256, 65535, {1, 1, 1}},
      {257, 65535, {2, 1, 1}},
      {1500000, 65535, {5860, 1, 1}},
      {65535u * 256, 65535, {65535, 1, 1}},
      {65535u * 256 + 1, 65535, {32768, 2, 1}},  // 65536 groups in two rows
      {0xFFFFFFFFu, 65535, {65281, 257, 1}},     // 16777216 groups
      {2000, 3, {3, 3, 1}},                      // 8 groups, one left idle
  };
  for (const Case& c : cases) {
    const auto shape = dispatch_shape(c.count, c.limit);
    EXPECT_EQ(shape, c.want) << c.count << " within " << c.limit;
    const uint64_t groups = (uint64_t{c.count} + 255) / 256;
    EXPECT_GE(uint64_t{shape[0]} * shape[1], groups);
    EXPECT_LE(shape[0], c.limit);
    EXPECT_LE(shape[1], c.limit);
  }
}

// The shipped kernel packs a pixel's sums only when no addend can reach a
// field's 1024 units and no pixel's carry count can wrap.
TEST(BurstPacking, EnoughParticlesAndNotTooManySteps) {
  struct Case {
    uint32_t count;
    float t;
    bool want;
  };
  const Case cases[] = {
      {1500000, 3.5f, true},   // the default still
      {262144, 3.5f, true},    // the benchmark's small burst
      {190000, 0.3f, true},
      {150000, 3.5f, false},   // addends up to about 1250 units
      {3000, 3.5f, false},
      {1, 5.4f, false},        // the saturating test bursts
      {0, 3.5f, false},
      {11000000, 5.4f, true},   // 3.96e9 adds a pixel at most
      {12000000, 5.4f, false},  // 4.32e9
  };
  for (const Case& c : cases) {
    Frame f;
    f.count = c.count;
    f.t = c.t;
    EXPECT_EQ(packs(f), c.want) << c.count << " particles, t=" << c.t;
  }
}

// The binned kernel's chunks: whole workgroups of particles while one fits
// in the slots, otherwise as many particles as fit, never none; the scratch
// does not grow with the burst, only the counts with the film.
TEST(BurstChunks, WholeWorkgroupsThatFitTheScratch) {
  struct Case {
    uint32_t substeps, chunk_steps, want;
  };
  const Case cases[] = {
      {131, kChunkParticleSteps, 7936},  // 8004 fit
      {180, kChunkParticleSteps, 5632},
      {40, kChunkParticleSteps, 26112},
      {0, kChunkParticleSteps, kChunkParticleSteps},  // a step at least
      {131, 300 * 131, 256},
      {131, 7 * 131 + 130, 7},
      {131, 131, 1},
      {131, 0, 1},
      {131, 2 * kChunkParticleSteps, 7936},  // no more than the scratch holds
  };
  for (const Case& c : cases)
    EXPECT_EQ(chunk_particles(c.substeps, c.chunk_steps), c.want) << c.substeps << " steps, " << c.chunk_steps;
  const ScratchSizes small = scratch_sizes(2, 2);
  const ScratchSizes large = scratch_sizes(720, 1280);
  EXPECT_EQ(small.step_records, large.step_records);
  EXPECT_EQ(small.sorted, large.sorted);
  EXPECT_EQ(large.keys, uint64_t{scan_blocks(720, 1280)} * 256 * 4);
  EXPECT_GE(uint64_t{scan_blocks(720, 1280)} * 256, 720u * 1280 + 1);  // one count past the last position
}

TEST(BurstFilm, SizesRefusedBeforeAnyGpuWork) {
  gpu::wgpu::WGPULimits limits{};
  limits.maxStorageBufferBindingSize = 12 * 100;  // 100 pixels
  limits.maxBufferSize = uint64_t{1} << 40;
  struct Case {
    uint32_t w, h;
    std::optional<std::string> contains;
  };
  const Case cases[] = {
      {10, 10, std::nullopt}, {2, 2, std::nullopt}, {1, 10, "1 x 10 pixels is too small"},
      {10, 1, "10 x 1"},      {0, 0, "0 x 0"},      {11, 10, "needs 1320 bytes"},
  };
  for (const Case& c : cases) {
    const auto e = check_film(limits, c.w, c.h);
    ASSERT_EQ(e.has_value(), c.contains.has_value()) << c.w << " x " << c.h << ": " << e.value_or("");
    if (e) {
      EXPECT_NE(e->find(*c.contains), std::string::npos) << *e;
    }
  }
}

TEST(BurstGrade, BoxBlurIsTheClampedWindowMean) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0.0f, 10.0f);
  struct Size {
    uint32_t w, h, r;
  };
  for (const Size s : {Size{7, 5, 2}, Size{3, 9, 4}, Size{1, 1, 3}, Size{12, 4, 0}}) {
    std::vector<float> plane(s.w * s.h);
    for (float& v : plane) v = value(rng);
    const std::vector<float> out = box_blur(plane, s.w, s.h, s.r);
    ASSERT_EQ(out.size(), plane.size());
    const int r = static_cast<int>(s.r);
    for (int y = 0; y < int(s.h); ++y)
      for (int x = 0; x < int(s.w); ++x) {
        double sum = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const int cx = std::clamp(x + dx, 0, int(s.w) - 1);
            const int cy = std::clamp(y + dy, 0, int(s.h) - 1);
            sum += plane[cy * s.w + cx];
          }
        EXPECT_NEAR(out[y * s.w + x], sum / ((2 * r + 1) * (2 * r + 1)), 1e-4) << x << ", " << y;
      }
  }
}

TEST(BurstGrade, DitherStaysWithinItsBand) {
  float lo = 1, hi = -1;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const float d = dither(x, y);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  EXPECT_GE(lo, -1.6f / 255.0f);
  EXPECT_LE(hi, 1.6f / 255.0f);
  EXPECT_LT(lo, -1.0f / 255.0f);  // it does spread over the band
  EXPECT_GT(hi, 1.0f / 255.0f);
  // The hash with wrapping products: pixel (0, 0) hashes 0x9E3779B9 alone.
  uint32_t h = 0x9E3779B9u;
  h ^= h << 13;
  h ^= h >> 17;
  h ^= h << 5;
  EXPECT_EQ(dither(0, 0), (2.0f * float(h & 0xFFFFu) / 65535.0f - 1.0f) * 1.6f / 255.0f);
}

TEST(BurstGrade, ToneCurveEnds) {
  EXPECT_EQ(tone(0.0f), 0.0f);
  EXPECT_EQ(tone(0.005f), 0.0f);  // below the lifted black
  EXPECT_EQ(tone(kNaN), 0.0f);
  EXPECT_EQ(tone(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(tone(1e9f), 1.0f);
  EXPECT_GT(tone(0.5f), tone(0.2f));
}

TEST(BurstGrade, AnEmptyFilmIsDitherOnly) {
  const uint32_t w = 40, h = 30;
  const std::vector<float> film(w * h * 3, 0.0f);
  const image::Image img = grade(film, w, h);
  ASSERT_EQ(img.bytes.size(), std::size_t{w} * h * 3);
  int ones = 0;
  for (uint8_t b : img.bytes) {
    ASSERT_LE(b, 1);
    ones += b;
  }
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, int(img.bytes.size()));
  // A film shorter than the image counts as black.
  EXPECT_EQ(grade(std::vector<float>(5, 0.0f), w, h), img);
}

TEST(BurstGrade, BrightPointsBloomAndNanNeverReachesAByte) {
  const uint32_t w = 48, h = 48;
  std::vector<float> film(w * h * 3, 0.0f);
  auto at = [&](uint32_t x, uint32_t y, int c) -> float& { return film[(y * w + x) * 3 + c]; };
  for (int c = 0; c < 3; ++c) at(24, 24, c) = 400.0f;  // a white-hot point
  at(5, 40, 0) = kNaN;
  const image::Image img = grade(film, w, h);
  const auto px = [&](uint32_t x, uint32_t y, int c) { return img.bytes[img.at(x, y) + c]; };
  EXPECT_GE(px(24, 24, 0), 245);
  EXPECT_GT(px(24, 24, 0), px(24, 24, 2));  // highlights turn warmer
  EXPECT_GT(px(25, 24, 1), 20);             // the bloom spreads around it
  EXPECT_LE(px(0, 0, 0), 1);                // far corners stay black
  for (int c = 0; c < 3; ++c) EXPECT_LE(px(5, 40, c), 1);
}

}  // namespace
}  // namespace morvane::burst
