// The burst's grade: the fixed-point film, read back as floats, becomes an
// 8-bit RGB picture through exposure, two box blooms, saturation, highlight
// compression, split toning, the filmic curve and an ordered dither.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "output/image.h"

namespace morvane::burst {

// The separable (2r + 1)-tap box filter with edge samples repeated, rows
// then columns: the same filter as the still tonemapper's blooms.
std::vector<float> box_blur(std::span<const float> plane, uint32_t width, uint32_t height, uint32_t radius);

// The dither of pixel (x, y), in [-1.6/255, 1.6/255]; the same for all
// three channels.
float dither(uint32_t x, uint32_t y);

// The tone curve of one graded channel, before the dither: the ACES fit
// capped at 1, a lifted black, an S-curve blend and gamma 1/2.2.
float tone(float x);

// `film` holds width x height x 3 floats (r, g, b per pixel, rows from the
// top). Pixels the span does not reach count as black. Returns width x
// height RGB bytes.
image::Image grade(std::span<const float> film, uint32_t width, uint32_t height);

}  // namespace morvane::burst
