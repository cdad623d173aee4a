/*
 * Applies the placement ops to an evaluated mesh. transform and wrap take the mesh by value and
 * rewrite its positions in place; array_radial and array_linear build a new mesh from count
 * copies, first checking the combined size and reserving room, then pushing each copy's positions,
 * its uvs unchanged and its triangles reindexed by append_tris.
 */
#include "ops/placement.h"

#include "ops/trig.h"

#include <glm/mat3x3.hpp>

namespace morvane::ops {
namespace {

glm::vec3 vec(Vec3 v) { return {v[0], v[1], v[2]}; }

// Rotations about one axis; glm matrices are given column by column.
glm::mat3 rotation_x(float degrees) {
  const SinCos a = sin_cos(degrees * kRadiansPerDegree);
  // Column-major: the second column (0, cos, sin) is where +Y goes, a counter-clockwise turn about
  // +X.
  return {1, 0, 0, 0, a.cos, a.sin, 0, -a.sin, a.cos};
}

glm::mat3 rotation_y(float degrees) {
  const SinCos a = sin_cos(degrees * kRadiansPerDegree);
  return {a.cos, 0, -a.sin, 0, 1, 0, a.sin, 0, a.cos};
}

glm::mat3 rotation_z(float degrees) {
  const SinCos a = sin_cos(degrees * kRadiansPerDegree);
  return {a.cos, a.sin, 0, -a.sin, a.cos, 0, 0, 0, 1};
}

// Room for `count` copies of the mesh, or the op's size error. Copies of
// an empty mesh are empty however many: callers skip the loop.
std::optional<std::string> reserve_copies(std::string_view op, const Mesh& mesh, uint32_t count, Mesh& out) {
  const uint64_t vertices = count_mul(mesh.positions.size(), count);
  const uint64_t triangles = count_mul(mesh.tris.size(), count);
  if (auto err = check_size(op, vertices, triangles)) return err;
  out.positions.reserve(vertices);
  out.uvs.reserve(vertices);
  out.tris.reserve(triangles);
  return std::nullopt;
}

// Appends the mesh's triangles, indexed after the vertices already in out
// minus the copy's own.
void append_tris(const Mesh& mesh, Mesh& out) {
  // Called after the copy's positions are pushed, so base is the copy's first index; for the
  // second copy of a 4-vertex mesh, out holds 8 positions and base is 4.
  const auto base = static_cast<uint32_t>(out.positions.size() - mesh.positions.size());
  for (const Tri& t : mesh.tris) out.tris.push_back(Tri{t.a + base, t.b + base, t.c + base, t.mat});
}

}  // namespace

Mesh transform(Mesh mesh, Vec3 translate, Vec3 rotate, float scale) {
  // Applied to a column vector, Rz acts first, then Ry, then Rx.
  const glm::mat3 r = rotation_x(rotate[0]) * rotation_y(rotate[1]) * rotation_z(rotate[2]);
  const glm::vec3 t = vec(translate);
  for (glm::vec3& p : mesh.positions) p = r * (scale * p) + t;
  return mesh;
}

Built array_radial(const Mesh& mesh, uint32_t count, float phase) {
  Mesh out;
  if (auto err = reserve_copies("ArrayRadial", mesh, count, out)) return *err;
  if (mesh.positions.empty()) return out;
  for (uint32_t i = 0; i < count; ++i) {
    // With count 4 and phase 0.125, the copies turn by 0.125, 0.375, 0.625 and 0.875 of a turn.
    const float turns = phase + static_cast<float>(i) / static_cast<float>(count);
    const SinCos a = sin_cos(turns * kTwoPi);
    for (const glm::vec3& p : mesh.positions)
      out.positions.push_back({p.x * a.cos - p.y * a.sin, p.x * a.sin + p.y * a.cos, p.z});
    out.uvs.insert(out.uvs.end(), mesh.uvs.begin(), mesh.uvs.end());
    append_tris(mesh, out);
  }
  return out;
}

Built array_linear(const Mesh& mesh, uint32_t count, Vec3 step) {
  Mesh out;
  if (auto err = reserve_copies("ArrayLinear", mesh, count, out)) return *err;
  if (mesh.positions.empty()) return out;
  for (uint32_t i = 0; i < count; ++i) {
    const glm::vec3 offset = static_cast<float>(i) * vec(step);
    for (const glm::vec3& p : mesh.positions) out.positions.push_back(p + offset);
    out.uvs.insert(out.uvs.end(), mesh.uvs.begin(), mesh.uvs.end());
    append_tris(mesh, out);
  }
  return out;
}

Mesh wrap(Mesh mesh, float r) {
  for (glm::vec3& p : mesh.positions) {
    // x / r turns arc length along the circumference into an angle in radians.
    const SinCos a = sin_cos(p.x / r);
    const float radius = r + p.z;
    p = {radius * a.cos, radius * a.sin, p.y};
  }
  return mesh;
}

}  // namespace morvane::ops
