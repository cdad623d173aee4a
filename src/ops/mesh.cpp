/*
 * Builds triangle meshes as parallel position and uv arrays plus an indexed triangle list, keeps
 * requested sizes within the evaluation limits, and makes the boolean operator's planar polygons.
 * quad, fan and vertex add to one Mesh's three vectors, and append merges another mesh by shifting
 * its indices past the existing vertices. count_mul and count_add saturate instead of wrapping, so
 * an overflowing total reaches check_size as too large rather than as a small wrapped number.
 * Poly::make derives the polygon's plane from its first three vertices.
 */
#include "ops/mesh.h"

#include <limits>

#include <fmt/format.h>
#include <glm/geometric.hpp>

namespace morvane::ops {

void Mesh::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, uint32_t mat) {
  // n is read before the insert, so it is the index the first new corner gets; with 8 positions
  // already present, the corners become 8 to 11 and the triangles (8, 9, 10) and (8, 10, 11).
  const auto n = static_cast<uint32_t>(positions.size());
  positions.insert(positions.end(), {a, b, c, d});
  uvs.insert(uvs.end(), 4, glm::vec2(0.0f));
  tris.push_back(Tri{n, n + 1, n + 2, mat});
  tris.push_back(Tri{n, n + 2, n + 3, mat});
}

void Mesh::fan(uint32_t first, uint32_t count, uint32_t mat) {
  // The test is written as i + 2 < count so that count 0 or 1 gives no triangles instead of
  // wrapping count - 2; count 5 gives the three triangles (f, f+1, f+2), (f, f+2, f+3), (f, f+3,
  // f+4).
  for (uint32_t i = 0; i + 2 < count; ++i) tris.push_back(Tri{first, first + i + 1, first + i + 2, mat});
}

uint32_t Mesh::vertex(glm::vec3 p, glm::vec2 uv) {
  positions.push_back(p);
  uvs.push_back(uv);
  return static_cast<uint32_t>(positions.size() - 1);
}

void Mesh::append(const Mesh& other) {
  // base is taken before other's vertices are added, so other's vertex 0 becomes base, its vertex
  // 1 becomes base + 1, and so on.
  const auto base = static_cast<uint32_t>(positions.size());
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
  // resize grows the storage geometrically; an exact reserve here would
  // copy the whole mesh on every append.
  const std::size_t first = tris.size();
  tris.resize(first + other.tris.size());
  for (std::size_t k = 0; k < other.tris.size(); ++k) {
    const Tri& t = other.tris[k];
    tris[first + k] = Tri{t.a + base, t.b + base, t.c + base, t.mat};
  }
}

uint64_t count_mul(uint64_t a, uint64_t b) {
  // The a != 0 guard keeps the division defined, and the product is then 0; with a = b = 2^32, b
  // exceeds max / a = 2^32 - 1, so the result saturates.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

uint64_t count_add(uint64_t a, uint64_t b) {
  // max - a cannot underflow, so this tests a + b > max without computing the sum.
  if (b > std::numeric_limits<uint64_t>::max() - a) return std::numeric_limits<uint64_t>::max();
  return a + b;
}

std::optional<std::string> check_size(std::string_view op, uint64_t vertices, uint64_t triangles) {
  auto over = [&](std::string_view what, uint64_t count, uint64_t limit) {
    // A saturated count stands for "beyond counting", not for its value.
    if (count == std::numeric_limits<uint64_t>::max())
      return fmt::format("{}: the mesh would have more {} than the limit of {}", op, what, limit);
    return fmt::format("{}: the mesh would have {} {}, more than the limit of {}", op, count, what, limit);
  };
  // Vertices are tested first, so when both counts are over, only the vertex message is returned.
  if (vertices > kMaxVertices) return over("vertices", vertices, kMaxVertices);
  if (triangles > kMaxTriangles) return over("triangles", triangles, kMaxTriangles);
  return std::nullopt;
}

std::optional<Poly> Poly::make(std::vector<glm::vec3> verts, uint32_t mat) {
  if (verts.size() < 3) return std::nullopt;
  const glm::vec3 n = glm::cross(verts[1] - verts[0], verts[2] - verts[0]);
  // The squared length is compared, so no square root is needed; a rejected cross product would
  // give normalize no usable direction.
  if (glm::dot(n, n) < 1e-14f) return std::nullopt;
  Poly p;
  p.normal = glm::normalize(n);
  // Every point p of the plane satisfies dot(normal, p) = w.
  p.w = glm::dot(p.normal, verts[0]);
  p.verts = std::move(verts);
  p.mat = mat;
  return p;
}

}  // namespace morvane::ops
