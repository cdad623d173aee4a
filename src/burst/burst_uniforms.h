// The particle burst's numbers: the uniform block the kernel reads (80
// bytes, twenty 4-byte fields, WGSL uniform layout; shaders/burst.wgsl),
// the step count and deposit energy that follow from the request, the
// animation's time mapping and the shape of the dispatch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/webgpu_api.h"

namespace morvane::burst {

// One render of the film.
struct Frame {
  uint32_t count = 1500000;  // particles
  uint32_t width = 720;
  uint32_t height = 1280;
  uint32_t seed = 7;
  float t = 3.5f;            // integration time, the age of the bloom
  float field_time = 0.35f;  // phase of the curl field (a z offset)
};

// Steps over [0, t]: min(t x 26 + 40, 180), truncated. t must be finite and
// not negative (see `usable_time`).
uint32_t substeps_for(float t);

// The deposit per step: 600000 / max(count, 1) x 0.02, in floating point.
float energy_for(uint32_t count);

// The still's field phase: t x 0.1.
float still_field_time(float t);

// The integration time of frame i of `frames`: the bloom grows fast and
// eases to a stop at t = 4.0 (one frame alone is at 4.0).
float anim_time(uint32_t i, uint32_t frames);

// The animation's field phase: t x 0.1 + i x 0.006, so the field keeps
// drifting after the growth has stopped.
float anim_field_time(float t, uint32_t i);

// A time the kernel can integrate: NaN and infinities give `fallback`,
// negative times 0. The reason in words when it changed.
struct UsableTime {
  float t = 0;
  std::optional<std::string> note;
};
UsableTime usable_time(float t, float fallback);

inline constexpr std::size_t kUniformsSize = 80;
using UniformBytes = std::array<std::byte, kUniformsSize>;

// The particles [first, end) that one dispatch integrates.
struct Slice {
  uint32_t first = 0;
  uint32_t end = 0;
};

// The block for one dispatch of `slice`; the whole frame when none is given.
UniformBytes pack_uniforms(const Frame& frame);
UniformBytes pack_uniforms(const Frame& frame, Slice slice);

// The most particles one dispatch integrates: a longer burst is dispatched
// in slices of this many, with a wait and a progress line after each.
inline constexpr uint32_t kParticlesPerDispatch = 2u << 20;

// Particles per workgroup.
inline constexpr uint32_t kWorkgroup = 256;

// Workgroups for `count` particles: one row while it fits in
// `max_per_dimension`, else rows of equal length (the kernel numbers the
// particles row by row and skips the ids past the count).
std::array<uint32_t, 3> dispatch_shape(uint32_t count, uint32_t max_per_dimension);

// Whether a film has at least 2 pixels per side (a splat covers 2 x 2).
std::optional<std::string> check_film_shape(uint32_t width, uint32_t height);

// Whether a film of this size can be drawn: at least 2 pixels per side
// (a splat covers 2 x 2 pixels), and its counters bindable in one buffer.
std::optional<std::string> check_film(const gpu::wgpu::WGPULimits& limits, uint32_t width, uint32_t height);

// width x height x 3 counters.
uint64_t film_counters(uint32_t width, uint32_t height);

// Whether the shipped kernel may pack a pixel's three sums into one word
// (shaders/burst.wgsl): every addend of the burst is below 1024 units (the
// brightest colour channel, 1.70, times the brightest particle, 2.24
// energies, times the burst's energy per step, with room for rounding),
// and fewer than 2^32 adds reach one pixel (two splats a step), so that
// its carry counts cannot wrap.
bool packs(const Frame& frame);

}  // namespace morvane::burst
