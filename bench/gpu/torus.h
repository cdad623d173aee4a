// A quad torus: a closed surface with the spread of a typical subject;
// n x m quads make 2nm triangles (200 x 200 = 80,000).
#pragma once

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "gpu/gem_mesh.h"

namespace morvane::bench {

struct Torus {
  std::vector<glm::vec4> verts;
  std::vector<glm::uvec4> tris;
};

inline Torus torus(uint32_t nu, uint32_t nv) {
  Torus t;
  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  for (uint32_t i = 0; i < nu; ++i)
    for (uint32_t j = 0; j < nv; ++j) {
      float u = two_pi * static_cast<float>(i) / static_cast<float>(nu);
      float v = two_pi * static_cast<float>(j) / static_cast<float>(nv);
      float ring = 1.0f + 0.35f * std::cos(v);
      t.verts.emplace_back(ring * std::cos(u), 0.35f * std::sin(v), ring * std::sin(u), 0.0f);
    }
  auto at = [&](uint32_t i, uint32_t j) { return (i % nu) * nv + (j % nv); };
  for (uint32_t i = 0; i < nu; ++i)
    for (uint32_t j = 0; j < nv; ++j) {
      t.tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), 0});
      t.tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), 0});
    }
  return t;
}

// The same as a tracer mesh: outward normals, the hierarchy built.
inline gem::GemMesh torus_mesh(uint32_t nu, uint32_t nv) {
  Torus t = torus(nu, nv);
  std::vector<glm::vec4> norms;
  norms.reserve(t.verts.size());
  for (const glm::vec4& v : t.verts) {
    const glm::vec3 p(v);
    const glm::vec3 ring = glm::normalize(glm::vec3(p.x, 0.0f, p.z));
    norms.emplace_back(glm::normalize(p - ring), 0.0f);
  }
  auto mesh = gem::assemble(std::move(t.verts), std::move(norms), std::move(t.tris), {},
                            glm::vec3(-1.35f, -0.35f, -1.35f), glm::vec3(1.35f, 0.35f, 1.35f));
  return std::get<gem::GemMesh>(std::move(mesh));
}

}  // namespace morvane::bench
