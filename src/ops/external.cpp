/*
 * Builds meshes from geometry made elsewhere. rough_op copies the gem generator's stone and glb_op
 * a loaded GLB file into a Mesh, each giving every triangle the op's material. Both check the mesh
 * size limits before reserving any storage.
 */
#include "ops/external.h"

#include "gem/gem.h"
#include "gltf/import.h"
#include "scene/gem_scene.h"
#include "util/box.h"
#include "util/num.h"

#include <limits>

namespace morvane::ops {
namespace {

using box::Box;
using box::bounds;

}  // namespace

Built rough_op(const Rough& op) {
  scene::Params params;
  params.seed = op.seed;
  params.height = op.height;
  // Only the seed and the height are set, so every other knob keeps the Params defaults.
  const gem::Stone stone = gem::generate(params);
  const gem::TriMesh& t = stone.mesh;
  if (auto err = check_size("Rough", t.verts.size(), t.tris.size())) return *err;
  Mesh m;
  m.positions.reserve(t.verts.size());
  m.uvs.reserve(t.verts.size());
  m.tris.reserve(t.tris.size());
  // The fourth component of each vertex and of each triangle is dropped. The indices are copied
  // unchanged, so the stone's vertex order is kept.
  for (const glm::vec4& v : t.verts) m.vertex({v.x, v.y, v.z});
  for (const glm::uvec4& tri : t.tris) m.tris.push_back(Tri{tri.x, tri.y, tri.z, op.mat});
  return m;
}

Built glb_op(const Glb& op) {
  auto loaded = import::load_glb(op.path);
  if (auto* err = std::get_if<std::string>(&loaded)) return "Glb " + op.path + ": " + *err;
  import::Imported& file = std::get<import::Imported>(loaded);
  if (auto err = check_size("Glb", file.positions.size(), file.tris.size())) return *err;

  Mesh m;
  m.positions = std::move(file.positions);
  if (op.norm > 0.0f && !m.positions.empty()) {
    const Box b = bounds(m.positions);
    const glm::vec3 centre = (b.lo + b.hi) / 2.0f;
    const glm::vec3 extent = b.hi - b.lo;
    // For example, extents (2, 4, 1) with norm 1 give k = 1 / 4, so the largest size becomes 1.
    // The 1e-6 floor keeps a file whose extents are all zero from dividing by zero.
    const float k = op.norm / num::max(num::max(extent.x, extent.y), num::max(extent.z, 1e-6f));
    for (glm::vec3& p : m.positions) p = (p - centre) * k;
  }
  if (!m.positions.empty()) {
    // The bounds are taken again after any scaling. Without norm this is the only centring.
    const Box b = bounds(m.positions);
    const glm::vec3 centre = (b.lo + b.hi) / 2.0f;
    for (glm::vec3& p : m.positions) p -= centre;
  }
  // The file's uvs are kept only when there is exactly one per position; otherwise every uv is (0,
  // 0).
  if (file.uvs.size() == m.positions.size())
    m.uvs = std::move(file.uvs);
  else
    m.uvs.assign(m.positions.size(), glm::vec2(0.0f));
  m.tris.reserve(file.tris.size());
  for (const glm::uvec4& t : file.tris) m.tris.push_back(Tri{t.x, t.y, t.z, op.mat});
  return m;
}

}  // namespace morvane::ops
