// Parametric surface generators: a Catmull-Rom spline sampler, a tube swept
// along a polyline with a parallel-transported frame and a shaped
// cross-section, a lathe (a surface of revolution about any axis with a
// radius field r(h, around)), a helix and a 2-D value noise. Every
// generator is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace morvane::sweep {

struct Mesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // unit, zero where no direction formed
  std::vector<glm::vec2> uvs;      // u: fraction around [0, 1); v: distance along
  std::vector<glm::uvec4> tris;    // a, b, c, material id

  // Appends `other`, its triangles renumbered past this mesh's vertices.
  void merge(const Mesh& other);
  bool operator==(const Mesh&) const = default;
};

// ss(x) = c^2 (3 - 2c) with c = clamp(x, 0, 1).
float ss(float x);

// The unit of v, or zero when v has no length or the unit is not finite.
glm::vec3 unit_or_zero(glm::vec3 v);

// Catmull-Rom through the points (end points repeated as their own
// neighbours): `count` samples per segment and the last point, so
// count * (len - 1) + 1 points that pass through every control point.
// Fewer than two points come back unchanged.
std::vector<glm::vec3> catmull(std::span<const glm::vec3> points, uint32_t count);

// Value noise in [-1, 1] on the integer lattice, smoothstep-blended.
float vnoise2(float x, float y);

// Radius of a tube at the normalised path parameter u in [0, 1].
using TubeRadius = std::function<float(float u)>;
// Radius of a lathe at height h along the axis and around-fraction f.
using LatheRadius = std::function<float(float h, float f)>;

struct TubeShape {
  uint32_t sides = 3;
  uint32_t mat = 0;
  float aspect = 1.0f;    // the cross-section's second axis scaled by this
  float pinch = 0.0f;     // how much the flanks (cos theta near 0) pull in
  float uv_scale = 1.0f;  // texture v per unit of path length
};

// A tube along the polyline: rings of `sides` vertices whose frame is
// transported from point to point without twist, a start and an end cap.
// Vertex order: rings in path order, the start-cap centre, the end-cap
// centre. Fewer than two points or fewer than three sides give nothing.
Mesh sweep_tube(std::span<const glm::vec3> points, const TubeRadius& radius, const TubeShape& shape);

// A surface of revolution: rings + 1 rings of `sides` vertices from
// `origin` along `axis` over `length`, then a bottom and a top cap. Faces
// are counter-clockwise seen from outside. Zero rings or fewer than three
// sides give nothing.
Mesh lathe(glm::vec3 origin, glm::vec3 axis, uint32_t rings, uint32_t sides, const LatheRadius& radius, uint32_t mat,
           float length);

// Points on a helix of radius 0.315 about `axis` through `centre`: the
// integer part of turns * 14, plus one, points; phase in radians, pitch per
// turn along the axis.
std::vector<glm::vec3> helix(glm::vec3 centre, glm::vec3 axis, float turns, float pitch, float phase);

// The two unit vectors across `axis` that lathes and helices turn with:
// U from axis x (0, 0, 1) (or axis x (1, 0, 0) when that vanishes) and
// V = axis x U, so (U, V, axis) is right-handed.
struct Basis {
  glm::vec3 a, u, v;
};
Basis axis_basis(glm::vec3 axis);

}  // namespace morvane::sweep
