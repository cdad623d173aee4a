// Checks shared by the op tests: unwrapping a built mesh, the mesh
// invariants, the enclosed volume and facet normals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include <glm/geometric.hpp>

#include "ops/mesh.h"

namespace morvane::ops {

// The mesh, or an empty one after a test failure carrying the error.
inline Mesh built(Built b) {
  if (auto* err = std::get_if<std::string>(&b)) {
    ADD_FAILURE() << *err;
    return {};
  }
  return std::get<Mesh>(std::move(b));
}

inline std::string error_of(const Built& b) {
  if (auto* err = std::get_if<std::string>(&b)) return *err;
  return "(built)";
}

inline glm::vec3 normal_of(const Mesh& m, const Tri& t) {
  return glm::cross(m.positions[t.b] - m.positions[t.a], m.positions[t.c] - m.positions[t.a]);
}

// Positive for a closed mesh whose faces point outward.
inline double signed_volume(const Mesh& m) {
  double v = 0;
  for (const Tri& t : m.tris) {
    const glm::dvec3 a = m.positions[t.a], b = m.positions[t.b], c = m.positions[t.c];
    v += glm::dot(a, glm::cross(b, c)) / 6.0;
  }
  return v;
}

inline double area(const Mesh& m) {
  double sum = 0;
  for (const Tri& t : m.tris) sum += glm::length(glm::dvec3(normal_of(m, t))) / 2.0;
  return sum;
}

inline void expect_valid(const Mesh& m) {
  ASSERT_EQ(m.uvs.size(), m.positions.size());
  for (const Tri& t : m.tris) {
    ASSERT_LT(t.a, m.positions.size());
    ASSERT_LT(t.b, m.positions.size());
    ASSERT_LT(t.c, m.positions.size());
  }
}

inline bool near(glm::vec3 a, glm::vec3 b, float eps = 1e-5f) { return glm::length(a - b) <= eps; }

// Whether some position lies within eps of p.
inline bool has_position(const Mesh& m, glm::vec3 p, float eps = 1e-5f) {
  for (const glm::vec3& q : m.positions)
    if (near(p, q, eps)) return true;
  return false;
}

}  // namespace morvane::ops
