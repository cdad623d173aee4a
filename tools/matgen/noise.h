// Tileable noise for the material maps. Every function is periodic over
// the unit square when its periods are whole numbers, so the images repeat
// without seams under the tracer's repeat sampler. Pure functions of their
// arguments: the same inputs give the same bits.
#pragma once

#include <cstdint>

namespace morvane::matgen {

// A well-mixed 32-bit hash of a lattice point and a seed.
uint32_t hash(int32_t x, int32_t y, uint32_t seed);

// A hash mapped to [0, 1).
float unit(uint32_t h);

// Gradient noise in about [-1, 1] at (x, y) in lattice units, repeating
// every `period_x` cells in x and `period_y` cells in y.
float gradient(float x, float y, int period_x, int period_y, uint32_t seed);

// Fractal sum of `octaves` layers of gradient noise over the unit square
// (u, v in [0, 1)): the first layer has `cells_x` by `cells_y` cells, each
// next one twice as many and `gain` times as strong. Normalised to about
// [-1, 1].
float fbm(float u, float v, int cells_x, int cells_y, int octaves, float gain, uint32_t seed);

// Nearest and second-nearest feature point of a jittered grid of
// `cells` x `cells` cells over the unit square (one point per cell), in
// cell units, and the hashes of their cells.
struct Cell {
  float f1 = 0.0f;
  float f2 = 0.0f;
  uint32_t id = 0;
  uint32_t id2 = 0;
};
Cell worley(float u, float v, int cells, uint32_t seed);

float smoothstep(float e0, float e1, float x);
float clamp01(float x);
float mix(float a, float b, float t);

}  // namespace morvane::matgen
