// The eight material maps the mesh tracer samples, carried inside the
// program as PNG files (made at build time by tools/matgen): scanned
// concrete, granite and brushed metal. Colour maps are uploaded as sRGB
// textures, the others as linear ones.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace morvane::gpu {

inline constexpr uint32_t kMaterialMapSize = 1024;

struct MaterialMap {
  std::string_view label;  // the texture's debug label, e.g. "rock-nrm"
  uint32_t binding;        // its binding in the tracer's bind group
  bool srgb;               // colour map: sampled through an sRGB view
  std::span<const unsigned char> png;
};

// In binding order: "cc-albedo" (8), "cc-rough" (9), "rock-alb" (13),
// "rock-rgh" (14), "rock-nrm" (15), "met-alb" (16), "met-rgh" (17),
// "met-nrm" (18).
std::span<const MaterialMap> material_maps();

}  // namespace morvane::gpu
