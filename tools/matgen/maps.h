// The eight material maps the mesh tracer samples: scanned-looking
// concrete (colour with alpha, roughness), granite (colour, roughness,
// tangent-space normal) and brushed metal (colour, roughness, normal).
// Procedural, deterministic and tileable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::matgen {

// An 8-bit image: 1 channel (grey), 3 (RGB) or 4 (RGBA), rows top first.
struct Map {
  std::string name;  // file stem, also the GPU label: "cc-albedo", ...
  uint32_t size = 0;  // width = height
  uint32_t channels = 0;
  std::vector<uint8_t> pixels;
};

// Which part of the endless, periodic pattern an image shows: `size` x
// `size` pixels starting at pixel (x0, y0) of the plane. The tile itself
// starts at (0, 0); any window shifted by whole tiles shows the same image,
// which is what makes the maps seamless.
struct Window {
  uint32_t size = 1024;
  uint32_t x0 = 0;
  uint32_t y0 = 0;
};

// The eight maps, in the order "cc-albedo", "cc-rough", "rock-alb",
// "rock-rgh", "rock-nrm", "met-alb", "met-rgh", "met-nrm".
std::vector<Map> all_maps(const Window& w);

std::vector<Map> concrete(const Window& w);
std::vector<Map> granite(const Window& w);
std::vector<Map> brushed_metal(const Window& w);

}  // namespace morvane::matgen
