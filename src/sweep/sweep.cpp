/*
 * Implements the sweep generators that build a Mesh. catmull densifies control points and helix
 * lays points around an axis; sweep_tube wraps such polylines in rings of vertices, and lathe
 * revolves a radius field about an axis_basis frame. Both surface builders append their ring
 * vertices first, join consecutive rings through stitch_rings (which counts from vertex 0 of a
 * fresh mesh), then add caps; callers combine pieces with Mesh::merge. vnoise2 supplies hashed
 * lattice noise for radius fields. Every function builds its result from its arguments alone, with
 * no state shared between calls.
 */
#include "sweep/sweep.h"

#include <cmath>
#include <numbers>

#include "util/num.h"

namespace morvane::sweep {
namespace {

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

float dot3(glm::vec3 a, glm::vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

glm::vec3 cross3(glm::vec3 a, glm::vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length3(glm::vec3 v) { return std::sqrt(dot3(v, v)); }

// Three xorshift steps over the mixed corner coordinates; corner_value reads only the low 16 bits
// of the result.
uint32_t corner_hash(uint32_t a, uint32_t b) {
  uint32_t w = a ^ b ^ 0x6547u;
  w ^= w << 13;
  w ^= w >> 17;
  w ^= w << 5;
  return w;
}

// Maps the hash's low 16 bits onto [-1, 1]: 0 gives -1, 65535 gives 1, and 32768 lands just above
// 0.
float corner_value(uint32_t a, uint32_t b) {
  return static_cast<float>(corner_hash(a, b) & 0xFFFFu) / 65535.0f * 2.0f - 1.0f;
}

// Rotates v about the unit axis by the angle whose sine and cosine are given.
glm::vec3 rotate(glm::vec3 v, glm::vec3 axis, float c, float s) {
  return v * c + cross3(axis, v) * s + axis * (dot3(axis, v) * (1.0f - c));
}

// The counts are capacity hints only, so a low estimate costs reallocation, not correctness.
void reserve(Mesh& m, std::size_t verts, std::size_t tris) {
  m.positions.reserve(verts);
  m.normals.reserve(verts);
  m.uvs.reserve(verts);
  m.tris.reserve(tris);
}

// Keeps positions, normals and uvs the same length, which merge and every triangle index rely on.
void push_vertex(Mesh& m, glm::vec3 p, glm::vec3 n, glm::vec2 uv) {
  m.positions.push_back(p);
  m.normals.push_back(n);
  m.uvs.push_back(uv);
}

// Side triangles between `rings` consecutive rings of `sides` vertices
// starting at vertex 0 of the mesh.
void stitch_rings(Mesh& m, uint32_t rings, uint32_t sides, uint32_t mat) {
  // Each quad between ring i and ring i + 1 at column k gives two triangles, and k1 wraps the last
  // column back to 0 so the tube closes. With sides = 4, quad k = 3 of ring 0 uses vertices 3, 0,
  // 4 and 7.
  for (uint32_t i = 0; i + 1 < rings; ++i)
    for (uint32_t k = 0; k < sides; ++k) {
      const uint32_t k1 = (k + 1) % sides;
      const uint32_t a = i * sides, b = (i + 1) * sides;
      m.tris.push_back({a + k, b + k1, b + k, mat});
      m.tris.push_back({a + k, a + k1, b + k1, mat});
    }
}

}  // namespace

// Offsets every index of other by this mesh's old vertex count and keeps its material. With 10
// vertices here, other's {0, 1, 2, m} becomes {10, 11, 12, m}.
void Mesh::merge(const Mesh& other) {
  const auto base = static_cast<uint32_t>(positions.size());
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  normals.insert(normals.end(), other.normals.begin(), other.normals.end());
  uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
  tris.reserve(tris.size() + other.tris.size());
  for (const glm::uvec4& t : other.tris) tris.push_back({t.x + base, t.y + base, t.z + base, t.w});
}

// Example: x = 0.25 gives 0.0625 * 2.5 = 0.15625; any x below 0 gives 0 and any above 1 gives 1.
float ss(float x) {
  const float c = num::clamp(x, 0.0f, 1.0f);
  return c * c * (3.0f - 2.0f * c);
}

// !(len > 0) also rejects a NaN length. The finiteness check catches a tiny length whose quotient
// overflows.
glm::vec3 unit_or_zero(glm::vec3 v) {
  const float len = length3(v);
  if (!(len > 0.0f)) return glm::vec3(0.0f);
  const glm::vec3 u = v / len;
  if (!std::isfinite(u.x) || !std::isfinite(u.y) || !std::isfinite(u.z)) return glm::vec3(0.0f);
  return u;
}

// Segment j runs from points[j] to points[j + 1] for v in [0, 1). Neighbours clamp to the ends, so
// the first segment uses points[0] twice and the last uses points[n] twice. The closing push adds
// the final control point that v = 1 would reach; with count = 0 only that point comes back.
std::vector<glm::vec3> catmull(std::span<const glm::vec3> points, uint32_t count) {
  if (points.size() < 2) return {points.begin(), points.end()};
  const std::size_t n = points.size() - 1;
  std::vector<glm::vec3> out;
  out.reserve(n * count + 1);
  for (std::size_t j = 0; j < n; ++j) {
    const glm::vec3 p0 = points[j == 0 ? 0 : j - 1];
    const glm::vec3 p1 = points[j];
    const glm::vec3 p2 = points[j + 1];
    const glm::vec3 p3 = points[std::min(j + 2, n)];
    for (uint32_t k = 0; k < count; ++k) {
      // At v = 0 the polynomial reduces to p1, so every control point is hit exactly.
      const float v = static_cast<float>(k) / static_cast<float>(count);
      const glm::vec3 c1 = p2 - p0;
      const glm::vec3 c2 = 2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3;
      const glm::vec3 c3 = 3.0f * (p1 - p2) + p3 - p0;
      out.push_back(0.5f * (2.0f * p1 + c1 * v + c2 * (v * v) + c3 * (v * v * v)));
    }
  }
  out.push_back(points[n]);
  return out;
}

// Blends four hashed corner values with smoothstep weights. For a fractional part of 0.25 the
// weight is 0.15625, so the value lies 15.6 percent of the way from the lower corner to the upper.
float vnoise2(float x, float y) {
  const float flx = std::floor(x), fly = std::floor(y);
  const int32_t ix = num::saturate_cast<int32_t>(flx);
  const int32_t iy = num::saturate_cast<int32_t>(fly);
  // The fraction from the float floor: the same as x - ix wherever the
  // floor fits 32 bits, and still within [0, 1) where it does not.
  const float fx = x - flx, fy = y - fly;
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  // The scaling uses wrapping unsigned arithmetic, so adding the stride names the next lattice
  // line: X + 1973 equals (ix + 1) * 1973 modulo 2^32.
  const uint32_t X = static_cast<uint32_t>(ix) * 1973u;
  const uint32_t Y = static_cast<uint32_t>(iy) * 9277u;
  const float c00 = corner_value(X, Y), c10 = corner_value(X + 1973u, Y);
  const float c01 = corner_value(X, Y + 9277u), c11 = corner_value(X + 1973u, Y + 9277u);
  return (1.0f - sy) * ((1.0f - sx) * c00 + sx * c10) + sy * ((1.0f - sx) * c01 + sx * c11);
}

// An axis along z makes axis x (0, 0, 1) vanish, so u comes from the x axis instead. A zero axis
// gives a zero a, and then u and v are zero too.
Basis axis_basis(glm::vec3 axis) {
  const glm::vec3 a = unit_or_zero(axis);
  const glm::vec3 c = cross3(a, {0.0f, 0.0f, 1.0f});
  const glm::vec3 u = dot3(c, c) < 1e-6f ? unit_or_zero(cross3(a, {1.0f, 0.0f, 0.0f})) : unit_or_zero(c);
  return {a, u, cross3(a, u)};
}

Mesh sweep_tube(std::span<const glm::vec3> points, const TubeRadius& radius, const TubeShape& shape) {
  Mesh m;
  const std::size_t n = points.size();
  const uint32_t sides = shape.sides;
  if (n < 2 || sides < 3) return m;
  reserve(m, n * sides + 2, (n - 1) * sides * 2 + 2 * std::size_t{sides});

  // Inner points use central differences and the ends use one-sided ones; a repeated point can
  // give a zero tangent.
  std::vector<glm::vec3> tangent(n);
  for (std::size_t i = 0; i < n; ++i)
    tangent[i] = unit_or_zero(points[std::min(i + 1, n - 1)] - points[i == 0 ? 0 : i - 1]);

  // The first frame vector is perpendicular to the first tangent and to z, or to y when the
  // tangent lies along z.
  const glm::vec3 start = cross3(tangent[0], {0.0f, 0.0f, 1.0f});
  glm::vec3 frame =
      dot3(start, start) < 1e-6f ? unit_or_zero(cross3(tangent[0], {0.0f, 1.0f, 0.0f})) : unit_or_zero(start);

  float along = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const glm::vec3 t = tangent[i];
    // Parallel transport: the frame turns about tangent[i-1] x t by the angle whose sine is that
    // cross product's length. It therefore follows the path's bend without twisting about it, and
    // straight steps leave it unchanged.
    if (i > 0) {
      along += length3(points[i] - points[i - 1]);
      const glm::vec3 a = cross3(tangent[i - 1], t);
      const float la = length3(a);
      if (la > 1e-6f) {
        const float phi = std::asin(num::min(la, 1.0f));
        frame = unit_or_zero(rotate(frame, a / la, std::cos(phi), std::sin(phi)));
      }
    }
    // Re-projects the frame off the tangent so that rounding drift never tilts the ring along the
    // path.
    const glm::vec3 nh = unit_or_zero(frame - t * dot3(t, frame));
    const glm::vec3 b = cross3(t, nh);
    const float r = radius(static_cast<float>(i) / static_cast<float>(n - 1));
    // The cross-section is an ellipse with semi-axes r along nh and aspect * r along b, and its
    // flanks (cos theta near 0) shrink by up to pinch. With pinch 0.3, the point at theta = pi/2
    // sits at 0.7 * aspect * r.
    auto offset = [&](float theta) {
      const float c = std::cos(theta), s = std::sin(theta);
      return nh * (r * c) + b * (shape.aspect * r * s * (1.0f - shape.pinch * std::exp(-7.0f * c * c)));
    };
    for (uint32_t k = 0; k < sides; ++k) {
      const float f = static_cast<float>(k) / static_cast<float>(sides);
      const float theta = kTau * f;
      const glm::vec3 o = offset(theta);
      // The normal is the tangent crossed with a small central difference of the section edge,
      // flipped whenever it points inward.
      glm::vec3 normal = unit_or_zero(cross3(t, offset(theta + 0.012f) - offset(theta - 0.012f)));
      if (dot3(normal, o) < 0.0f) normal = -normal;
      // v accumulates chord length, so the texture stretches with the path rather than with the
      // point count.
      push_vertex(m, points[i] + o, normal, {f, shape.uv_scale * along});
    }
  }
  stitch_rings(m, static_cast<uint32_t>(n), sides, shape.mat);

  // Each cap is a fan of triangles around a centre pushed beyond the end along its tangent by 0.92
  // of the radius (less for flattened sections). The caps are shallow cones that reuse the end
  // rings' vertices. They wind in opposite orders because they face opposite ways.
  const float cap = 0.92f * num::min(shape.aspect, 1.0f);
  const auto first_centre = static_cast<uint32_t>(n * sides);
  const uint32_t last_ring = static_cast<uint32_t>((n - 1) * sides);
  push_vertex(m, points[0] - tangent[0] * (radius(0.0f) * cap), -tangent[0], {0.0f, 0.0f});
  push_vertex(m, points[n - 1] + tangent[n - 1] * (radius(1.0f) * cap), tangent[n - 1], {0.0f, 0.0f});
  for (uint32_t k = 0; k < sides; ++k)
    m.tris.push_back({first_centre, (k + 1) % sides, k, shape.mat});
  for (uint32_t k = 0; k < sides; ++k)
    m.tris.push_back({first_centre + 1, last_ring + k, last_ring + (k + 1) % sides, shape.mat});
  return m;
}

Mesh lathe(glm::vec3 origin, glm::vec3 axis, uint32_t rings, uint32_t sides, const LatheRadius& radius, uint32_t mat,
           float length) {
  Mesh m;
  if (rings == 0 || sides < 3) return m;
  const std::size_t ring_count = std::size_t{rings} + 1;
  // Caps get their own sides + 1 vertices each, so their flat normals never bend the side normals
  // at the rim.
  reserve(m, ring_count * sides + 2 * (std::size_t{sides} + 1), rings * std::size_t{sides} * 2 + 2 * std::size_t{sides});
  const Basis basis = axis_basis(axis);
  auto dir = [&](float f) { return basis.u * std::cos(kTau * f) + basis.v * std::sin(kTau * f); };
  auto at = [&](float h, float f) { return origin + basis.a * h + dir(f) * radius(h, f); };

  // Ring i sits at h = length * i / rings, so the last ring is at h = length; texture v is h
  // itself.
  for (uint32_t i = 0; i <= rings; ++i) {
    const float h = length * static_cast<float>(i) / static_cast<float>(rings);
    for (uint32_t k = 0; k < sides; ++k) {
      const float f = static_cast<float>(k) / static_cast<float>(sides);
      // The normal comes from finite differences of the surface in h and around f. It is negated
      // so that it points outward for the right-handed (u, v, a) that axis_basis builds.
      const glm::vec3 along = at(h + 0.004f, f) - at(h - 0.004f, f);
      const glm::vec3 around = at(h, f + 0.002f) - at(h, f - 0.002f);
      push_vertex(m, at(h, f), -unit_or_zero(cross3(along, around)), {f, h});
    }
  }
  stitch_rings(m, rings + 1, sides, mat);

  // Top caps wind centre, a, b and bottom caps wind the reverse, so each faces along its own
  // normal.
  auto cap = [&](float h, glm::vec3 normal, bool top) {
    const auto centre = static_cast<uint32_t>(m.positions.size());
    push_vertex(m, origin + basis.a * h, normal, {0.0f, 0.0f});
    for (uint32_t k = 0; k < sides; ++k)
      push_vertex(m, at(h, static_cast<float>(k) / static_cast<float>(sides)), normal, {0.0f, 0.0f});
    for (uint32_t k = 0; k < sides; ++k) {
      const uint32_t a = centre + 1 + k, b = centre + 1 + (k + 1) % sides;
      m.tris.push_back(top ? glm::uvec4{centre, a, b, mat} : glm::uvec4{centre, b, a, mat});
    }
  };
  cap(0.0f, -basis.a, false);
  cap(length, basis.a, true);
  return m;
}

std::vector<glm::vec3> helix(glm::vec3 centre, glm::vec3 axis, float turns, float pitch, float phase) {
  const Basis basis = axis_basis(axis);
  // Fourteen points per turn: turns = 2.5 gives 35 steps and 36 points, with t running from 0 to
  // 2.5 and rising 2.5 * pitch along the axis.
  const uint32_t count = num::saturate_cast<uint32_t>(turns * 14.0f);
  std::vector<glm::vec3> out;
  out.reserve(std::size_t{count} + 1);
  for (uint32_t i = 0; i <= count; ++i) {
    // A helix of less than a fourteenth of a turn is its first point.
    const float t = count == 0 ? 0.0f : turns * static_cast<float>(i) / static_cast<float>(count);
    const float theta = phase + kTau * t;
    out.push_back(centre + 0.315f * (basis.u * std::cos(theta) + basis.v * std::sin(theta)) + basis.a * (t * pitch));
  }
  return out;
}

}  // namespace morvane::sweep
