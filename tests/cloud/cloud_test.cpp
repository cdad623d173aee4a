// The cloud still's CPU side: the uniform block byte for byte, the two
// environment variables with their unusable values, the size checks and
// the tonemap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud.h"
#include "support/scoped_env.h"

namespace morvane::cloud {
namespace {

using testing::ScopedEnv;

// Reads four bytes at a byte offset through memcpy, so the offset needs no float alignment; the
// caller keeps offset + 4 within the block.
float f32_at(const UniformBytes& b, std::size_t offset) {
  float v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

// Reads a 32-bit word the same way as f32_at.
uint32_t u32_at(const UniformBytes& b, std::size_t offset) {
  uint32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

// Locks the uniform block layout. Each 16-byte row is three floats followed by one scalar: camera
// with tan(fov/2), forward with exposure, right with sigma, up with g, and sun with albedo. Sun
// radiance, the mode word and the four unsigned values follow. Here sigma 0.9 lands at 44 and
// exposure 2.25 at 28.
TEST(CloudUniforms, EveryWordAtItsOffset) {
  const UniformBytes b = pack_uniforms(Mode::Path, {0.9f, 2.25f}, {320, 180, 37, 5});
  struct Word {
    std::size_t offset;
    float value;
  };
  const Word floats[] = {
      {0, 0.0f},         {4, -13.0f},        {8, 1.3f},          {12, 0.52056706f},  // camera, tan(fov/2)
      {16, 0.0f},        {20, 0.94655883f},  {24, 0.32253116f},  {28, 2.25f},        // forward, exposure
      {32, 1.0f},        {36, 0.0f},         {40, 0.0f},         {44, 0.9f},         // right, sigma
      {48, 0.0f},        {52, -0.32253116f}, {56, 0.94655883f},  {60, 0.7f},         // up, g
      {64, 0.31221217f}, {68, 0.64523846f},  {72, 0.69727385f},  {76, 0.985f},       // sun, albedo
      {80, 5.0f},        {84, 4.8f},         {88, 4.5f},                             // sun radiance
  };
  for (const Word& w : floats) EXPECT_EQ(f32_at(b, w.offset), w.value) << "offset " << w.offset;
  EXPECT_EQ(u32_at(b, 92), 1u);  // path
  EXPECT_EQ(u32_at(b, 96), 320u);
  EXPECT_EQ(u32_at(b, 100), 180u);
  EXPECT_EQ(u32_at(b, 104), 37u);
  // The word at 108 is seed_word of the value at 104: 1 + 37 × 2654435769, wrapping modulo 2^32.
  EXPECT_EQ(u32_at(b, 108), 1u + 37u * 2654435769u);
  EXPECT_EQ(u32_at(b, 112), 5u);
  // Every word after the last used one must be zero up to kUniformsSize; if that size were 116 or
  // less, this loop would check nothing.
  for (std::size_t o = 116; o < kUniformsSize; o += 4) EXPECT_EQ(u32_at(b, o), 0u) << "padding at " << o;
  // The mode word is 0 for March and 1 for Path.
  EXPECT_EQ(u32_at(pack_uniforms(Mode::March, {}, {1, 1, 0, 1}), 92), 0u);
}

// seed_word(n) is 1 + n × 2654435769 in 32-bit unsigned arithmetic. The +1 keeps n = 0 from giving
// a zero word.
TEST(CloudUniforms, SeedWordWraps) {
  EXPECT_EQ(seed_word(0), 1u);
  EXPECT_EQ(seed_word(1), 2654435770u);
  // (2^32 - 1) x 2654435769 + 1 = -2654435769 + 1 modulo 2^32.
  EXPECT_EQ(seed_word(0xFFFFFFFFu), 1640531528u);
}

// look_from_env accepts sigma only when it is positive and finite, and exposure only when it is
// finite. Zero and negative exposures are kept. Text with spaces, and nan or inf, falls back to
// the defaults 0.7 and 1.6.
TEST(CloudLook, EnvironmentValuesAndTheirFallbacks) {
  struct Case {
    std::optional<std::string> sigma, exposure;
    float want_sigma, want_exposure;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0.7f, 1.6f},
      {"1.25", "0.5", 1.25f, 0.5f},
      {"abc", "bright", 0.7f, 1.6f},  // not numbers: the defaults
      {" 2", "3 ", 0.7f, 1.6f},       // not trimmed
      {"0", "0", 0.7f, 0.0f},         // sigma 0 would divide by zero; exposure 0 is black, and allowed
      {"-1", "-2", 0.7f, -2.0f},
      {"nan", "nan", 0.7f, 1.6f},
      {"inf", "inf", 0.7f, 1.6f},
      {"-inf", "-inf", 0.7f, 1.6f},
      {"1e-30", "1e30", 1e-30f, 1e30f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.sigma ? *c.sigma : "unset") + " / " + (c.exposure ? *c.exposure : "unset"));
    // A nullopt entry means the variable is unset for that case.
    ScopedEnv env({{kSigmaVar, c.sigma}, {kExposureVar, c.exposure}});
    const Look look = look_from_env();
    EXPECT_EQ(look.sigma, c.want_sigma);
    EXPECT_EQ(look.exposure, c.want_exposure);
  }
}

// envf only parses and falls back. It does not apply look_from_env's sign or finiteness rules: a
// non-number and an unset variable both return the fallback.
TEST(CloudLook, EnvfReadsAFloatOrTheFallback) {
  ScopedEnv env({{"CLOUD_TEST_VALUE", "0.25"}, {"CLOUD_TEST_TEXT", "x"}, {"CLOUD_TEST_UNSET", std::nullopt}});
  EXPECT_EQ(envf("CLOUD_TEST_VALUE", 9.0f), 0.25f);
  EXPECT_EQ(envf("CLOUD_TEST_TEXT", 9.0f), 9.0f);
  EXPECT_EQ(envf("CLOUD_TEST_UNSET", 9.0f), 9.0f);
}

// check_size works from device limits before any GPU work. With 16 bytes per pixel, a 16384-byte
// binding holds 1024 pixels, so 32x32 fits and 33x32 needs 16896 bytes. With 8 pixels per
// workgroup along a side, a width of 129 needs 17 workgroups, over the limit of 16. A zero side is
// refused outright.
TEST(CloudSize, RefusedBeforeAnyGpuWork) {
  gpu::wgpu::WGPULimits limits{};
  limits.maxStorageBufferBindingSize = 1024 * 16;  // 1024 pixels
  // A huge maxBufferSize keeps this limit from deciding any case, so each refusal comes from the
  // limit that the case aims at.
  limits.maxBufferSize = uint64_t{1} << 40;
  limits.maxComputeWorkgroupsPerDimension = 16;  // 128 pixels per side
  struct Case {
    uint32_t w, h;
    std::optional<std::string> contains;
  };
  const Case cases[] = {
      {32, 32, std::nullopt},
      {0, 10, "0 x 10"},
      {10, 0, "0"},
      {33, 32, "accumulator needs 16896 bytes"},
      {129, 1, "17 x 1 workgroups"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const auto e = check_size(limits, c.w, c.h);
    // An error must appear exactly when the case names one; value_or prints an error that was not
    // expected.
    ASSERT_EQ(e.has_value(), c.contains.has_value()) << e.value_or("");
    if (e) {
      EXPECT_NE(e->find(*c.contains), std::string::npos) << *e;
    }
  }
}

// tone_byte maps an exposed value through ACES and gamma 1/2.2, then scales to 255 and truncates:
// 230.87 becomes 230. NaN and anything at or below 0 give 0, and very large values and +inf give
// 255.
TEST(CloudTonemap, AcesGammaAndTruncation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float exposed;
    uint8_t want;
  };
  // aces(1) = 2.54 / 3.16; 0.80380 ^ (1/2.2) = 0.90536; 255 x that = 230.87.
  const Case cases[] = {{0.0f, 0}, {-3.0f, 0}, {nan, 0}, {1.0f, 230}, {1e6f, 255}, {inf, 255}, {-inf, 0}};
  for (const Case& c : cases) EXPECT_EQ(tone_byte(c.exposed), c.want) << c.exposed;
}

// tonemap divides each pixel's RGB sum by its count in the fourth float (using 1 when the count is
// 0), multiplies by exposure, and writes 3 bytes per pixel, dropping the count. That makes 12
// bytes for 2x2.
TEST(CloudTonemap, AveragesBySampleCountAndAppliesExposure) {
  // Pixel 0: sum 4 over 4 samples; pixel 1: the same radiance over 2; pixel
  // 2: no samples yet (divides by 1); pixel 3: a NaN sum.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> accum = {2.0f, 2.0f, 2.0f, 4.0f, 1.0f, 1.0f, 1.0f, 2.0f,
                                    0.5f, 0.0f, 0.0f, 0.0f, nan,  nan,  nan,  3.0f};
  const image::Image img = tonemap(accum, 2, 2, 2.0f);
  ASSERT_EQ(img.bytes.size(), 12u);
  EXPECT_EQ(img.bytes[0], 230);  // 2 x 2 / 4 = 1
  EXPECT_EQ(img.bytes[3], 230);
  EXPECT_EQ(img.bytes[6], 230);  // 2 x 0.5 / max(0, 1)
  // Byte 7 is pixel 2's green, which was 0; byte 9 is pixel 3's red, whose NaN sum gives 0.
  EXPECT_EQ(img.bytes[7], 0);
  EXPECT_EQ(img.bytes[9], 0);
}

}  // namespace
}  // namespace morvane::cloud
