// The tonemapper of every mesh-tracer picture: the read-back accumulator
// (per pixel the summed rgb radiance and the sample count) becomes an 8-bit
// RGB image through the scene's grade: exposure, white balance and
// saturation, an edge-aware denoise, light spill (bloom, glow, glare), lens
// effects, warm highlights, the filmic curve with its black point, gamma,
// film grain and sharpening. The viewport shows these same bytes.
#pragma once

#include <cstdint>
#include <span>

#include "output/image.h"
#include "scene/gem_scene.h"

namespace morvane::offscreen {

// The knobs the tonemapper reads, after the clay override.
struct Grade {
  float exposure = 0;
  scene::Vec3 wb;
  float sat = 0;
  float black = 0;
  float vignette = 0;
  float grain = 0;
  float warm = 0;
  float glare = 0;
  float ca = 0;
  float glow = 0;
  float denoise = 0;
  float sharpen = 0;
  float bloom = 0;
  uint32_t grain_seed = 0;
  bool operator==(const Grade&) const = default;
};

// The scene's grade; in clay mode a neutral one (exposure 1.6, white
// balance 1, saturation 1, every effect off) that keeps the scene's
// sharpen and grain seed.
Grade grade_of(const scene::GemScene& scene);

// `accumulation` holds 4 floats per pixel, rows from the top: r, g, b
// summed radiance and the sample count. Pixels the span does not reach
// count as empty (black). Returns width x height RGB bytes.
image::Image tonemap_gem(std::span<const float> accumulation, uint32_t width, uint32_t height,
                         const scene::GemScene& scene);

// The pieces, for the tests and the viewport.

// 0.2126 r + 0.7152 g + 0.0722 b.
float luma(float r, float g, float b);

// The fitted filmic curve, the black point and gamma 1/2.2 of one linear
// channel value; NaN and negative values give 0.
float tone_curve(float linear, float black);

// The grain hash of pixel (x, y) in an image `width` wide: one value per
// cell of max(width / 1500, 1) pixels square.
uint32_t grain_hash(uint32_t x, uint32_t y, uint32_t width, uint32_t seed);

// The grain noise in [-1, 1] drawn from a cell's hash with key k.
float grain_noise(uint32_t hash, uint32_t k);

// Unsharp masking of 8-bit pixels: differences from the 3 x 3 binomial blur
// of 1.5 or less stay as they are, larger ones are pushed out by `amount`
// (fully from 4 up). Every pixel reads the unsharpened image.
void sharpen(image::Image& img, float amount);

}  // namespace morvane::offscreen
