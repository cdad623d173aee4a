// A recipe's subject as the tracer will hold it, before its hierarchy is
// built: the vertex, normal and triangle arrays of a GemMesh in the same
// element layouts, and the producer's bounds. The BVH is built over it last,
// once the triangles are final.
#pragma once

#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace morvane::gem {

struct TriMesh {
  std::vector<glm::vec4> verts;  // position xyz; w = texture u (0 without one)
  std::vector<glm::vec4> norms;  // unit shading normal xyz; w = texture v
  std::vector<glm::uvec4> tris;  // vertex indices a, b, c (counter-clockwise outside), material id
  glm::vec3 bmin{0.0f};
  glm::vec3 bmax{0.0f};
  bool operator==(const TriMesh&) const = default;
};

}  // namespace morvane::gem
