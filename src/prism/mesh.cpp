/*
 * Turns the scene's solid into a flat-shaded triangle mesh. build chooses the tetrahedron, pyramid
 * or prism builder and then moves the result to the scene's centre. Faces get their own vertices
 * carrying the face normal, so a corner shared by faces is repeated rather than indexed. add_face
 * fans a face's corners into triangles, and the prism's caps are fanned the same way inline.
 * geometry_key collects, as words, the inputs whose change requires a rebuild.
 */
#include "prism/mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "util/hash.h"

namespace morvane::prism {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The traced tetrahedron's faces sit at radius / sqrt(3) from its centre;
// a regular tetrahedron's corners are three times as far as its faces.
constexpr float kTetCornerScale = 3.0f * 0.5773502692f;

// Corners must be in order around the face. Triangles fan from the first corner, so a quad gives 4
// vertices and 6 indices.
void add_face(Mesh& mesh, std::initializer_list<glm::vec3> corners, glm::vec3 normal) {
  const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
  for (glm::vec3 p : corners) mesh.vertices.push_back({p, normal});
  for (uint32_t k = 1; k + 1 < corners.size(); ++k) mesh.indices.insert(mesh.indices.end(), {first, first + k, first + k + 1});
}

// The face through three corners, facing away from the solid's centre.
void add_outward_triangle(Mesh& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 centre) {
  glm::vec3 n = glm::cross(b - a, c - a);
  // A cross product pointing toward the centre means the corners wind the wrong way. Swapping b
  // and c reverses both the winding and the normal.
  if (glm::dot(n, a - centre) < 0.0f) {
    std::swap(b, c);
    n = -n;
  }
  add_face(mesh, {a, b, c}, harness::unit_or_zero(n));
}

Mesh build_tetrahedron(float radius, float roll) {
  const float c = std::cos(roll), s = std::sin(roll);
  // Alternate cube corners. After normalisation they form a regular tetrahedron around the origin.
  std::array<glm::vec3, 4> corner = {glm::vec3(1, 1, 1), glm::vec3(1, -1, -1), glm::vec3(-1, 1, -1),
                                     glm::vec3(-1, -1, 1)};
  for (glm::vec3& v : corner) {
    v = glm::normalize(v);
    // Turns about z by roll, as the prism is turned, then scales so the corners lie at radius x
    // sqrt(3).
    v = glm::vec3(v.x * c - v.y * s, v.x * s + v.y * c, v.z) * (radius * kTetCornerScale);
  }
  Mesh mesh;
  // Face i lies opposite corner i, so its outward normal is -corner i.
  for (std::size_t i = 0; i < 4; ++i) {
    std::array<glm::vec3, 3> f{};
    std::size_t k = 0;
    for (std::size_t j = 0; j < 4; ++j)
      if (j != i) f[k++] = corner[j];
    // The origin is the tetrahedron's centre, so each face is oriented away from it.
    add_outward_triangle(mesh, f[0], f[1], f[2], glm::vec3(0.0f));
  }
  return mesh;
}

// Base square of half-width w on y = 0, apex at height h, turned about +Y.
Mesh build_pyramid(float w, float h, float yaw) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  // The same turn pyramid_planes applies to its normals, so the mesh and the traced planes agree.
  const auto turn = [&](glm::vec3 p) { return glm::vec3(p.x * c + p.z * s, p.y, -p.x * s + p.z * c); };
  const std::array<glm::vec3, 4> base = {turn({w, 0, w}), turn({-w, 0, w}), turn({-w, 0, -w}), turn({w, 0, -w})};
  const glm::vec3 apex(0.0f, h, 0.0f);
  // A square pyramid's centroid sits at a quarter of its height, inside the solid, so the slanted
  // faces are oriented away from it.
  const glm::vec3 inside(0.0f, h * 0.25f, 0.0f);
  Mesh mesh;
  for (std::size_t i = 0; i < 4; ++i) add_outward_triangle(mesh, base[i], base[(i + 1) % 4], apex, inside);
  add_face(mesh, {base[3], base[2], base[1], base[0]}, {0.0f, -1.0f, 0.0f});
  return mesh;
}

}  // namespace

Mesh build_prism(uint32_t sides, float radius, float length, float roll) {
  // The lower bound is 3, and the upper bound caps buffer sizes.
  const uint32_t k = std::clamp(sides, 3u, kMaxMeshSides);
  const float kf = static_cast<float>(k);
  const float half = length / 2.0f;
  std::vector<glm::vec3> ring(k);
  for (uint32_t i = 0; i < k; ++i) {
    const float a = roll - kPi / 2.0f + static_cast<float>(i) / kf * 2.0f * kPi;
    ring[i] = glm::vec3(radius * std::cos(a), radius * std::sin(a), 0.0f);
  }
  Mesh mesh;
  // Each side uses 4 vertices and 6 indices, and each cap k vertices and 3(k - 2) indices. That
  // gives exactly 6k vertices and 12k - 12 indices, within the reserve.
  mesh.vertices.reserve(std::size_t{k} * 6);
  mesh.indices.reserve(std::size_t{k} * 12);
  for (uint32_t i = 0; i < k; ++i) {
    const glm::vec3 a = ring[i], b = ring[(i + 1) % k];
    const glm::vec3 d = b - a;
    // The ring runs counter-clockwise in xy, so (d.y, -d.x) points outward.
    const glm::vec3 n = harness::unit_or_zero({d.y, -d.x, 0.0f});
    add_face(mesh, {{a.x, a.y, -half}, {b.x, b.y, -half}, {b.x, b.y, half}, {a.x, a.y, half}}, n);
  }
  // The caps: fans, counter-clockwise seen from outside.
  const auto cap = [&](float z, float facing) {
    const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
    for (uint32_t i = 0; i < k; ++i) {
      // The -z cap takes the ring in reverse so its fan winds the other way.
      const uint32_t at = facing > 0.0f ? i : k - 1 - i;
      mesh.vertices.push_back({{ring[at].x, ring[at].y, z}, {0.0f, 0.0f, facing}});
    }
    for (uint32_t j = 1; j + 1 < k; ++j) mesh.indices.insert(mesh.indices.end(), {first, first + j, first + j + 1});
  };
  cap(half, 1.0f);
  cap(-half, -1.0f);
  return mesh;
}

Mesh build(const harness::Scene& scene) {
  Mesh mesh;
  switch (scene.shape) {
    case harness::Shape::Tetrahedron: mesh = build_tetrahedron(scene.radius, scene.roll); break;
    case harness::Shape::Pyramid: mesh = build_pyramid(scene.radius, scene.length, scene.yaw); break;
    case harness::Shape::Prism: mesh = build_prism(scene.sides, scene.radius, scene.length, scene.roll); break;
  }
  // The builders work about the origin. The centre is added last, which makes it the only input
  // here that shifts positions.
  for (Vertex& v : mesh.vertices) v.position += scene.center;
  return mesh;
}

GeometryKey geometry_key(const harness::Scene& s) {
  // Floats are compared as words, so any change in bits calls for new buffers. bevel and the glass
  // are left out, since build does not read them.
  return {static_cast<uint32_t>(s.shape), s.sides,           hash::word(s.radius),   hash::word(s.length),
          hash::word(s.roll),             hash::word(s.yaw), hash::word(s.center.x), hash::word(s.center.y),
          hash::word(s.center.z)};
}

}  // namespace morvane::prism
