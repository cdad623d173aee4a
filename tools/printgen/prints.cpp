#include "prints.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "glyphs.h"

namespace morvane::printgen {
namespace {

struct Rgb {
  float r, g, b;
};

// Straight-alpha "over": paints colour c with coverage a onto pixel (x, y).
void paint(image::Image& img, int x, int y, Rgb c, float a) {
  if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height) || a <= 0.0f) return;
  uint8_t* p = &img.bytes[img.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y))];
  const float da = p[3] / 255.0f;
  const float oa = a + da * (1.0f - a);
  auto mix = [&](uint8_t d, float s) {
    const float v = (s * a + (d / 255.0f) * da * (1.0f - a)) / oa;
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  p[0] = mix(p[0], c.r);
  p[1] = mix(p[1], c.g);
  p[2] = mix(p[2], c.b);
  p[3] = static_cast<uint8_t>(std::lround(std::clamp(oa, 0.0f, 1.0f) * 255.0f));
}

// Lettering in the 5 x 7 alphabet, each dot `scale` pixels, one dot of
// spacing between glyphs; (x, y) is the top-left corner.
void letter(image::Image& img, std::string_view text, int x, int y, int scale, Rgb c, float a) {
  for (char ch : text) {
    const Glyph gl = glyph(ch);
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if ((gl[static_cast<size_t>(r)] >> (4 - col)) & 1)
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) paint(img, x + col * scale + dx, y + r * scale + dy, c, a);
    x += 6 * scale;
  }
}

int text_width(std::string_view text, int scale) { return static_cast<int>(text.size()) * 6 * scale - scale; }

// Coverage of a rounded rectangle at the pixel centre, softened over one
// pixel so the edges do not step.
float rounded_cover(float px, float py, float x0, float y0, float x1, float y1, float radius) {
  const float cx = std::clamp(px, x0 + radius, x1 - radius), cy = std::clamp(py, y0 + radius, y1 - radius);
  const float d = std::hypot(px - cx, py - cy) - radius;
  return std::clamp(0.5f - d, 0.0f, 1.0f);
}

void rounded_rect(image::Image& img, float x0, float y0, float x1, float y1, float radius, Rgb c, float a) {
  for (int y = static_cast<int>(std::floor(y0)); y <= static_cast<int>(std::ceil(y1)); ++y)
    for (int x = static_cast<int>(std::floor(x0)); x <= static_cast<int>(std::ceil(x1)); ++x)
      paint(img, x, y, c, a * rounded_cover(x + 0.5f, y + 0.5f, x0, y0, x1, y1, radius));
}

Rgb lerp(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

struct CardText {
  Rgb accent;
  std::string_view title;
  std::string_view line1;
  std::string_view line2;
};

constexpr std::array<CardText, kAtlasRows> kCards{{
    {{0.30f, 0.85f, 0.55f}, "BUILD PASSED", "MAIN - 412 TESTS GREEN", "2 MIN AGO"},
    {{0.35f, 0.65f, 1.00f}, "NEW MESSAGE", "THE RENDER IS READY", "JUST NOW"},
    {{1.00f, 0.72f, 0.25f}, "DEPLOY DONE", "STUDIO 4 IS LIVE", "5 MIN AGO"},
    {{0.95f, 0.40f, 0.55f}, "REVIEW ASKED", "FRAMES 1 TO 360", "12 MIN AGO"},
    {{0.65f, 0.50f, 1.00f}, "TIDE SYNCED", "6 CARDS ON THE BELT", "1 HOUR AGO"},
    {{0.40f, 0.90f, 0.95f}, "RENDER DONE", "800 SAMPLES - 1600X900", "TODAY"},
}};

void card_row(image::Image& img, uint32_t k, uint32_t row_height) {
  const CardText& card = kCards[k];
  const float w = static_cast<float>(img.width), h = static_cast<float>(row_height);
  const float top = static_cast<float>(k) * h;
  const float margin = std::max(2.0f, 0.03f * h);
  // The dark panel under the glass.
  rounded_rect(img, margin, top + margin, w - margin, top + h - margin, 0.12f * h, {0.05f, 0.07f, 0.12f}, 0.82f);
  // The icon tile where the raised glass tile sits (a tenth of the width
  // in, a quarter of the depth down).
  const float ix = 0.105f * w, iy = top + 0.228f * h, half = 0.07f * w;
  rounded_rect(img, ix - half, iy - half, ix + half, iy + half, 0.3f * half, card.accent, 1.0f);
  const int dot = std::max(1, static_cast<int>(h / 60.0f));
  letter(img, "!", static_cast<int>(ix) - text_width("!", dot) / 2, static_cast<int>(iy) - 7 * dot / 2, dot,
         {0.05f, 0.07f, 0.12f}, 1.0f);
  // Title and two lines of body text.
  const int tx = static_cast<int>(0.22f * w);
  letter(img, card.title, tx, static_cast<int>(top + 0.17f * h), std::max(1, static_cast<int>(h / 45.0f)),
         {0.96f, 0.97f, 1.0f}, 1.0f);
  letter(img, card.line1, tx, static_cast<int>(top + 0.47f * h), dot, lerp(card.accent, {1, 1, 1}, 0.5f), 0.95f);
  letter(img, card.line2, tx, static_cast<int>(top + 0.68f * h), dot, {0.6f, 0.64f, 0.72f}, 0.9f);
  // A thin accent rule along the bottom of the panel.
  rounded_rect(img, 0.22f * w, top + 0.84f * h, 0.9f * w, top + 0.84f * h + std::max(1.0f, 0.02f * h), 1.0f,
               card.accent, 0.8f);
}

}  // namespace

image::Image can_label(uint32_t width, uint32_t height) {
  image::Image img = image::Image::blank(width, height, 4);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float margin = std::max(1.0f, 0.035f * h);
  const Rgb deep{0.02f, 0.20f, 0.26f}, sea{0.05f, 0.48f, 0.52f}, foam{0.93f, 0.95f, 0.90f};
  constexpr float kTau = 6.2831853f;
  for (uint32_t y = 0; y < height; ++y) {
    const float fy = (static_cast<float>(y) + 0.5f) / h;
    if (static_cast<float>(y) < margin || static_cast<float>(y) >= h - margin) continue;
    for (uint32_t x = 0; x < width; ++x) {
      const float fx = (static_cast<float>(x) + 0.5f) / w;
      // Waves whose periods divide the width, so the seam closes.
      const float wave = 0.62f + 0.05f * std::sin(kTau * 3.0f * fx) + 0.025f * std::sin(kTau * 7.0f * fx + 1.3f);
      Rgb c = lerp(deep, sea, std::clamp(fy * 1.4f - 0.1f, 0.0f, 1.0f));
      if (fy > wave) c = lerp(sea, deep, std::clamp((fy - wave) * 3.0f, 0.0f, 1.0f));
      if (std::fabs(fy - wave) < 0.012f) c = foam;
      paint(img, static_cast<int>(x), static_cast<int>(y), c, 1.0f);
    }
  }
  // The brand, twice round the can so one side always faces the camera.
  // Sized so that each half of the wrap holds its lettering with room.
  const int big = std::max(1, static_cast<int>(std::min(h / 22.0f, w / 110.0f)));
  const int small = std::max(1, big / 2);
  for (float centre : {0.25f, 0.75f}) {
    const int cx = static_cast<int>(centre * w);
    letter(img, "MORVANE", cx - text_width("MORVANE", big) / 2, static_cast<int>(0.24f * h), big, foam, 1.0f);
    letter(img, "SPARKLING WATER", cx - text_width("SPARKLING WATER", small) / 2, static_cast<int>(0.45f * h),
           small, {0.98f, 0.80f, 0.40f}, 1.0f);
    letter(img, "330 ML", cx - text_width("330 ML", small) / 2, static_cast<int>(0.80f * h), small, foam, 1.0f);
  }
  return img;
}

image::Image card_atlas(uint32_t width, uint32_t row_height) {
  image::Image img = image::Image::blank(width, row_height * kAtlasRows, 4);
  for (uint32_t k = 0; k < kAtlasRows; ++k) card_row(img, k, row_height);
  return img;
}

}  // namespace morvane::printgen
