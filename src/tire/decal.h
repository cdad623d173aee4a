// The tyre's sidewall lettering: a 2048 x 320 RGBA8 decal whose alpha the
// rubber material reads as moulded ink. Drawn with a 5 x 7 pixel font on a
// 8192 x 1280 coverage canvas, then averaged down 4 x 4.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "output/image.h"

namespace morvane::tire {

inline constexpr uint32_t kDecalWidth = 2048;
inline constexpr uint32_t kDecalHeight = 320;
inline constexpr uint32_t kCanvasWidth = kDecalWidth * 4;
inline constexpr uint32_t kCanvasHeight = kDecalHeight * 4;

// Dark ink everywhere (0x28, 0x26, 0x24); alpha is the lettering coverage.
image::Image decal();

// The font: seven row bytes of a character, top row first, bit 0x10 the
// leftmost of five columns. Capitals, digits, space and . - / : are
// drawn; nothing for other characters (they still advance).
std::span<const uint8_t, 7> glyph(char32_t c);

// One line of text on a coverage canvas of kCanvasWidth x kCanvasHeight
// (row 0 first), centred at (u, v) (fractions of the canvas), with
// `advance` per character and `size` tall, both fractions of the canvas;
// font row 0 is drawn at the highest canvas row.
void draw_line(std::span<uint8_t> canvas, std::string_view text, float u, float v, float advance, float size);

}  // namespace morvane::tire
