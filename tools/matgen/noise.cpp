/*
 * Deterministic, tileable noise built on one integer hash: hash mixes lattice coordinates with a
 * seed, unit maps a hash into [0, 1), gradient blends hashed gradients at a lattice cell's four
 * corners, fbm sums gradient octaves at doubling frequencies, and worley finds the two nearest
 * jittered feature points. Lattice indices are wrapped before hashing, so each pattern repeats
 * once per unit of u and v.
 */
#include "noise.h"

#include <cmath>

namespace morvane::matgen {
namespace {

uint32_t pcg(uint32_t v) {
  uint32_t state = v * 747796405u + 2891336453u;
  uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

// C++ % keeps the dividend's sign, so wrap(-1, 4) turns -1 into 3.
int wrap(int i, int period) {
  int r = i % period;
  return r < 0 ? r + period : r;
}

// 6t^5 - 15t^4 + 10t^3 has zero slope and curvature at 0 and 1, so cells join without creases.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Eight unit gradients: no trigonometry per lattice point.
constexpr float kDiag = 0.70710678f;
constexpr float kGrad[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {kDiag, kDiag}, {-kDiag, kDiag}, {kDiag, -kDiag}, {-kDiag, -kDiag}};

float corner(int ix, int iy, float dx, float dy, int px, int py, uint32_t seed) {
  // The low three bits pick one of the eight gradients.
  const float* g = kGrad[hash(wrap(ix, px), wrap(iy, py), seed) & 7u];
  return g[0] * dx + g[1] * dy;
}

}  // namespace

uint32_t hash(int32_t x, int32_t y, uint32_t seed) {
  return pcg(static_cast<uint32_t>(x) ^ pcg(static_cast<uint32_t>(y) ^ pcg(seed)));
}

// Keeps the top 24 bits over 2^24, so 0xFFFFFFFF gives 16777215/16777216, just under 1.
float unit(uint32_t h) { return static_cast<float>(h >> 8) * (1.0f / 16777216.0f); }

float gradient(float x, float y, int period_x, int period_y, uint32_t seed) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float dx = x - fx, dy = y - fy;
  float n00 = corner(ix, iy, dx, dy, period_x, period_y, seed);
  float n10 = corner(ix + 1, iy, dx - 1.0f, dy, period_x, period_y, seed);
  float n01 = corner(ix, iy + 1, dx, dy - 1.0f, period_x, period_y, seed);
  float n11 = corner(ix + 1, iy + 1, dx - 1.0f, dy - 1.0f, period_x, period_y, seed);
  float sx = fade(dx), sy = fade(dy);
  // Scaled so the typical range is about [-1, 1].
  return 1.4f * mix(mix(n00, n10, sx), mix(n01, n11, sx), sy);
}

float fbm(float u, float v, int cells_x, int cells_y, int octaves, float gain, uint32_t seed) {
  float sum = 0.0f, amp = 1.0f, norm = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    int cx = cells_x << o, cy = cells_y << o;
    // Each octave doubles the period with the frequency, so it still tiles, and gets its own seed.
    sum += amp * gradient(u * static_cast<float>(cx), v * static_cast<float>(cy), cx, cy, seed + 977u * o);
    norm += amp;
    amp *= gain;
  }
  // With three octaves at gain 0.5, norm is 1.75.
  return sum / norm;
}

Cell worley(float u, float v, int cells, uint32_t seed) {
  float x = u * static_cast<float>(cells), y = v * static_cast<float>(cells);
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  Cell c{1e9f, 1e9f, 0, 0};
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      int cx = ix + i, cy = iy + j;
      // The neighbour's index is wrapped for hashing but not for placement, so feature points
      // repeat one tile over.
      uint32_t h = hash(wrap(cx, cells), wrap(cy, cells), seed);
      float px = static_cast<float>(cx) + unit(h);
      float py = static_cast<float>(cy) + unit(hash(static_cast<int32_t>(h), 17, seed));
      float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
      // Keeps f1 <= f2, with id and id2 the hashes of those two points.
      if (d < c.f1) {
        c.f2 = c.f1;
        c.id2 = c.id;
        c.f1 = d;
        c.id = h;
      } else if (d < c.f2) {
        c.f2 = d;
        c.id2 = h;
      }
    }
  return c;
}

float smoothstep(float e0, float e1, float x) {
  // e0 above e1 gives a falling step, as disc uses.
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

float mix(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace morvane::matgen
