// The status bar stamped into the bottom of every traced image the
// viewport shows or saves: the bottom rows darkened, the playback state and
// a key reminder in a built-in 5 x 7 pixel font. Works on the tonemapper's
// 8-bit RGB bytes, so a snapshot shows exactly what the window showed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace morvane::viewer_hud {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

inline constexpr Rgb kAccent{205, 240, 250};
inline constexpr Rgb kText{235, 233, 227};
inline constexpr Rgb kDim{150, 165, 170};

// An RGB image, 3 bytes per pixel, rows top to bottom, tightly packed.
// Drawing never touches a byte outside `bytes`, whatever width and height
// claim.
struct Canvas {
  std::span<uint8_t> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The 7 rows of 5 columns ('#' lit) of a character, or nothing for one the
// font does not carry (drawn blank). Lower-case letters use the upper-case
// bitmaps.
const std::array<std::string_view, 7>* glyph(char32_t c);

// Draws `text` (UTF-8) from (x, y) with blocks of scale x scale pixels;
// returns the x after it. A space advances 4 x scale, any other character
// 6 x scale. Pixels outside the image are skipped.
int32_t text(Canvas img, int32_t x, int32_t y, std::string_view text, int32_t scale, Rgb colour);

// Darkens the bar and writes its two lines. `t` is the animation time in
// [0, 1).
void stamp(Canvas img, bool playing, bool clay, float t);

// The bar's height and text scale for an image this wide.
uint32_t bar_rows(uint32_t width);
int32_t bar_scale(uint32_t width);

}  // namespace morvane::viewer_hud
