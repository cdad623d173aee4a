#include "slab/concrete_map.h"

#include <cmath>

#include "output/png.h"
#include "util/num.h"

namespace morvane::embedded {
std::span<const unsigned char> concrete_disp();
}

namespace morvane::slab {
namespace {

float frac(float t) { return t - std::floor(t); }

// The integer part of a map coordinate in [0, size]; a coordinate that is
// not finite (a knob beyond the f32 range) reads column 0.
uint32_t wrap(float c, uint32_t size) { return num::saturate_cast<uint32_t>(c) % size; }

}  // namespace

float LumaMap::sample(float u, float v) const {
  if (width == 0 || height == 0) return 0.0f;
  const float cx = frac(u) * static_cast<float>(width);
  const float cy = frac(v) * static_cast<float>(height);
  // frac of a tiny negative number rounds to 1.0, which wraps to column 0.
  const uint32_t c0 = wrap(cx, width), c1 = (c0 + 1) % width;
  const uint32_t r0 = wrap(cy, height), r1 = (r0 + 1) % height;
  const float fx = frac(cx), fy = frac(cy);
  auto at = [&](uint32_t c, uint32_t r) { return static_cast<float>(luma[std::size_t{r} * width + c]) / 255.0f; };
  return (1.0f - fy) * ((1.0f - fx) * at(c0, r0) + fx * at(c1, r0)) + fy * ((1.0f - fx) * at(c0, r1) + fx * at(c1, r1));
}

LumaMap luminance(const image::Image& rgba) {
  LumaMap m{rgba.width, rgba.height, std::vector<uint8_t>(std::size_t{rgba.width} * rgba.height)};
  for (std::size_t i = 0; i < m.luma.size(); ++i) {
    const uint8_t* p = &rgba.bytes[i * rgba.channels];
    const uint32_t weighted = 2126u * p[0] + 7152u * p[1] + 722u * p[2];
    m.luma[i] = static_cast<uint8_t>((weighted + 5000u) / 10000u);
  }
  return m;
}

std::span<const unsigned char> concrete_map_png() { return embedded::concrete_disp(); }

std::variant<LumaMap, std::string> concrete_map() {
  auto decoded = png::decode_rgba8(concrete_map_png());
  if (auto* err = std::get_if<std::string>(&decoded)) return "concrete-disp.png: " + *err;
  const image::Image& img = std::get<image::Image>(decoded);
  if (img.width == 0 || img.height == 0) return std::string("concrete-disp.png: the image is empty");
  return luminance(img);
}

}  // namespace morvane::slab
