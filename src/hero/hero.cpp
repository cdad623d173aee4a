/*
 * Reads GLB models and fits them into a fixed-size box on the origin, either alone or as a body
 * joined with a subject that spins. Both loaders read through import::load_glb, refuse a result
 * without triangles, then call fit. load_with_spin fits the joined pair once and records the
 * subject's vertex range and mean position. For each frame, mesh_at copies the model and rotates
 * only that range before it becomes the tracer's mesh.
 */
#include "hero/hero.h"

#include <cmath>
#include <limits>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "util/env.h"
#include "util/num.h"

namespace morvane::hero {
namespace {

constexpr const char* kNoTriangles = "the model has no triangles";

}  // namespace

void fit(import::Imported& model) {
  if (model.positions.empty()) return;
  glm::vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
  for (const glm::vec3& p : model.positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  const glm::vec3 centre = (lo + hi) * 0.5f;
  const glm::vec3 extent = hi - lo;
  // One scale for all axes keeps the proportions: a 4 x 1 x 2 box gets 2.2 / 4 = 0.55. Because the
  // scale is uniform, the normals keep their directions.
  const float scale = kFitSize / num::max(num::max(num::max(extent.x, extent.y), extent.z), 1e-6f);
  for (glm::vec3& p : model.positions) p = (p - centre) * scale;
}

std::variant<import::Imported, std::string> load_fitted(const std::string& path) {
  auto loaded = import::load_glb(path);
  if (auto* err = std::get_if<std::string>(&loaded)) return *err;
  import::Imported& model = std::get<import::Imported>(loaded);
  if (model.tris.empty()) return std::string(kNoTriangles);
  fit(model);
  return std::move(model);
}

std::variant<gem::GemMesh, std::string> load(const std::string& path) {
  auto fitted = load_fitted(path);
  if (auto* err = std::get_if<std::string>(&fitted)) return *err;
  return std::move(std::get<import::Imported>(fitted)).into_gem_mesh();
}

glm::vec3 spin_axis() {
  if (auto a = env::finite_vec3_of("HERO_SPIN_AXIS")) {
    const glm::vec3 axis((*a)[0], (*a)[1], (*a)[2]);
    const float len = glm::length(axis);
    // A zero, NaN or infinite length falls back to +Y instead of dividing.
    if (len > 0.0f && std::isfinite(len)) return axis / len;
  }
  return {0.0f, 1.0f, 0.0f};
}

import::Imported SpinSubject::turned(float angle, glm::vec3 axis) const {
  import::Imported copy = model;
  const glm::quat q = glm::angleAxis(angle, axis);
  // The loop stops at the model's vertex count even if the range runs past it, and a normal is
  // turned only where one exists at that index.
  const std::size_t end = std::size_t{range.first} + range.count;
  for (std::size_t i = range.first; i < end && i < copy.positions.size(); ++i) {
    copy.positions[i] = pivot + q * (copy.positions[i] - pivot);
    if (i < copy.normals.size()) copy.normals[i] = q * copy.normals[i];
  }
  return copy;
}

std::variant<gem::GemMesh, std::string> SpinSubject::mesh_at(float angle) const {
  return turned(angle, spin_axis()).into_gem_mesh();
}

std::variant<SpinSubject, std::string> load_with_spin(const std::string& body_path, const std::string& spin_path) {
  auto body = import::load_glb(body_path);
  if (auto* err = std::get_if<std::string>(&body)) return "--hero body: " + *err;
  auto spin = import::load_glb(spin_path);
  if (auto* err = std::get_if<std::string>(&spin)) return "--hero spin: " + *err;
  SpinSubject s;
  s.model = std::get<import::Imported>(std::move(body));
  s.range = s.model.append(std::get<import::Imported>(std::move(spin)));
  // Checked after the append, so triangles from either file are enough.
  if (s.model.tris.empty()) return std::string("--hero spin: ") + kNoTriangles;
  fit(s.model);
  glm::vec3 sum(0.0f);
  for (uint32_t i = 0; i < s.range.count; ++i) sum += s.model.positions[std::size_t{s.range.first} + i];
  // An empty range divides by 1 and leaves the pivot at the origin.
  s.pivot = sum / static_cast<float>(std::max<uint32_t>(s.range.count, 1));
  return s;
}

}  // namespace morvane::hero
