/*
 * Turns the film's energies into an 8-bit RGB image. grade copies the film into three planes
 * scaled by kExposure, adds to each plane two box-blur blooms of its own, then for each pixel runs
 * colour_grade on the three values, passes each channel through tone, and rounds it to a byte with
 * one dither value shared by all three channels. box_blur only forwards to the offscreen blur.
 */
#include "burst/burst_grade.h"

#include <algorithm>
#include <cmath>

#include "output/blur.h"
#include "util/num.h"

namespace morvane::burst {
namespace {

// Multiplies every film energy before the blooms: an energy of 10 enters the grade as 1.5.
constexpr float kExposure = 0.15f;

// Hermite step from e0 to e1 (e0 < e1).
float smoothstep(float e0, float e1, float x) {
  // Example: smoothstep(0.7, 1.9, 1.3) gives t = 0.5 and returns 0.5; below e0 it is 0, above e1
  // it is 1.
  const float t = num::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Rec. 709 luma weights.
float luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

struct Rgb {
  float r, g, b;
};

// Saturation, highlight compression and split toning: highlights turn
// warmer, shadows bluer.
Rgb colour_grade(Rgb c) {
  const float y = luma(c.r, c.g, c.b);
  // Saturation: each channel moves 15% further from luma, clamped at 0; with y = 1 and r = 2, r
  // becomes 2.15.
  c = {num::max(0.0f, y + (c.r - y) * 1.15f), num::max(0.0f, y + (c.g - y) * 1.15f),
       num::max(0.0f, y + (c.b - y) * 1.15f)};
  float l = luma(c.r, c.g, c.b);
  if (l > 1e-4f) {
    // k rescales the colour so its luma becomes l / (1 + l / 3.5): luma 3.5 becomes 1.75, and no
    // luma ever reaches 3.5. The division by l is skipped for near-black pixels.
    const float k = (l / (1.0f + l / 3.5f)) / l;
    c = {c.r * k, c.g * k, c.b * k};
    l = luma(c.r, c.g, c.b);
  }
  // At luma 1.9 and above, red gains 1.12 x 1.3, green 1.05 and blue 0.9 x 0.55. Below luma 0.5,
  // (1 - sd) raises blue by up to 12%, turning the shadows bluer.
  const float sa = smoothstep(0.7f, 1.9f, l);
  const float sb = smoothstep(0.5f, 1.6f, l);
  const float sd = smoothstep(0.02f, 0.5f, l);
  return {num::max(0.0f, c.r * (1.0f + 0.12f * sb) * (1.0f + 0.3f * sa)),
          num::max(0.0f, c.g * (1.0f + 0.05f * sa)),
          num::max(0.0f, c.b * (1.0f - 0.1f * sb) * (1.0f - 0.45f * sa) * (1.0f + 0.12f * (1.0f - sd)))};
}

uint8_t to_byte(float v, float d) {
  // The dither is added before clamping and truncating, so neighbouring pixels round differently;
  // c <= 1 keeps the product at or below 255.
  const float c = num::clamp(v + d, 0.0f, 1.0f);
  return static_cast<uint8_t>(std::min(num::saturate_cast<uint32_t>(c * 255.0f), 255u));
}

}  // namespace

std::vector<float> box_blur(std::span<const float> plane, uint32_t width, uint32_t height, uint32_t radius) {
  return offscreen::box_blur(plane, width, height, radius);
}

float dither(uint32_t x, uint32_t y) {
  // Hashes the coordinates with an xorshift, maps the low 16 bits to [-1, 1] and scales that to
  // the ±1.6/255 range.
  uint32_t h = (x * 1973u) ^ (y * 9277u) ^ 0x9E3779B9u;
  h ^= h << 13;
  h ^= h >> 17;
  h ^= h << 5;
  return (2.0f * static_cast<float>(h & 0xFFFFu) / 65535.0f - 1.0f) * 1.6f / 255.0f;
}

float tone(float x) {
  // No light below 0 and none that is not a number; beyond 10^6 the fit is
  // 1 to the last bit (and its products would overflow).
  x = num::clamp(x, 0.0f, 1e6f);
  // Worked through at x = 1: a = 2.54 / 3.16 ≈ 0.804, v = 0.80, then about 0.834 after the S-blend
  // and about 0.92 after the gamma. At x = 0, a is 0 and v clamps to 0, so black stays black.
  const float a = num::min(1.0f, x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f));
  float v = num::max(0.0f, (a - 0.02f) / 0.98f);
  v = 0.65f * v + 0.35f * v * v * (3.0f - 2.0f * v);
  return std::pow(v, 1.0f / 2.2f);
}

image::Image grade(std::span<const float> film, uint32_t width, uint32_t height) {
  image::Image img = image::Image::blank(width, height, 3);
  const std::size_t pixels = std::size_t{width} * height;
  if (pixels == 0) return img;

  // Exposure, then each channel's plane gains two blooms of its own.
  std::vector<std::vector<float>> planes(3, std::vector<float>(pixels, 0.0f));
  // A film shorter than width x height x 3 leaves the remaining pixels at 0.
  const std::size_t reached = std::min(pixels, film.size() / 3);
  for (std::size_t i = 0; i < reached; ++i)
    for (std::size_t c = 0; c < 3; ++c) planes[c][i] = film[3 * i + c] * kExposure;
  // The bloom radii follow the width: at 720 they are 3 and 12; below a width of 480 the near
  // radius stays at 2.
  const uint32_t r1 = std::max(2u, width / 240);
  const uint32_t r2 = std::max(4u, width / 60);
  for (std::vector<float>& q : planes) {
    const std::vector<float> near = box_blur(q, width, height, r1);
    const std::vector<float> wide = box_blur(q, width, height, r2);
    // Both blurs read the plane before this loop adds to it, so neither bloom feeds the other.
    for (std::size_t i = 0; i < pixels; ++i) q[i] += 0.035f * near[i] + 0.02f * wide[i];
  }

  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      const Rgb c = colour_grade({planes[0][i], planes[1][i], planes[2][i]});
      // Computed once per pixel, so all three channels shift together.
      const float d = dither(x, y);
      uint8_t* out = img.bytes.data() + 3 * i;
      out[0] = to_byte(tone(c.r), d);
      out[1] = to_byte(tone(c.g), d);
      out[2] = to_byte(tone(c.b), d);
    }
  }
  return img;
}

}  // namespace morvane::burst
