// An imported mesh handed to the tracer: the hierarchy over its triangles,
// its arrays in the tracer's layout and its bounds.
#include "gltf/import.h"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "util/log.h"
#include "util/num.h"

namespace morvane::import {
namespace {

// A duration with one decimal and the largest unit that keeps it at 1 or
// more: "4.2ms", "1.3s", "850.0µs", "12.0ns".
std::string duration_text(std::chrono::nanoseconds d) {
  const double ns = static_cast<double>(d.count());
  if (ns >= 1e9) return fmt::format("{:.1f}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{:.1f}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{:.1f}µs", ns / 1e3);
  return fmt::format("{:.1f}ns", ns);
}

}  // namespace

std::variant<gem::GemMesh, std::string> Imported::into_gem_mesh() && {
  const auto start = std::chrono::steady_clock::now();
  auto nodes = gem::build_bvh(std::span<const glm::vec3>(positions), tris);
  if (auto* err = std::get_if<std::string>(&nodes)) return std::move(*err);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  gem::GemMesh mesh;
  mesh.nodes = std::get<std::vector<gem::BvhNode>>(std::move(nodes));
  log::get("morvane::import")
      ->info("glb: bvh {} nodes in {}", mesh.nodes.size(),
             duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));

  // An empty mesh keeps the inverted bounds.
  mesh.bmin = glm::vec3(std::numeric_limits<float>::max());
  mesh.bmax = glm::vec3(-std::numeric_limits<float>::max());
  for (const glm::vec3& p : positions) {
    mesh.bmin = glm::vec3(num::min(mesh.bmin.x, p.x), num::min(mesh.bmin.y, p.y), num::min(mesh.bmin.z, p.z));
    mesh.bmax = glm::vec3(num::max(mesh.bmax.x, p.x), num::max(mesh.bmax.y, p.y), num::max(mesh.bmax.z, p.z));
  }
  mesh.verts.reserve(positions.size());
  mesh.norms.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // The texture coordinate rides in the fourth lanes, where the tracer's
    // hit routine interpolates it.
    const glm::vec2 uv = i < uvs.size() ? uvs[i] : glm::vec2(0.0f);
    const glm::vec3 n = i < normals.size() ? normals[i] : glm::vec3(0.0f);
    mesh.verts.emplace_back(positions[i], uv.x);
    mesh.norms.emplace_back(n, uv.y);
  }
  mesh.tris = std::move(tris);
  mesh.pbr = std::move(mats);
  positions.clear();
  normals.clear();
  uvs.clear();
  return mesh;
}

}  // namespace morvane::import
