// The glass solid of the optical bench as a triangle mesh for the raster
// preview: flat-shaded faces with outward normals, the same size and
// place as the analytic solid the tracers intersect.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "prism/harness.h"

namespace morvane::prism {

// 24 bytes: position and normal, as the raster pipeline reads them.
struct Vertex {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f};
};
static_assert(sizeof(Vertex) == 24);

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
};

// Sides beyond this are drawn as this many: the preview of a prism with
// millions of sides is a cylinder either way, and its buffers stay small.
inline constexpr uint32_t kMaxMeshSides = 4096;

// The n-sided prism (at least 3 sides) about the z axis, centred on the
// origin: `radius` to each edge, `length` along z, turned by `roll`. Each
// side is a quad of 4 vertices (two triangles); the two caps are fans.
Mesh build_prism(uint32_t sides, float radius, float length, float roll);

// The scene's solid where the tracers see it: the tetrahedron whose faces
// are the traced planes, the pyramid (base on the solid's centre, apex up,
// turned by its yaw; chamfers are not drawn), or the prism; moved to the
// solid's centre.
Mesh build(const harness::Scene& scene);

// What the mesh depends on: shape, sides, radius, length, roll, centre and
// yaw, as bit patterns (a changed key means new buffers).
using GeometryKey = std::array<uint32_t, 9>;
GeometryKey geometry_key(const harness::Scene& scene);

}  // namespace morvane::prism
