// The concrete displacement map the slab's top is pressed with: the image
// "concrete-disp.png" carried inside the program, as 8-bit luminance, and
// its wrapped bilinear lookup.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "output/image.h"

namespace morvane::slab {

struct LumaMap {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> luma;  // rows from the top

  // Bilinear luminance in [0, 1] at (u, v) in tile units: the map repeats
  // every whole unit in both directions, so u = 1.9999 and u = -0.0001 both
  // fall in the last column.
  float sample(float u, float v) const;
};

// An RGBA image converted to 8-bit luminance (Rec. 709 weights; grey stays
// grey).
LumaMap luminance(const image::Image& rgba);

// The carried map decoded; an error text naming "concrete-disp.png" (it
// cannot fail with intact program data).
std::variant<LumaMap, std::string> concrete_map();

// The carried PNG file's bytes.
std::span<const unsigned char> concrete_map_png();

}  // namespace morvane::slab
