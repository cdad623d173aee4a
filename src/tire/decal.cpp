/*
 * Renders the sidewall lettering. Each entry of kLines is split into characters, and each
 * character's 5 x 7 glyph is stamped as blocks of 1 onto a byte coverage canvas four times the
 * decal's size. decal then averages every 4 x 4 block into one alpha value over a constant ink
 * colour. Lines are drawn in table order, and pixels where blocks overlap simply stay 1.
 */
#include "tire/decal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "util/num.h"

namespace morvane::tire {
namespace {

using Rows = std::array<uint8_t, 7>;

struct Glyph {
  char c;
  Rows rows;
};

// A classic 5 x 7 face: capitals, digits and the few marks an address needs.
constexpr std::array<Glyph, 41> kFont{{
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
}};

constexpr Rows kBlank{};

// The characters of a UTF-8 text (continuation bytes are not characters).
std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    if ((byte & 0xC0) == 0x80) continue;
    // Anything beyond ASCII has no glyph: its lead byte stands for it.
    out.push_back(byte < 0x80 ? char32_t(byte) : char32_t(0xFFFD));
  }
  return out;
}

// One entry of the line table: its text, centre u and v, per-character advance and height, the
// last four as fractions of the canvas.
struct Line {
  std::string_view text;
  float u, v, advance, size;
};

// Two copies half a turn apart on the sidewall.
constexpr std::array<Line, 6> kLines{{
    {"MORVANE", 0.3f, 0.72f, 0.044f, 0.34f},
    {"SPECTRAL ENGINE", 0.3f, 0.46f, 0.02f, 0.18f},
    {"MORVANE.DEV", 0.3f, 0.27f, 0.015f, 0.13f},
    {"MORVANE", 0.7f, 0.72f, 0.044f, 0.34f},
    {"SPECTRAL ENGINE", 0.7f, 0.46f, 0.02f, 0.18f},
    {"MORVANE.DEV", 0.7f, 0.27f, 0.015f, 0.13f},
}};

}  // namespace

// A linear search of kFont. Any character it lacks, U+FFFD included, gets kBlank, so it draws
// nothing but still advances.
std::span<const uint8_t, 7> glyph(char32_t c) {
  for (const Glyph& g : kFont)
    if (char32_t(static_cast<unsigned char>(g.c)) == c) return g.rows;
  return kBlank;
}

void draw_line(std::span<uint8_t> canvas, std::string_view text, float u, float v, float advance, float size) {
  constexpr float W = kCanvasWidth;
  constexpr float H = kCanvasHeight;
  const std::vector<char32_t> chars = characters(text);
  const float n = static_cast<float>(chars.size());
  // g is canvas rows per font row and o canvas columns per font column, both at least 1. The glyph
  // takes 62 percent of its advance and the rest is spacing. For advance 0.044 and size 0.34, g is
  // about 62.2 rows and o about 44.7 columns.
  const float g = num::max(size / 7.0f * H, 1.0f);
  const int64_t rows_per = num::saturate_cast<int64_t>(g);
  const float o = num::max(advance * 0.62f / 5.0f * W, 1.0f);
  const int64_t cols_per = num::saturate_cast<int64_t>(o);
  if (rows_per == 0 || cols_per == 0) return;
  // x0 is the left edge of the first cell, so the n cells centre on u. top is the canvas row of
  // the text's upper edge, and font row i is drawn g * i rows below it.
  const float x0 = u - advance * n / 2.0f;
  const float top = (v + size / 2.0f) * H;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const std::span<const uint8_t, 7> rows = glyph(chars[k]);
    const float cell_x = (x0 + advance * static_cast<float>(k)) * W;
    for (int i = 0; i < 7; ++i) {
      const int64_t y = num::saturate_cast<int64_t>(top - g * static_cast<float>(i));
      for (int c = 0; c < 5; ++c) {
        if (!(rows[i] & (0x10 >> c))) continue;
        // Each set bit stamps a block rows_per high and cols_per wide, running from row y downward
        // and from column x rightward.
        const int64_t x = num::saturate_cast<int64_t>(cell_x + static_cast<float>(c) * o);
        // Clip the covered block to the canvas before walking it.
        if (x >= int64_t{kCanvasWidth} || y < 0) continue;
        int64_t x_end = 0;
        if (__builtin_add_overflow(x, cols_per, &x_end)) x_end = INT64_MAX;
        // When the block reaches below row 0, y_end becomes -1 and the walk stops at row 0. Rows
        // above the canvas are skipped by starting at its top row, and columns left of 0 by
        // starting at column 0.
        const int64_t y_end = rows_per > y ? -1 : y - rows_per;  // rows y down to y_end + 1
        for (int64_t py = std::min<int64_t>(y, kCanvasHeight - 1); py > y_end; --py)
          for (int64_t px = std::max<int64_t>(x, 0); px < x_end && px < int64_t{kCanvasWidth}; ++px)
            canvas[static_cast<std::size_t>(py) * kCanvasWidth + static_cast<std::size_t>(px)] = 1;
      }
    }
  }
}

image::Image decal() {
  // One byte per canvas pixel, set to 1 wherever any glyph block covers it.
  std::vector<uint8_t> canvas(std::size_t{kCanvasWidth} * kCanvasHeight, 0);
  for (const Line& line : kLines) draw_line(canvas, line.text, line.u, line.v, line.advance, line.size);

  image::Image out = image::Image::blank(kDecalWidth, kDecalHeight, 4);
  for (uint32_t y = 0; y < kDecalHeight; ++y) {
    for (uint32_t x = 0; x < kDecalWidth; ++x) {
      uint32_t covered = 0;
      // Canvas rows 4y to 4y + 3 and columns 4x to 4x + 3 feed output pixel (x, y). Each byte is 0
      // or 1, so covered runs from 0 to 16.
      for (uint32_t dy = 0; dy < 4; ++dy) {
        const uint8_t* row = canvas.data() + std::size_t{4 * y + dy} * kCanvasWidth + 4 * x;
        covered += row[0] + row[1] + row[2] + row[3];
      }
      // mean is the covered fraction: 4 of 16 gives 0.25, or 63.75 before rounding to an alpha of
      // about 64, and full coverage gives 255.
      const float mean = static_cast<float>(covered) / 16.0f;
      const std::size_t at = out.at(x, y);
      out.bytes[at + 0] = 0x28;
      out.bytes[at + 1] = 0x26;
      out.bytes[at + 2] = 0x24;
      out.bytes[at + 3] = static_cast<uint8_t>(std::min(num::round_cast<int>(mean * 255.0f), 255));
    }
  }
  return out;
}

}  // namespace morvane::tire
