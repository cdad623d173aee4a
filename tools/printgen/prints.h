// The printed images carried inside the program: the can's wrap-around
// label and the six-row atlas of notification card prints. Pure functions
// of their sizes; the build runs printgen to write them as PNG.
#pragma once

#include <cstdint>

#include "output/image.h"

namespace morvane::printgen {

// The can label, RGBA: a teal wave wrap with the brand lettering, opaque
// between thin transparent margins at the top and bottom (bare metal shows
// there). Left edge = the seam.
image::Image can_label(uint32_t width, uint32_t height);

// Card prints, RGBA: six rows of `row_height` pixels, row k the face of
// card k (an icon tile, a title and two lines of body text on a dark glass
// panel). Outside each panel the print is transparent, so the bottom pixel
// row is empty.
image::Image card_atlas(uint32_t width, uint32_t row_height);

inline constexpr uint32_t kLabelWidth = 1024;
inline constexpr uint32_t kLabelHeight = 416;
inline constexpr uint32_t kAtlasWidth = 512;
inline constexpr uint32_t kAtlasRowHeight = 180;
inline constexpr uint32_t kAtlasRows = 6;

}  // namespace morvane::printgen
