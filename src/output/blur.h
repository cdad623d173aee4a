// The two blur primitives behind the tonemapper's light spill: a separable
// box filter and its horizontal half. Both keep a running sum per row or
// column, so a pass costs the same whatever the radius.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace morvane::offscreen {

// A (2r + 1)-tap box filter along each row, then along each column, with
// edge samples repeated. `values` holds width x height floats, rows first;
// returns a new buffer of the same size (empty input, empty output).
std::vector<float> box_blur(std::span<const float> values, uint32_t width, uint32_t height, uint32_t radius);

// The row pass of box_blur alone: horizontal streaks.
std::vector<float> hblur(std::span<const float> values, uint32_t width, uint32_t height, uint32_t radius);

}  // namespace morvane::offscreen
