#include "output/tonemap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "output/blur.h"
#include "util/num.h"

namespace morvane::offscreen {
namespace {

// Interleaved linear RGB, rows from the top.
struct Working {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> rgb;

  std::size_t pixels() const { return std::size_t{width} * height; }
  float* at(uint32_t x, uint32_t y) { return rgb.data() + (std::size_t{y} * width + x) * 3; }
  const float* at(uint32_t x, uint32_t y) const { return rgb.data() + (std::size_t{y} * width + x) * 3; }
};

float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// Runs body(y0, y1) over bands of rows on the machine's cores. Every
// pixel's value depends only on the input, never on another band's output,
// so the image is the same whatever the split.
void for_rows(uint32_t height, std::size_t pixels, const std::function<void(uint32_t, uint32_t)>& body) {
  constexpr std::size_t kMinPixelsPerThread = 1 << 16;
  const std::size_t wanted = std::max<std::size_t>(1, pixels / kMinPixelsPerThread);
  const auto threads = static_cast<uint32_t>(
      std::min<std::size_t>({wanted, std::max(1u, std::thread::hardware_concurrency()), height, 16}));
  if (threads <= 1) {
    body(0, height);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  const uint32_t band = (height + threads - 1) / threads;
  for (uint32_t t = 1; t < threads; ++t) {
    const uint32_t y0 = std::min(height, t * band), y1 = std::min(height, y0 + band);
    pool.emplace_back(body, y0, y1);
  }
  body(0, std::min(height, band));
  for (std::thread& th : pool) th.join();
}

// Exposure, white balance and saturation of the averaged samples.
Working linear_pass(std::span<const float> accumulation, uint32_t width, uint32_t height, const Grade& g) {
  Working w{width, height, std::vector<float>(std::size_t{width} * height * 3, 0.0f)};
  const std::size_t filled = std::min(w.pixels(), accumulation.size() / 4);
  for (std::size_t i = 0; i < filled; ++i) {
    const float* a = accumulation.data() + i * 4;
    const float n = num::max(a[3], 1.0f);
    const float c[3] = {a[0] / n * g.wb.x, a[1] / n * g.wb.y, a[2] / n * g.wb.z};
    const float l = luma(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) w.rgb[i * 3 + k] = num::max(l + (c[k] - l) * g.sat, 0.0f) * g.exposure;
  }
  return w;
}

// One a-trous pass over rows y0 .. y1 - 1: each pixel the average of the
// 5 x 5 taps `step` pixels apart (edges clamped), weighed by the binomial
// kernel and by how close each tap's colour is to the centre's.
void atrous_rows(const Working& src, Working& dst, int64_t step, float k, uint32_t y0, uint32_t y1) {
  constexpr std::array<float, 5> kKernel{1.0f, 4.0f, 6.0f, 4.0f, 1.0f};
  const int64_t last_x = int64_t{src.width} - 1;
  const int64_t last_y = int64_t{src.height} - 1;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = 0; x < src.width; ++x) {
      const float* p = src.at(x, y);
      float sum[3] = {0.0f, 0.0f, 0.0f};
      float weights = 0.0f;
      for (int64_t j = -2; j <= 2; ++j) {
        const auto qy = static_cast<uint32_t>(std::clamp<int64_t>(y + j * step, 0, last_y));
        for (int64_t i = -2; i <= 2; ++i) {
          const auto qx = static_cast<uint32_t>(std::clamp<int64_t>(x + i * step, 0, last_x));
          const float* q = src.at(qx, qy);
          const float dr = q[0] - p[0], dg = q[1] - p[1], db = q[2] - p[2];
          const float dist2 = dr * dr + dg * dg + db * db;
          const float wt = kKernel[i + 2] * kKernel[j + 2] * std::exp(-k * dist2);
          for (int c = 0; c < 3; ++c) sum[c] += wt * q[c];
          weights += wt;
        }
      }
      const float norm = num::max(weights, 0.000001f);
      float* out = dst.at(x, y);
      for (int c = 0; c < 3; ++c) out[c] = sum[c] / norm;
    }
  }
}

// Edge-aware denoise: three a-trous passes with taps 1, 2 and 4 pixels
// apart, so edges survive while flat noise is averaged away. Each pass
// reads a copy of the previous result.
void denoise_pass(Working& w, float strength) {
  const float sigma = 0.055f / num::max(strength, 0.05f);
  const float k = 1.0f / (2.0f * sigma * sigma);
  for (int64_t step : {1, 2, 4}) {
    const Working src = w;
    for_rows(w.height, w.pixels(), [&](uint32_t y0, uint32_t y1) { atrous_rows(src, w, step, k, y0, y1); });
  }
}

// The part of each pixel's luma above a threshold: the light that spills.
std::vector<float> bright_mask(const Working& w, float threshold) {
  std::vector<float> m(w.pixels());
  for (std::size_t i = 0; i < m.size(); ++i) {
    const float* c = w.rgb.data() + i * 3;
    m[i] = num::max(luma(c[0], c[1], c[2]) - threshold, 0.0f);
  }
  return m;
}

std::vector<float> box_blur_times(std::vector<float> m, const Working& w, uint32_t radius, int times) {
  for (int i = 0; i < times; ++i) m = box_blur(m, w.width, w.height, radius);
  return m;
}

// Adds strength x spill, tinted per channel.
void add_spill(Working& w, const std::vector<float>& spill, float strength, std::array<float, 3> tint) {
  for (std::size_t i = 0; i < spill.size(); ++i) {
    const float t = strength * spill[i];
    for (int c = 0; c < 3; ++c) w.rgb[i * 3 + c] += tint[c] * t;
  }
}

// Bloom: a tight and a wide halo around values above 1.05, slightly warm.
void bloom_pass(Working& w, float bloom) {
  const std::vector<float> m = bright_mask(w, 1.05f);
  const std::vector<float> a = box_blur_times(m, w, std::max(w.width / 150, 2u), 2);
  const std::vector<float> b = box_blur_times(m, w, std::max(w.width / 45, 4u), 2);
  std::vector<float> mix(m.size());
  for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = 0.6f * a[i] + 0.4f * b[i];
  add_spill(w, mix, bloom, {1.0f, 0.97f, 0.9f});
}

// Glow: a soft, cool haze from everything above mid grey.
void glow_pass(Working& w, float glow) {
  const std::vector<float> g = box_blur_times(bright_mask(w, 0.35f), w, std::max(w.width / 55, 5u), 3);
  add_spill(w, g, glow, {0.95f, 0.97f, 1.0f});
}

// Glare: horizontal blue streaks from the hottest highlights.
void glare_pass(Working& w, float glare) {
  std::vector<float> s = bright_mask(w, 1.1f);
  const uint32_t radius = std::max(w.width / 7, 10u);
  for (int i = 0; i < 2; ++i) s = hblur(s, w.width, w.height, radius);
  add_spill(w, s, glare, {0.55f, 0.8f, 1.15f});
}

// One channel at a real position, blending the four neighbours of its
// floor; positions are clamped so the far neighbour stays inside.
float bilinear(const Working& w, int channel, float x, float y) {
  const float cx = num::clamp(x, 0.0f, static_cast<float>(w.width) - 1.001f);
  const float cy = num::clamp(y, 0.0f, static_cast<float>(w.height) - 1.001f);
  const float fx = std::floor(cx), fy = std::floor(cy);
  const auto x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
  const float tx = cx - fx, ty = cy - fy;
  const float top = w.at(x0, y0)[channel] * (1.0f - tx) + w.at(x0 + 1, y0)[channel] * tx;
  const float bottom = w.at(x0, y0 + 1)[channel] * (1.0f - tx) + w.at(x0 + 1, y0 + 1)[channel] * tx;
  return top * (1.0f - ty) + bottom * ty;
}

// Lateral chromatic aberration: red pushed outwards and blue inwards,
// growing with the square of the distance from the centre. An image one
// pixel wide or high has nothing to sample across and is left alone.
void aberrate(const Working& w, uint32_t x, uint32_t y, float ca, float c[3]) {
  if (w.width < 2 || w.height < 2) return;
  const float hw = static_cast<float>(w.width) / 2.0f, hh = static_cast<float>(w.height) / 2.0f;
  const float dx = static_cast<float>(x) - hw, dy = static_cast<float>(y) - hh;
  const float r = num::max(std::sqrt(dx * dx + dy * dy), 1.0f);
  const float big_r = std::sqrt(hw * hw + hh * hh);
  const float k = ca * ((r / big_r) * (r / big_r));
  const float ox = k * dx / r, oy = k * dy / r;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  c[0] = bilinear(w, 0, fx + ox, fy + oy);
  c[2] = bilinear(w, 2, fx - ox, fy - oy);
}

float vignette_gain(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float vignette) {
  const float u = 2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f;
  const float v = 2.0f * static_cast<float>(y) / static_cast<float>(height) - 1.0f;
  // 0.84999996 is the single-precision value just below 0.85.
  const float d = num::clamp((std::sqrt((u * u + v * v) / 2.0f) - 0.3f) / 0.84999996f, 0.0f, 1.0f);
  return 1.0f - vignette * smoothstep(d);
}

// Highlights lean warm: red up, blue down, above a luma of 0.55.
void warm_highlights(float c[3], float warm) {
  const float h = num::clamp((luma(c[0], c[1], c[2]) - 0.55f) / 0.95f, 0.0f, 1.0f);
  const float s = warm * smoothstep(h);
  c[0] *= 1.0f + 0.035f * s;
  c[2] *= 1.0f - 0.045f * s;
}

// Film grain on the encoded values: strongest in the mid tones, shared by
// the channels with a little colour of its own per channel.
void add_grain(float e[3], uint32_t x, uint32_t y, uint32_t width, const Grade& g) {
  const uint32_t h = grain_hash(x, y, width, g.grain_seed);
  const float l = num::max(luma(e[0], e[1], e[2]), 0.0f);
  const float a = ((1.0f - std::fabs(2.0f * num::min(l, 1.0f) - 1.0f)) * 0.6f + 0.4f) * g.grain / 255.0f;
  const float shared = grain_noise(h, 0);
  e[0] += a * (0.5f * grain_noise(h, 0x1993) + shared);
  e[1] += a * (0.5f * grain_noise(h, 0x3326) + shared);
  e[2] += a * (0.5f * grain_noise(h, 0x4CB9) + shared);
}

// Truncation, not rounding: 1.0 is the only value that reaches 255.
uint8_t quantise(float e) { return static_cast<uint8_t>(std::floor(num::min(num::max(e, 0.0f), 1.0f) * 255.0f)); }

// Lens, warmth, tone curve, grain and quantising of rows y0 .. y1 - 1.
void encode_rows(const Working& w, const Grade& g, image::Image& img, uint32_t y0, uint32_t y1) {
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = 0; x < w.width; ++x) {
      const float* p = w.at(x, y);
      float c[3] = {p[0], p[1], p[2]};
      if (g.ca > 0.0f) aberrate(w, x, y, g.ca, c);
      if (g.vignette > 0.0f) {
        const float gain = vignette_gain(x, y, w.width, w.height, g.vignette);
        for (float& v : c) v *= gain;
      }
      if (g.warm > 0.0f) warm_highlights(c, g.warm);
      float e[3];
      for (int k = 0; k < 3; ++k) e[k] = tone_curve(c[k], g.black);
      if (g.grain > 0.0f) add_grain(e, x, y, w.width, g);
      uint8_t* out = img.bytes.data() + img.at(x, y);
      for (int k = 0; k < 3; ++k) out[k] = quantise(e[k]);
    }
  }
}

image::Image encode(const Working& w, const Grade& g) {
  image::Image img = image::Image::blank(w.width, w.height, 3);
  for_rows(w.height, w.pixels(), [&](uint32_t y0, uint32_t y1) { encode_rows(w, g, img, y0, y1); });
  return img;
}

uint32_t xorshift(uint32_t v) {
  v ^= v << 13;
  v ^= v >> 17;
  v ^= v << 5;
  return v;
}

}  // namespace

Grade grade_of(const scene::GemScene& s) {
  if (s.shade_clay) {
    Grade g;
    g.exposure = 1.6f;
    g.wb = {1.0f, 1.0f, 1.0f};
    g.sat = 1.0f;
    g.sharpen = s.grade_sharpen;
    g.grain_seed = s.grain_seed;
    return g;
  }
  return {s.exposure,   s.grade_wb,   s.grade_sat,   s.grade_black,  s.grade_vignette,
          s.grade_grain, s.grade_warm, s.grade_glare, s.grade_ca,     s.grade_glow,
          s.grade_denoise, s.grade_sharpen, s.render.bloom, s.grain_seed};
}

float luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

float tone_curve(float linear, float black) {
  const float x = num::max(linear, 0.0f);
  const float t = num::min(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 1.0f);
  const float u = num::max((t - black) / (1.0f - black), 0.0f);
  return std::pow(u, 0.45454544f);
}

uint32_t grain_hash(uint32_t x, uint32_t y, uint32_t width, uint32_t seed) {
  // Cells grow with the width so the grain looks the same at every size.
  const float cell = num::max(static_cast<float>(width) / 1500.0f, 1.0f);
  const auto cx = static_cast<uint32_t>(std::floor(static_cast<float>(x) / cell));
  const auto cy = static_cast<uint32_t>(std::floor(static_cast<float>(y) / cell));
  const uint32_t h = (cy * 9277u) ^ (seed * 26699u);
  return (cx * 1973u) ^ h;
}

float grain_noise(uint32_t hash, uint32_t k) {
  return static_cast<float>(xorshift(hash ^ k) & 0xFFFFu) / 65535.0f * 2.0f - 1.0f;
}

void sharpen(image::Image& img, float amount) {
  const image::Image src = img;
  const int64_t last_x = int64_t{img.width} - 1, last_y = int64_t{img.height} - 1;
  constexpr int kWeights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  for (uint32_t y = 0; y < img.height; ++y) {
    for (uint32_t x = 0; x < img.width; ++x) {
      for (uint32_t ch = 0; ch < img.channels; ++ch) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j) {
          const auto qy = static_cast<uint32_t>(std::clamp<int64_t>(y + j, 0, last_y));
          for (int i = -1; i <= 1; ++i) {
            const auto qx = static_cast<uint32_t>(std::clamp<int64_t>(x + i, 0, last_x));
            sum += kWeights[j + 1][i + 1] * src.bytes[src.at(qx, qy) + ch];
          }
        }
        const float c = src.bytes[src.at(x, y) + ch];
        const float d = c - static_cast<float>(sum) / 16.0f;
        const float t = num::clamp((std::fabs(d) - 1.5f) / 2.5f, 0.0f, 1.0f);
        const float out = num::clamp(c + d * amount * smoothstep(t), 0.0f, 255.0f);
        img.bytes[img.at(x, y) + ch] = static_cast<uint8_t>(out);
      }
    }
  }
}

image::Image tonemap_gem(std::span<const float> accumulation, uint32_t width, uint32_t height,
                         const scene::GemScene& scene) {
  if (width == 0 || height == 0) return image::Image::blank(width, height, 3);
  const Grade g = grade_of(scene);
  Working w = linear_pass(accumulation, width, height, g);
  if (g.denoise > 0.0f) denoise_pass(w, g.denoise);
  if (g.bloom > 0.0f) bloom_pass(w, g.bloom);
  if (g.glow > 0.0f) glow_pass(w, g.glow);
  if (g.glare > 0.0f) glare_pass(w, g.glare);
  image::Image img = encode(w, g);
  if (g.sharpen > 0.0f) sharpen(img, g.sharpen);
  return img;
}

}  // namespace morvane::offscreen
