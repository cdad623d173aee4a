// The subdivided icosahedron shared by the Rock op and the gem generator.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace morvane::gem {

struct Icosphere {
  std::vector<glm::vec3> positions;  // on the unit sphere
  std::vector<std::array<uint32_t, 3>> tris;
};

// The icosahedron split `levels` times, each triangle into four, the new
// edge midpoints pushed out to the unit sphere. Level 4: 2562 vertices,
// 5120 triangles. Levels above kMaxIcosphereLevels are clamped to it.
inline constexpr uint32_t kMaxIcosphereLevels = 8;
Icosphere icosphere(uint32_t levels);

}  // namespace morvane::gem
