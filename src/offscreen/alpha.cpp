/*
 * Sets up the records for keyed renders and composes an RGBA frame from the linear sums of the
 * black, white and backdrop-only renders, keeping the colour of the graded black render.
 */
#include "offscreen/alpha.h"

#include <algorithm>

#include "output/tonemap.h"
#include "util/num.h"

namespace morvane::offscreen {
namespace {

// The mean radiance's luma of pixel p.
float mean_luma(std::span<const float> sums, size_t p) {
  const float* px = &sums[p * 4];
  // A count below 1 is taken as 1, so a pixel with no samples gives zero luma instead of a
  // division by zero.
  const float n = std::max(px[3], 1.0f);
  return luma(px[0] / n, px[1] / n, px[2] / n);
}

// Differences this small are noise in an empty frame, not a backdrop.
constexpr float kNoBackdrop = 1e-6f;

}  // namespace

void key_record(scene::GemScene& record, scene::Vec3 key) {
  record.back_lo = key;
  record.back_hi = key;
  record.bg_vertical = 1.0f;
  record.floor_on = false;
  record.grade_black = 0.0f;
  record.grade_grain = 0.0f;
  record.grade_glow = 0.0f;
}

image::Image compose_alpha(const image::Image& black_graded, std::span<const float> black_sums,
                           std::span<const float> white_sums, std::span<const float> backdrop_sums) {
  const uint32_t w = black_graded.width, h = black_graded.height;
  image::Image out = image::Image::blank(w, h, 4);
  const size_t pixels = size_t{w} * h;
  // Only pixels that all three sums cover are keyed; any pixel beyond them stays opaque.
  const size_t keyed = std::min({pixels, black_sums.size() / 4, white_sums.size() / 4, backdrop_sums.size() / 4});
  for (size_t p = 0; p < pixels; ++p) {
    float alpha = 1.0f;
    if (p < keyed) {
      const float b = mean_luma(black_sums, p);
      const float backdrop = mean_luma(backdrop_sums, p) - b;
      // For example, black luma 0.1, backdrop luma 0.9 and white luma 0.5 give backdrop 0.8, d =
      // 0.4 / 0.8 = 0.5 and alpha 0.5.
      if (backdrop > kNoBackdrop) alpha = 1.0f - num::clamp((mean_luma(white_sums, p) - b) / backdrop, 0.0f, 1.0f);
    }
    // The source may have 3 or more channels; only the first three are read.
    const uint8_t* src = &black_graded.bytes[p * black_graded.channels];
    uint8_t* dst = &out.bytes[p * 4];
    // Below about 1/255, dividing by alpha would blow up, so the colour bytes are left as blank
    // made them.
    if (alpha > 0.004f) {
      for (int c = 0; c < 3; ++c)
        dst[c] = num::saturate_cast<uint8_t>(std::min(src[c] / 255.0f / alpha, 1.0f) * 255.0f);
    }
    dst[3] = num::saturate_cast<uint8_t>(std::min(alpha * 255.0f, 255.0f));
  }
  return out;
}

}  // namespace morvane::offscreen
