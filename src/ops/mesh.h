// The op graph's triangle mesh and the boolean operator's convex polygon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace morvane::ops {

// One triangle: three indices into Mesh::positions, then its material id.
struct Tri {
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
  uint32_t mat = 0;
  bool operator==(const Tri&) const = default;
};

// A loose collection of faceted patches: vertices are generally not shared
// between unrelated faces, and there are no vertex normals (the facet
// normal is (p1 - p0) x (p2 - p0)). `uvs` has one entry per position.
struct Mesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec2> uvs;
  std::vector<Tri> tris;

  // Appends the corners a, b, c, d (counter-clockwise seen from the front,
  // uv 0) and the triangles (n, n+1, n+2) and (n, n+2, n+3).
  void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, uint32_t mat);

  // Appends the fan (first, first + i + 1, first + i + 2, mat) over the
  // `count` vertices from `first`; nothing for fewer than 3.
  void fan(uint32_t first, uint32_t count, uint32_t mat);

  // Appends a vertex and returns its index.
  uint32_t vertex(glm::vec3 p, glm::vec2 uv = glm::vec2(0.0f));

  // Appends other, its indices moved past this mesh's vertices.
  void append(const Mesh& other);

  bool operator==(const Mesh&) const = default;
};

// A built mesh, or the message of the op that could not build it.
using Built = std::variant<Mesh, std::string>;

// The largest mesh an evaluation may build. Counts in op files are not
// range-checked when read, so a hostile file could otherwise ask for more
// memory than the machine has; the limits leave room for dense product
// meshes (several million triangles).
inline constexpr uint64_t kMaxVertices = uint64_t{1} << 24;
inline constexpr uint64_t kMaxTriangles = uint64_t{1} << 23;

// An error naming the op when a mesh of that many vertices and triangles
// would pass the limits, else nothing. Counts saturate instead of wrapping.
std::optional<std::string> check_size(std::string_view op, uint64_t vertices, uint64_t triangles);

// a * b and a + b for counts, saturating at the top of uint64_t.
uint64_t count_mul(uint64_t a, uint64_t b);
uint64_t count_add(uint64_t a, uint64_t b);

// A convex planar polygon of the boolean operator: its vertices in order,
// the unit plane normal, the plane offset w = normal . first vertex, and the
// material.
struct Poly {
  std::vector<glm::vec3> verts;
  glm::vec3 normal{0.0f};
  float w = 0;
  uint32_t mat = 0;

  // Nothing for fewer than 3 vertices or when the first three are
  // (nearly) collinear: |(b - a) x (c - a)|^2 below 1e-14.
  static std::optional<Poly> make(std::vector<glm::vec3> verts, uint32_t mat);
};

}  // namespace morvane::ops
