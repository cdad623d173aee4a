// The cloud renderer's fixed scene and the uniform block it hands the
// shader: 128 bytes in WGSL uniform layout (shaders/cloud.wgsl).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane::cloud {

// The two light transports over the same density field.
enum class Mode : uint32_t {
  March = 0,  // fixed-step ray march with a multiple-scattering approximation
  Path = 1,   // delta tracking with next-event estimation to the sun
};

// "march" or "path".
std::string_view mode_name(Mode mode);

// What may vary besides the mode: the extinction at density 1 (also the
// tracking majorant) and the exposure.
struct Look {
  float sigma = 0.7f;
  float exposure = 1.6f;
  bool operator==(const Look&) const = default;
};

// One dispatch: the image size, the samples already taken and the samples
// this dispatch adds.
struct Dispatch {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_index = 0;
  uint32_t batch = 1;
};

inline constexpr std::size_t kUniformsSize = 128;
using UniformBytes = std::array<std::byte, kUniformsSize>;

// The camera, sun and medium constants of the fixed scene, with the look,
// the mode and the dispatch, packed byte for byte.
UniformBytes pack_uniforms(Mode mode, const Look& look, const Dispatch& dispatch);

// The seed word of the block: 1 + frame_index x 2654435769, wrapping.
uint32_t seed_word(uint32_t frame_index);

}  // namespace morvane::cloud
