// Crease-aware vertex normals for op meshes: faces within about 33 degrees
// of each other (cos 0.838) share smooth normals at a vertex, sharper
// creases split the vertex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "ops/mesh.h"

namespace morvane::tire {

struct Smoothed {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // unit, or zero where no direction formed
  std::vector<glm::uvec4> tris;    // a, b, c, material id; in the input order
  bool operator==(const Smoothed&) const = default;
};

// Face normals a = (p1 - p0) x (p2 - p0), units u = a / |a| (zero when
// degenerate). At each vertex j, in index order, each incident triangle f
// (listed once per corner naming j, in triangle order) gets
// N = normalise(sum of a_g over incident g with u_f . u_g > 0.838) and joins
// the first group of j whose normal n has N . n > 0.999, else opens a new
// group with normal N. Each group becomes one output vertex (j's position,
// the group's normal) and the corners naming j of its members are
// renumbered to it. Vertices no triangle uses are dropped.
//
// N depends only on u_f, so it is computed once per distinct face normal
// at each vertex (the same bits as per face): the cost is the sum over
// vertices of (incident triangles x distinct normals among them). A fan of a
// million equal faces is cheap; a vertex where a million faces meet at a
// million different angles is not, and `budget` bounds the normal
// comparisons: beyond it the error says where.
inline constexpr uint64_t kSmoothBudget = uint64_t{1} << 30;

std::variant<Smoothed, std::string> auto_smooth(std::span<const glm::vec3> positions, std::span<const ops::Tri> tris,
                                                uint64_t budget = kSmoothBudget);

// The unit of v, or zero when v has no length or the result would not be
// finite (never NaN).
glm::vec3 unit_or_zero(glm::vec3 v);

}  // namespace morvane::tire
