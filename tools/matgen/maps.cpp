#include "maps.h"

#include <cmath>

#include "noise.h"

namespace morvane::matgen {
namespace {

struct Rgb {
  float r, g, b;
};

Rgb operator*(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Rgb operator+(Rgb c, float s) { return {c.r + s, c.g + s, c.b + s}; }
Rgb mix(Rgb a, Rgb b, float t) { return {matgen::mix(a.r, b.r, t), matgen::mix(a.g, b.g, t), matgen::mix(a.b, b.b, t)}; }

uint8_t byte(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)); }

Map make(const char* name, uint32_t size, uint32_t channels) {
  return Map{name, size, channels, std::vector<uint8_t>(size_t{size} * size * channels)};
}

void put(Map& m, uint32_t x, uint32_t y, Rgb c) {
  uint8_t* p = &m.pixels[(size_t{y} * m.size + x) * m.channels];
  p[0] = byte(c.r);
  p[1] = byte(c.g);
  p[2] = byte(c.b);
  if (m.channels == 4) p[3] = 255;
}

void put(Map& m, uint32_t x, uint32_t y, float grey) { m.pixels[size_t{y} * m.size + x] = byte(grey); }

// A pixel of a window: its place in the plane, its texture coordinate
// (pixel centres; the tile spans [0, 1)) and its lattice position within
// the tile for per-pixel hashes.
struct Pixel {
  float u, v;
  int32_t tx, ty;
};

Pixel pixel(const Window& w, uint32_t x, uint32_t y) {
  uint64_t px = uint64_t{w.x0} + x, py = uint64_t{w.y0} + y;
  float n = static_cast<float>(w.size);
  return Pixel{(static_cast<float>(px) + 0.5f) / n, (static_cast<float>(py) + 0.5f) / n,
               static_cast<int32_t>(px % w.size), static_cast<int32_t>(py % w.size)};
}

// Tangent-space normals of a height field given in pixel units, with
// wrapped differences so the normal map tiles like its height. `strength`
// scales the slopes; +x to the right, +y down the image, +z out.
Map normal_map(const char* name, uint32_t size, const std::vector<float>& height, float strength) {
  Map m = make(name, size, 3);
  auto h = [&](uint32_t x, uint32_t y) { return height[size_t{y % size} * size + x % size]; };
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      float dx = (h(x + 1, y) - h(x + size - 1, y)) * 0.5f * strength;
      float dy = (h(x, y + 1) - h(x, y + size - 1)) * 0.5f * strength;
      float len = std::sqrt(dx * dx + dy * dy + 1.0f);
      put(m, x, y, Rgb{-dx / len * 0.5f + 0.5f, -dy / len * 0.5f + 0.5f, 1.0f / len * 0.5f + 0.5f});
    }
  return m;
}

// Soft disc of radius r around a cell's feature point: 1 inside, 0 out.
float disc(const Cell& c, float r) { return smoothstep(r, r * 0.6f, c.f1); }

}  // namespace

// Poured concrete: warm grey with cloudy mottling and faint stains, fine
// sand grain, exposed aggregate a little lighter or darker than the paste,
// and dark air pores. Pores are rougher, aggregate smoother.
std::vector<Map> concrete(const Window& w) {
  const uint32_t n = w.size;
  Map alb = make("cc-albedo", n, 4), rough = make("cc-rough", n, 1);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const Pixel px = pixel(w, x, y);
      const float u = px.u, v = px.v;
      float cloud = fbm(u, v, 3, 3, 7, 0.6f, 11);
      float patch = fbm(u, v, 16, 16, 3, 0.5f, 19);
      float stain = smoothstep(0.25f, 0.75f, fbm(u, v, 2, 2, 5, 0.55f, 12));
      float sand = fbm(u, v, 128, 128, 2, 0.6f, 13);
      float speck = unit(hash(px.tx, px.ty, 14)) - 0.5f;
      float warmth = fbm(u, v, 4, 4, 3, 0.5f, 18);

      // Aggregate: irregular grains (a warped cell pattern) just under the
      // surface, a shade off the paste.
      float wu = u + 0.006f * fbm(u, v, 32, 32, 2, 0.5f, 20);
      float wv = v + 0.006f * fbm(u, v, 32, 32, 2, 0.5f, 21);
      Cell agg = worley(wu, wv, 48, 15);
      auto agg_rand = [&](int k) { return unit(hash(static_cast<int32_t>(agg.id), k, 15)); };
      float agg_on = agg_rand(1) < 0.35f ? 0.55f * disc(agg, 0.2f + 0.2f * agg_rand(2)) : 0.0f;
      float agg_shade = (agg_rand(3) - 0.6f) * 0.14f;

      // Air pores: small dark pits with a faintly lighter lip.
      Cell pore = worley(u, v, 84, 16);
      float pore_r = 0.05f + 0.14f * unit(hash(static_cast<int32_t>(pore.id), 1, 16));
      bool is_pore = unit(hash(static_cast<int32_t>(pore.id), 2, 16)) < 0.16f;
      float pore_on = is_pore ? disc(pore, pore_r) : 0.0f;
      float lip = is_pore ? smoothstep(pore_r * 1.8f, pore_r, pore.f1) - pore_on : 0.0f;

      float g = 0.55f + 0.085f * cloud + 0.03f * patch - 0.07f * stain + 0.03f * sand + 0.035f * speck;
      g += agg_shade * agg_on + 0.03f * lip;
      g = matgen::mix(g, g * 0.45f, pore_on);
      Rgb warm{1.0f, 0.975f, 0.935f}, neutral{0.99f, 0.99f, 0.98f};
      put(alb, x, y, mix(neutral, warm, 0.5f + 0.5f * warmth) * g);

      float r = 0.8f + 0.05f * cloud - 0.06f * stain + 0.05f * sand + 0.03f * speck;
      r -= 0.12f * agg_on;
      r = matgen::mix(r, 0.97f, pore_on);
      put(rough, x, y, r);
    }
  return {std::move(alb), std::move(rough)};
}

// Pink granite: interlocking crystal grains (a warped cell pattern) of
// four minerals, black mica, grey glassy quartz, pink and white feldspar,
// in clusters, with larger pink feldspar crystals scattered through.
// Boundaries between different minerals are dark hairline grooves; mica
// and quartz are the shiny grains.
namespace {

enum Mineral { kMica, kQuartz, kPink, kWhite };

// A grain's mineral: mostly a function of the grain's hash, with the odds
// drifting across the stone so minerals cluster.
Mineral mineral(uint32_t cell, float mica_bias) {
  float m = unit(hash(static_cast<int32_t>(cell), 0, 24));
  if (m < 0.13f + mica_bias) return kMica;
  if (m < 0.42f) return kQuartz;
  if (m < 0.82f) return kPink;
  return kWhite;
}

}  // namespace

std::vector<Map> granite(const Window& w) {
  const uint32_t n = w.size;
  Map alb = make("rock-alb", n, 3), rough = make("rock-rgh", n, 1);
  std::vector<float> height(size_t{n} * n);
  const Rgb colour[4] = {{0.08f, 0.075f, 0.08f}, {0.60f, 0.60f, 0.62f}, {0.74f, 0.60f, 0.55f}, {0.86f, 0.83f, 0.79f}};
  const float shine[4] = {0.36f, 0.42f, 0.68f, 0.74f};
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const Pixel px = pixel(w, x, y);
      const float u = px.u, v = px.v;
      float wu = u + 0.004f * fbm(u, v, 8, 8, 3, 0.5f, 21);
      float wv = v + 0.004f * fbm(u, v, 8, 8, 3, 0.5f, 22);
      float mica_bias = 0.1f * fbm(u, v, 6, 6, 3, 0.5f, 28);
      Cell c = worley(wu, wv, 120, 23);
      Mineral m = mineral(c.id, mica_bias);
      Mineral m2 = mineral(c.id2, mica_bias);
      float jitter = unit(hash(static_cast<int32_t>(c.id), 1, 24)) - 0.5f;
      float grain_height = unit(hash(static_cast<int32_t>(c.id), 2, 24));
      float edge = 1.0f - smoothstep(0.0f, 0.08f, c.f2 - c.f1);
      float boundary = edge * (m == m2 ? 0.25f : 1.0f);

      // Large feldspar crystals over the groundmass: the inner part of some
      // cells of a coarse pattern, so they are angular like the grains.
      Cell big = worley(wu, wv, 24, 30);
      float inset = big.f2 - big.f1;
      if (unit(hash(static_cast<int32_t>(big.id), 1, 30)) < 0.3f && inset > 0.35f) {
        m = kPink;
        jitter = (unit(hash(static_cast<int32_t>(big.id), 2, 30)) - 0.5f) * 0.6f;
        grain_height = 0.7f;
        boundary = 1.0f - smoothstep(0.35f, 0.42f, inset);
      }

      float inner = fbm(u, v, 256, 256, 2, 0.5f, 25);
      float large = fbm(u, v, 2, 2, 4, 0.5f, 26);
      Rgb col = colour[m] * (1.0f + jitter * 0.18f) + (0.035f * inner + 0.04f * large);
      col = col * (1.0f - 0.45f * boundary);
      put(alb, x, y, col);
      put(rough, x, y, shine[m] + 0.05f * inner + 0.3f * boundary);
      height[size_t{y} * n + x] = 0.4f * grain_height + 0.12f * inner - 0.9f * boundary;
    }
  Map nrm = normal_map("rock-nrm", n, height, 1.6f);
  return {std::move(alb), std::move(rough), std::move(nrm)};
}

// Brushed steel: light grey with fine parallel grain along x (long in x,
// a couple of pixels across in y), per-line scratches that fade in and out
// along the stroke, and a faint large-scale sheen variation.
std::vector<Map> brushed_metal(const Window& w) {
  const uint32_t n = w.size;
  Map alb = make("met-alb", n, 3), rough = make("met-rgh", n, 1);
  std::vector<float> height(size_t{n} * n);
  for (uint32_t y = 0; y < n; ++y) {
    const int32_t row = pixel(w, 0, y).ty;
    float line = unit(hash(0, row, 33)) - 0.5f;
    // A few lines of the brush cut deeper than the rest.
    float deep = unit(hash(1, row, 33)) < 0.035f ? -1.0f : 0.0f;
    for (uint32_t x = 0; x < n; ++x) {
      const Pixel px = pixel(w, x, y);
      const float u = px.u, v = px.v;
      float s1 = gradient(u * 4.0f, v * 420.0f, 4, 420, 31);
      float s2 = gradient(u * 9.0f, v * 900.0f, 9, 900, 32);
      float fade_in = 0.5f + 0.5f * gradient(u * 6.0f, v * 64.0f, 6, 64, 34);
      float streak = 0.45f * s1 + 0.3f * s2 + 0.5f * line * fade_in + 0.8f * deep * fade_in;
      float large = fbm(u, v, 2, 2, 4, 0.5f, 35);

      float g = 0.66f + 0.055f * streak + 0.025f * large;
      put(alb, x, y, Rgb{0.985f, 0.99f, 1.0f} * g);
      put(rough, x, y, 0.3f + 0.06f * streak + 0.05f * large);
      height[size_t{y} * n + x] = streak;
    }
  }
  Map nrm = normal_map("met-nrm", n, height, 0.6f);
  return {std::move(alb), std::move(rough), std::move(nrm)};
}

std::vector<Map> all_maps(const Window& w) {
  std::vector<Map> out;
  for (auto* family : {&concrete, &granite, &brushed_metal})
    for (Map& m : family(w)) out.push_back(std::move(m));
  return out;
}

}  // namespace morvane::matgen
