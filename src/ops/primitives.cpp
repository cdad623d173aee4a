/*
 * Builds the meshes of the primitive ops: cube, cylinder, revolve, extrude and rock. Where the
 * size follows from op counts, the vertex and triangle totals are computed with saturating
 * arithmetic and checked against the limits before anything is reserved, and the message is
 * returned instead of a mesh. revolve resamples the closed profile, lays out one ring of samples
 * per angle, then joins neighbouring rings with quads split along the shorter diagonal, fanning
 * where a sample lies on the axis. rock_op displaces a shared icosphere with fixed trigonometric
 * noise and gives every triangle its own three vertices.
 */
#include "ops/primitives.h"

#include "gem/icosphere.h"
#include "ops/trig.h"
#include "util/num.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

namespace morvane::ops {
namespace {

// angle is in radians about +Z; r is not clamped, so a negative r places the point on the opposite
// side.
glm::vec3 ring_point(float r, float angle, float z) {
  const SinCos sc = sin_cos(angle);
  return {r * sc.cos, r * sc.sin, z};
}

// A profile point after resampling.
struct Sample {
  float s;
  float z;
  uint32_t mat;
};

// Each profile segment (the last closing back to the first) cut into
// max(ceil(length * 26), 2) pieces; a segment's end is the next one's start.
std::variant<std::vector<Sample>, std::string> resample(const std::vector<ProfPt>& profile) {
  // An empty profile gives no samples; a single point forms a zero-length segment to itself and
  // yields 2 identical samples.
  const std::size_t count = profile.size();
  std::vector<uint64_t> pieces(count);
  uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ProfPt& p = profile[i];
    const ProfPt& q = profile[(i + 1) % count];
    const float length = std::hypot(q.s - p.s, q.z - p.z);
    // NaN lengths give 2 pieces (the max ignores NaN); infinite ones
    // saturate and fail the size check below.
    pieces[i] = num::saturate_cast<uint64_t>(num::max(std::ceil(length * 26.0f), 2.0f));
    total = count_add(total, pieces[i]);
  }
  // Only the sample count is checked here; revolve checks the triangles once the ring count is
  // known.
  if (auto err = check_size("Revolve", total, 0)) return *err;
  std::vector<Sample> out;
  out.reserve(total);
  for (std::size_t i = 0; i < count; ++i) {
    const ProfPt& p = profile[i];
    const ProfPt& q = profile[(i + 1) % count];
    const float n = static_cast<float>(pieces[i]);
    for (uint64_t k = 0; k < pieces[i]; ++k) {
      // t runs from 0 to (n - 1) / n, so q is not emitted here; it begins the next segment.
      const float t = static_cast<float>(k) / n;
      // Each sample takes the material of the segment's start point.
      out.push_back(Sample{p.s + t * (q.s - p.s), p.z + t * (q.z - p.z), p.mat});
    }
  }
  return out;
}

float dist2(glm::vec3 a, glm::vec3 b) {
  const glm::vec3 d = a - b;
  return glm::dot(d, d);
}

}  // namespace

// k / n of a full turn in radians; k = n gives 2pi.
float theta(uint64_t k, uint64_t n) { return (static_cast<float>(k) / static_cast<float>(n)) * kTwoPi; }

Mesh cube(const Cube& op) {
  const float h = op.size * 0.5f;
  Mesh m;
  m.quad({-h, -h, +h}, {+h, -h, +h}, {+h, +h, +h}, {-h, +h, +h}, op.mat);  // +Z
  m.quad({+h, -h, -h}, {-h, -h, -h}, {-h, +h, -h}, {+h, +h, -h}, op.mat);  // -Z
  m.quad({+h, -h, +h}, {+h, -h, -h}, {+h, +h, -h}, {+h, +h, +h}, op.mat);  // +X
  m.quad({-h, -h, -h}, {-h, -h, +h}, {-h, +h, +h}, {-h, +h, -h}, op.mat);  // -X
  m.quad({-h, +h, +h}, {+h, +h, +h}, {+h, +h, -h}, {-h, +h, -h}, op.mat);  // +Y
  m.quad({-h, -h, -h}, {+h, -h, -h}, {+h, -h, +h}, {-h, -h, +h}, op.mat);  // -Y
  return m;
}

Built cylinder(const Cylinder& op) {
  // Fewer than 3 sides, or 0 rows, are raised to these minimums.
  const uint64_t sides = std::max<uint64_t>(op.sides, 3);
  const uint64_t rows = std::max<uint64_t>(op.rows, 1);
  const uint64_t wall_quads = count_mul(sides, rows);
  // With 3 sides and 1 row: 3 wall quads take 12 vertices and each cap a centre plus 3 ring
  // points, 8 more, so 20 vertices and 6 + 6 = 12 triangles.
  const uint64_t vertices = count_add(count_mul(wall_quads, 4), count_mul(sides + 1, 2));
  const uint64_t triangles = count_add(count_mul(wall_quads, 2), count_mul(sides, 2));
  if (auto err = check_size("Cylinder", vertices, triangles)) return *err;

  const float r = op.radius;
  const float z0 = -op.height * 0.5f;
  Mesh m;
  m.positions.reserve(vertices);
  m.uvs.reserve(vertices);
  m.tris.reserve(triangles);
  for (uint64_t i = 0; i < rows; ++i) {
    // The top of row i and the bottom of row i + 1 use the same expression, so neighbouring rows
    // share edges exactly.
    const float za = z0 + static_cast<float>(i) * op.height / static_cast<float>(rows);
    const float zb = z0 + static_cast<float>(i + 1) * op.height / static_cast<float>(rows);
    for (uint64_t n = 0; n < sides; ++n) {
      // The last segment's angle is 2pi as computed, not wrapped to 0.
      const float a0 = theta(n, sides);
      const float a1 = theta(n + 1, sides);
      m.quad(ring_point(r, a0, za), ring_point(r, a1, za), ring_point(r, a1, zb), ring_point(r, a0, zb), op.mat);
    }
  }
  // Caps: a centre and a ring each; the bottom fan winds the other way so
  // both face outward.
  for (const bool top : {false, true}) {
    const float z = top ? op.height * 0.5f : z0;
    // The centre comes before its ring, so the ring starts at centre + 1.
    const uint32_t centre = m.vertex({0.0f, 0.0f, z});
    const uint32_t first = static_cast<uint32_t>(m.positions.size());
    for (uint64_t k = 0; k < sides; ++k) m.vertex(ring_point(r, theta(k, sides), z));
    for (uint64_t k = 0; k < sides; ++k) {
      const auto here = first + static_cast<uint32_t>(k);
      // The modulo joins the last ring point back to the first.
      const auto next = first + static_cast<uint32_t>((k + 1) % sides);
      m.tris.push_back(top ? Tri{centre, here, next, op.mat} : Tri{centre, next, here, op.mat});
    }
  }
  return m;
}

Built revolve(const Revolve& op) {
  auto resampled = resample(op.profile);
  if (auto* err = std::get_if<std::string>(&resampled)) return *err;
  const std::vector<Sample>& q = std::get<std::vector<Sample>>(resampled);
  const uint64_t points = q.size();

  // A full turn (arc within 1e-5 of 1) wraps its last segment to ring 0.
  const bool full = op.arc >= 0.99999f;
  uint64_t segments = 0;
  uint64_t rings = 0;
  if (full) {
    segments = op.radial;
    rings = op.radial;
  } else {
    // arc 0.25 with radial 16 gives 4 segments and 5 rings; arc 0 still gives 1 segment.
    segments = num::saturate_cast<uint64_t>(num::max(std::ceil(op.arc * static_cast<float>(op.radial)), 1.0f));
    rings = count_add(segments, 1);
  }
  const uint64_t vertices = count_mul(rings, points);
  const uint64_t triangles = count_mul(count_mul(segments, points), 2);
  if (auto err = check_size("Revolve", vertices, triangles)) return *err;

  Mesh m;
  m.positions.reserve(vertices);
  m.uvs.reserve(vertices);
  for (uint64_t k = 0; k < rings; ++k) {
    // t is the fraction of a turn and also becomes the sample's u coordinate.
    const float t = full ? static_cast<float>(k) / static_cast<float>(op.radial)
                         : static_cast<float>(k) * op.arc / static_cast<float>(segments);
    const float angle = t * kTwoPi;
    for (const Sample& s : q) m.vertex(ring_point(s.s, angle, s.z), {t, 0.0f});
  }

  // Vertices are ring-major: sample n of ring g is at g * points + n.
  auto index = [&](uint64_t n, uint64_t ring) { return static_cast<uint32_t>(ring * points + n); };
  auto on_axis = [](float s) { return std::abs(s) <= 1e-6f; };
  for (uint64_t g = 0; g < segments; ++g) {
    // On a full turn rings equals segments, so the last segment wraps to ring 0; on a partial turn
    // rings is segments + 1 and g + 1 never wraps.
    const uint64_t g1 = (g + 1) % rings;
    for (uint64_t n = 0; n < points; ++n) {
      const uint64_t w = (n + 1) % points;
      const uint32_t mat = q[n].mat;
      // a and d lie on ring g, b and c on ring g1, and n and w are consecutive samples, closing
      // from the last sample to the first.
      const uint32_t a = index(n, g), b = index(n, g1), c = index(w, g1), d = index(w, g);
      if (on_axis(q[n].s)) {
        // A point on the axis is shared by every ring: a fan, or nothing
        // when the whole segment lies on the axis.
        if (!on_axis(q[w].s)) m.tris.push_back(Tri{a, c, d, mat});
      } else if (on_axis(q[w].s)) {
        m.tris.push_back(Tri{a, b, c, mat});
      } else if (dist2(m.positions[a], m.positions[c]) <= dist2(m.positions[b], m.positions[d])) {
        m.tris.push_back(Tri{a, b, c, mat});
        m.tris.push_back(Tri{a, c, d, mat});
      } else {
        m.tris.push_back(Tri{a, b, d, mat});
        m.tris.push_back(Tri{b, c, d, mat});
      }
    }
  }
  return m;
}

Built extrude(const Extrude& op) {
  const std::size_t n = op.poly.size();
  // Fewer than three outline points give an empty mesh, not an error.
  if (n < 3) return Mesh{};
  // 3n ring vertices plus the two centres, and 6 triangles per outline edge.
  if (auto err = check_size("Extrude", count_add(count_mul(n, 3), 2), count_mul(n, 6))) return *err;

  glm::vec2 sum(0.0f);
  for (const auto& [x, y] : op.poly) sum += glm::vec2(x, y);
  // c is the average of the outline points, which the top ring shrinks toward and the caps fan
  // from.
  const glm::vec2 c = sum / static_cast<float>(n);
  // The inset is clamped, the drop is not: a chamfer above 0.49 still drops
  // the edge by half its value, and a negative one raises it.
  const float inset = num::clamp(op.chamfer, 0.0f, 0.49f);
  const float drop = 0.5f * op.chamfer * std::abs(op.z1 - op.z0);

  Mesh m;
  m.positions.reserve(3 * n + 2);
  m.uvs.reserve(3 * n + 2);
  for (const auto& [x, y] : op.poly) {
    const glm::vec2 p(x, y);
    // The top ring moves toward c by the inset fraction; inset 0.2 moves each point a fifth of the
    // way.
    const glm::vec2 a = p + (c - p) * inset;
    m.vertex({a.x, a.y, op.z1});
  }
  for (const auto& [x, y] : op.poly) m.vertex({x, y, op.z1 - drop});
  for (const auto& [x, y] : op.poly) m.vertex({x, y, op.z0});
  const uint32_t top = m.vertex({c.x, c.y, op.z1});
  const uint32_t bottom = m.vertex({c.x, c.y, op.z0});

  const auto count = static_cast<uint32_t>(n);
  m.tris.reserve(6 * n);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t k1 = (k + 1) % count;
    // Ring a (0 to n-1) is the inset top edge, b (n to 2n-1) the dropped edge, and c (2n to 3n-1)
    // the bottom; each edge gets a top fan triangle, a chamfer quad, a wall quad and a bottom fan
    // triangle.
    const uint32_t a0 = k, a1 = k1, b0 = count + k, b1 = count + k1, c0 = 2 * count + k, c1 = 2 * count + k1;
    m.tris.push_back(Tri{top, a0, a1, op.mat});
    m.tris.push_back(Tri{a0, b0, b1, op.mat});
    m.tris.push_back(Tri{a0, b1, a1, op.mat});
    m.tris.push_back(Tri{b0, c0, c1, op.mat});
    m.tris.push_back(Tri{b0, c1, b1, op.mat});
    m.tris.push_back(Tri{bottom, c1, c0, op.mat});
  }
  return m;
}

Mesh rock_op(const Rock& op) {
  // Built once: every rock displaces the same sphere.
  static const gem::Icosphere sphere = gem::icosphere(4);
  // The seed only shifts the phase of the noise, so equal seeds give equal rocks.
  const float c = static_cast<float>(op.seed) * 0.618f;
  std::vector<glm::vec3> displaced;
  displaced.reserve(sphere.positions.size());
  for (const glm::vec3& u : sphere.positions) {
    const float noise = 0.55f * ops::sin(3.1f * u.x + c) * ops::cos(2.7f * u.y - c) +
                        0.28f * ops::cos(5.1f * u.z) * ops::sin(6.3f * u.y + c) +
                        0.16f * ops::sin(11.0f * u.x - c) * ops::sin(9.4f * u.z + c);
    const float rho = op.radius * (1.0f + 0.3f * noise);
    // Each axis is stretched by its own factor, so the rock is not round even at zero noise.
    displaced.push_back({1.18f * u.x * rho, 0.8f * u.y * rho, 1.02f * u.z * rho});
  }
  // Flat shading: three fresh vertices per triangle.
  Mesh m;
  m.positions.reserve(sphere.tris.size() * 3);
  m.uvs.reserve(sphere.tris.size() * 3);
  m.tris.reserve(sphere.tris.size());
  for (const auto& [i, j, k] : sphere.tris) {
    // first is the new triangle's first vertex; the other two follow at first + 1 and first + 2.
    const uint32_t first = m.vertex(displaced[i]);
    m.vertex(displaced[j]);
    m.vertex(displaced[k]);
    m.tris.push_back(Tri{first, first + 1, first + 2, op.mat});
  }
  return m;
}

}  // namespace morvane::ops
