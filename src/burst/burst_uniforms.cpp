/*
 * Derives every number of a burst from its Frame: the step count, the per-step energy, the field
 * phases and the animation times. It also builds the 80-byte uniform block, the dispatch grid, the
 * decision whether the shipped kernel may pack, and the film checks. pack_uniforms writes twenty
 * 32-bit words whose order the shader's uniform struct must share, with each float stored as its
 * bit pattern. The substeps and energy in the block are derived here, so they always match what
 * packs assumes.
 */
#include "burst/burst_uniforms.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "util/num.h"

namespace morvane::burst {
namespace {

// The launch, the field and the camera of every burst.
constexpr float kV0 = 0.5f;
constexpr float kDrag = 0.12f;
constexpr float kCurlScale = 3.5f;
constexpr float kCurlStrength = 0.5f;
constexpr float kCamDist = 8.5f;
constexpr float kFov = 0.5f;
constexpr float kFocus = 8.5f;
constexpr float kDof = 1.6f;
constexpr float kGravity = 0.0f;
constexpr float kFlatten = 0.0f;
// Reached at t ≈ 5.38, since (180 - 40) / 26 ≈ 5.38; later times integrate no more steps.
constexpr uint32_t kMaxSubsteps = 180;

std::string size_text(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

uint32_t substeps_for(float t) {
  // Truncates, so t = 3.5 gives 131 and t = 0.1 gives 42.
  return std::min(num::saturate_cast<uint32_t>(t * 26.0f + 40.0f), kMaxSubsteps);
}

float energy_for(uint32_t count) {
  // Computed in double and rounded to float once. For 1,500,000 particles this is 0.008; a count
  // of 0 counts as 1.
  return static_cast<float>(600000.0 / static_cast<double>(std::max(count, 1u)) * 0.02);
}

float still_field_time(float t) { return t * 0.1f; }

float anim_time(uint32_t i, uint32_t frames) {
  const double p = frames >= 2 ? static_cast<double>(i) / static_cast<double>(frames - 1) : 1.0;
  // An ease-out: frame 0 of several is at 0.12, and p = 0.5 gives 0.12 + 3.88 x 0.782 ≈ 3.16. A
  // single frame uses p = 1, so t = 4.0.
  return static_cast<float>(0.12 + 3.88 * (1.0 - std::pow(1.0 - p, 2.2)));
}

float anim_field_time(float t, uint32_t i) { return t * 0.1f + static_cast<float>(i) * 0.006f; }

UsableTime usable_time(float t, float fallback) {
  // The finiteness test comes first because NaN < 0 is false and NaN would otherwise pass through
  // unchanged.
  if (!std::isfinite(t)) return {fallback, fmt::format("t={} is not a finite time; using {}", t, fallback)};
  if (t < 0.0f) return {0.0f, fmt::format("t={} is before the burst; using 0", t)};
  // -0.0 == 0.0 holds, so -0 becomes +0 without a note.
  if (t == 0.0f) return {0.0f, std::nullopt};  // -0 too
  return {t, std::nullopt};
}

// The whole frame is the slice [0, count).
UniformBytes pack_uniforms(const Frame& frame) { return pack_uniforms(frame, {0, frame.count}); }

UniformBytes pack_uniforms(const Frame& frame, Slice slice) {
  // The order and count of these words must match the shader's uniform struct. A change to one
  // side needs the same change to the other.
  const std::array<uint32_t, 20> words = {
      frame.width,
      frame.height,
      frame.count,
      frame.seed,
      std::bit_cast<uint32_t>(frame.t),
      substeps_for(frame.t),
      std::bit_cast<uint32_t>(kV0),
      std::bit_cast<uint32_t>(kDrag),
      std::bit_cast<uint32_t>(kCurlScale),
      std::bit_cast<uint32_t>(kCurlStrength),
      std::bit_cast<uint32_t>(frame.field_time),
      std::bit_cast<uint32_t>(kCamDist),
      std::bit_cast<uint32_t>(kFov),
      std::bit_cast<uint32_t>(kFocus),
      std::bit_cast<uint32_t>(kDof),
      std::bit_cast<uint32_t>(energy_for(frame.count)),
      std::bit_cast<uint32_t>(kGravity),
      std::bit_cast<uint32_t>(kFlatten),
      slice.first,
      slice.end,
  };
  UniformBytes out{};
  // Twenty words of 4 bytes fill the 80 bytes exactly.
  std::memcpy(out.data(), words.data(), out.size());
  return out;
}

std::array<uint32_t, 3> dispatch_shape(uint32_t count, uint32_t max_per_dimension) {
  // The ceiling division is done in 64 bits. Example: 2^32 - 1 particles with a limit of 65535
  // give 16777216 groups, which become 257 rows of 65281. That is one group more than needed, and
  // the kernel skips the extra ids.
  const uint64_t groups = (uint64_t{count} + kWorkgroup - 1) / kWorkgroup;
  const uint64_t most = std::max<uint64_t>(max_per_dimension, 1);
  if (groups <= most) return {static_cast<uint32_t>(groups), 1, 1};
  const uint64_t rows = (groups + most - 1) / most;
  const uint64_t across = (groups + rows - 1) / rows;
  return {static_cast<uint32_t>(across), static_cast<uint32_t>(rows), 1};
}

uint64_t film_counters(uint32_t width, uint32_t height) { return uint64_t{width} * height * 3; }

bool packs(const Frame& frame) {
  constexpr double kMostColour = 1.70;
  constexpr double kMostBrightness = 1.60 * 1.40;
  constexpr double kRounding = 1.001;
  // At the defaults (1,500,000 particles, energy 0.008) the largest addend is about 125 units. The
  // limit of 1000 is crossed once the energy exceeds about 0.064, that is below about 187,000
  // particles.
  const double most_addend = 4096.0 * kMostColour * kMostBrightness * energy_for(frame.count) * kRounding;
  const double adds_per_pixel = 2.0 * frame.count * std::max(substeps_for(frame.t), 1u);
  // The add count at the defaults is 2 x 1,500,000 x 131 ≈ 3.9 x 10^8. Both conditions must hold,
  // otherwise the shipped kernel falls back to one atomic add per counter.
  return most_addend < 1000.0 && adds_per_pixel < 4294967295.0;
}

std::optional<std::string> check_film_shape(uint32_t width, uint32_t height) {
  if (width < 2 || height < 2)
    return "a burst film of " + size_text(width, height) + " pixels is too small: each side needs at least 2 pixels";
  return std::nullopt;
}

std::optional<std::string> check_film(const gpu::wgpu::WGPULimits& limits, uint32_t width, uint32_t height) {
  if (auto e = check_film_shape(width, height)) return e;
  // Four bytes per counter: 720 x 1280 gives 2,764,800 counters, which is 11,059,200 bytes.
  const uint64_t bytes = film_counters(width, height) * 4;
  // The whole film is one buffer bound as one storage binding, so both limits apply.
  const uint64_t most = std::min(limits.maxStorageBufferBindingSize, limits.maxBufferSize);
  if (bytes > most)
    return "a burst film of " + size_text(width, height) + " pixels is too large for this GPU: it needs " +
           std::to_string(bytes) + " bytes, and the device binds at most " + std::to_string(most) +
           " bytes in one buffer";
  return std::nullopt;
}

}  // namespace morvane::burst
