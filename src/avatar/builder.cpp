/*
 * Builds the avatar mesh as a triangle soup. Each primitive computes analytic corners (position,
 * normal, uv) and hands every triangle to tri, which fixes its winding, replaces unusable normals
 * and appends three fresh vertices plus one index row carrying the material id. ellipsoid and loft
 * sample parametric surfaces on a grid. hair_curve first resamples its control points with a
 * Catmull-Rom spline, then carries a twist-free frame along them with shortest_arc before sweeping
 * a ten-sided tube. unit_or_zero is the shared guard that turns degenerate directions into zero,
 * so tri can detect and replace them.
 */
#include "avatar/builder.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace morvane::avatar {
namespace {

constexpr float kPi = 3.14159265358979f;
// Sides of every hair tube. Side 10 repeats side 0's position with u = 1, so the texture seam gets
// its own vertices.
constexpr uint32_t kHairSides = 10;
constexpr uint32_t kHairSteps = 6;  // spline samples per control-point span

// The vector scaled to unit length, or zero when it has no direction (zero
// or not finite). The length is taken in f64 so that tiny and huge vectors
// still come out of unit length.
glm::vec3 unit_or_zero(glm::vec3 v) {
  // Widening to double before squaring keeps components such as 1e-30 or 1e20 from underflowing to
  // 0 or overflowing to infinity, as they would if squared in float.
  const double x = v.x, y = v.y, z = v.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  // The negated test also catches a NaN length, so any NaN component yields zero as well.
  if (!(length > 0.0) || !std::isfinite(length)) return glm::vec3(0.0f);
  return glm::vec3(static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length));
}

bool is_zero(glm::vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The Catmull-Rom spline of the span P1 -> P2 at s in [0, 1].
glm::vec4 catmull_rom(glm::vec4 p0, glm::vec4 p1, glm::vec4 p2, glm::vec4 p3, float s) {
  // At s = 0 this returns p1 and at s = 1 it returns p2, so consecutive spans meet exactly. Width
  // rides in w and is interpolated the same way.
  const float s2 = s * s, s3 = s2 * s;
  return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                 (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * s3);
}

// Samples of the spline through the control points, six per span and the
// last point itself, width factors clamped to [0, 1.08].
std::vector<glm::vec4> spline_samples(std::span<const HairPoint> points) {
  std::vector<glm::vec4> samples;
  if (points.empty()) return samples;
  auto point = [&](std::size_t i) { return glm::vec4(points[i].position, points[i].width); };
  const std::size_t last = points.size() - 1;
  for (std::size_t i = 1; i <= last; ++i) {
    // Missing neighbours are the end points repeated. For the first span p0 = p1 = point 0, and
    // for the last span p3 = p2 = the last point.
    const glm::vec4 p0 = point(i >= 2 ? i - 2 : 0), p1 = point(i - 1), p2 = point(i), p3 = point(std::min(i + 1, last));
    // Steps stop at 5/6 because the next span's s = 0 supplies the end. So n points give 6 * (n -
    // 1) + 1 samples: 3 points give 13, and one point gives only itself.
    for (uint32_t step = 0; step < kHairSteps; ++step)
      samples.push_back(catmull_rom(p0, p1, p2, p3, static_cast<float>(step) / static_cast<float>(kHairSteps)));
  }
  samples.push_back(point(last));
  // The clamp comes after interpolation because the spline can overshoot its control widths
  // between points. A NaN width becomes 0.
  for (glm::vec4& s : samples) s.w = std::clamp(std::isnan(s.w) ? 0.0f : s.w, 0.0f, 1.08f);
  return samples;
}

}  // namespace

glm::quat shortest_arc(glm::vec3 from, glm::vec3 to) {
  const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
  if (is_zero(from) || is_zero(to)) return identity;
  const float d = glm::dot(from, to);
  if (d >= 1.0f - 1e-6f) return identity;
  // Opposite vectors have a zero cross product, so the axis is made perpendicular to from by
  // crossing with +X, or with +Y when from lies along X. A quaternion with w = 0 is a half turn.
  if (d <= -1.0f + 1e-6f) {
    glm::vec3 axis = glm::cross(from, glm::vec3(1.0f, 0.0f, 0.0f));
    if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(from, glm::vec3(0.0f, 1.0f, 0.0f));
    axis = unit_or_zero(axis);
    return glm::quat(0.0f, axis.x, axis.y, axis.z);
  }
  // Half-angle form, with w = s / 2 and xyz = cross / s. For from = (1,0,0) and to = (0,1,0): d =
  // 0 and s = sqrt 2, so w = z ≈ 0.707, a quarter turn about +Z.
  const glm::vec3 axis = glm::cross(from, to);
  const float s = std::sqrt((1.0f + d) * 2.0f);
  return glm::normalize(glm::quat(s * 0.5f, axis.x / s, axis.y / s, axis.z / s));
}

void Builder::tri(uint32_t k, Corner a, Corner b, Corner c) {
  const glm::vec3 face = glm::cross(b.position - a.position, c.position - a.position);
  // The swap makes the counter-clockwise side face where the corner normals point, whatever order
  // a caller passes the corners in. The fallback below is computed after the swap, so it faces the
  // same way.
  if (glm::dot(face, a.normal + b.normal + c.normal) < 0.0f) std::swap(b, c);
  // A corner without a usable normal (a collapsed frame, a zero radius)
  // takes the face's: a file's normals must all be of unit length. A face
  // without area has none either; up is as good as any then.
  glm::vec3 fallback = unit_or_zero(glm::cross(b.position - a.position, c.position - a.position));
  if (is_zero(fallback)) fallback = glm::vec3(0.0f, 1.0f, 0.0f);
  // n is read before the pushes, so the new vertices are n, n + 1 and n + 2 and are never shared
  // with another triangle.
  const uint32_t n = static_cast<uint32_t>(positions.size());
  for (const Corner* corner : {&a, &b, &c}) {
    const glm::vec3 normal = unit_or_zero(corner->normal);
    positions.push_back(corner->position);
    normals.push_back(is_zero(normal) ? fallback : normal);
    uvs.push_back(corner->uv);
  }
  tris.emplace_back(n, n + 1, n + 2, kFirstMaterialId + k);
}

void Builder::ellipsoid(glm::vec3 centre, glm::vec3 radii, uint32_t k, uint32_t segments, uint32_t rings,
                        glm::quat rotation) {
  // A zero count would divide by zero in the angle steps, so nothing is drawn.
  if (segments == 0 || rings == 0) return;
  // These floored radii are used only as divisors for normals. Positions keep the given radii, so
  // a zero radius flattens the shape without a division by zero.
  const glm::vec3 safe(std::max(radii.x, 0.00001f), std::max(radii.y, 0.00001f), std::max(radii.z, 0.00001f));
  auto corner = [&](uint32_t j, uint32_t i) {
    const float phi = kPi * static_cast<float>(j) / static_cast<float>(rings);
    const float theta = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const float sp = std::sin(phi), cp = std::cos(phi), st = std::sin(theta), ct = std::cos(theta);
    const glm::vec3 p(radii.x * sp * ct, radii.y * cp, radii.z * sp * st);
    // The normal is the gradient p / r^2 of the ellipsoid's equation, written through the angles;
    // it is not the radial direction.
    const glm::vec3 n = unit_or_zero(glm::vec3(sp * ct / safe.x, cp / safe.y, sp * st / safe.z));
    // Normals turn by the same rotation as positions, which keeps them perpendicular to the
    // surface. u runs around the ellipsoid and v goes from 1 at the +Y pole to 0 at the -Y pole.
    return Corner{rotation * p + centre, rotation * n,
                  glm::vec2(static_cast<float>(i) / static_cast<float>(segments),
                            1.0f - static_cast<float>(j) / static_cast<float>(rings))};
  };
  for (uint32_t j = 0; j < rings; ++j) {
    for (uint32_t i = 0; i < segments; ++i) {
      const Corner a = corner(j, i), b = corner(j + 1, i), c = corner(j + 1, i + 1), d = corner(j, i + 1);
      // In the top ring a and d both sit at the +Y pole, and in the bottom ring b and c sit at the
      // -Y pole; skipping those degenerate triangles leaves fans. With rings = 8 and segments = 16
      // that gives 16 * 14 = 224 triangles, and rings = 1 gives none.
      if (j != 0) tri(k, a, b, d);
      if (j + 1 < rings) tri(k, b, c, d);
    }
  }
}

void Builder::loft(std::span<const Ring> rings, uint32_t k, uint32_t segments) {
  if (segments == 0) return;
  auto corner = [&](std::size_t r, uint32_t j) {
    const float theta = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
    const float ct = std::cos(theta), st = std::sin(theta);
    const Ring& ring = rings[r];
    // The normal ignores any change of radius between rings, so it lies in the XZ plane. A zero
    // half-width makes it infinite or NaN, which unit_or_zero zeroes so tri substitutes the face
    // normal. v is the ring index, not a 0..1 value.
    return Corner{glm::vec3(ring.rx * ct, ring.y, ring.rz * st), unit_or_zero(glm::vec3(ct / ring.rx, 0.0f, st / ring.rz)),
                  glm::vec2(static_cast<float>(j) / static_cast<float>(segments), static_cast<float>(r))};
  };
  // Fewer than two rings make no band and therefore no triangles.
  for (std::size_t r = 0; r + 1 < rings.size(); ++r) {
    for (uint32_t j = 0; j < segments; ++j) {
      const Corner p = corner(r, j), q = corner(r + 1, j), p1 = corner(r, j + 1), q1 = corner(r + 1, j + 1);
      tri(k, p, q, p1);
      tri(k, q, q1, p1);
    }
  }
}

void Builder::hair_curve(std::span<const HairPoint> points, glm::vec3 reference, uint32_t k, float across,
                         float along) {
  const std::vector<glm::vec4> samples = spline_samples(points);
  // Zero or one control point gives fewer than two samples and no tube.
  if (samples.size() < 2) return;
  const std::size_t last = samples.size() - 1;

  std::vector<glm::vec3> tangents(samples.size());
  // Tangents are central differences, one-sided at both ends.
  for (std::size_t i = 0; i <= last; ++i)
    tangents[i] = unit_or_zero(glm::vec3(samples[std::min(i + 1, last)]) - glm::vec3(samples[i > 0 ? i - 1 : 0]));

  // A frame carried along the curve by the turn between tangents, so the
  // tube does not twist.
  std::vector<glm::vec3> frame(samples.size());
  // The reference is projected off the first tangent. When what remains has a squared length below
  // 0.1, +X is used instead.
  const glm::vec3 first = reference - glm::dot(reference, tangents[0]) * tangents[0];
  frame[0] = glm::dot(first, first) < 0.1f ? glm::vec3(1.0f, 0.0f, 0.0f) : unit_or_zero(first);
  for (std::size_t i = 1; i <= last; ++i) {
    const glm::vec3 turned = shortest_arc(tangents[i - 1], tangents[i]) * frame[i - 1];
    // Projecting again after each turn removes drift, so every frame stays perpendicular to its
    // own tangent.
    frame[i] = unit_or_zero(turned - glm::dot(turned, tangents[i]) * tangents[i]);
  }

  auto vertex = [&](std::size_t i, uint32_t m) {
    const float theta = 2.0f * kPi * static_cast<float>(m) / static_cast<float>(kHairSides);
    const float ct = std::cos(theta), st = std::sin(theta);
    const glm::vec3 n = frame[i];
    const glm::vec3 b = unit_or_zero(glm::cross(tangents[i], n));
    const float w = samples[i].w;
    // The normal divides by the radii, like an ellipse's gradient, so it stays perpendicular to a
    // flattened cross-section. A width factor of 0 collapses the ring onto the centreline point.
    return Corner{glm::vec3(samples[i]) + w * (across * ct * n + along * st * b),
                  unit_or_zero(ct * n / across + st * b / along),
                  glm::vec2(static_cast<float>(m) / static_cast<float>(kHairSides),
                            static_cast<float>(i) / static_cast<float>(last))};
  };
  // Each span between samples gives 20 triangles. For example, 3 control points make 12 spans and
  // 240 triangles, plus the 10 of the cap.
  for (std::size_t i = 0; i < last; ++i) {
    for (uint32_t m = 0; m < kHairSides; ++m) {
      const Corner a = vertex(i, m), b = vertex(i + 1, m), c = vertex(i, m + 1), d = vertex(i + 1, m + 1);
      tri(k, a, b, c);
      tri(k, b, d, c);
    }
  }
  // Only the root is capped: every avatar curve tapers to a point.
  const Corner centre{glm::vec3(samples[0]), -tangents[0], glm::vec2(0.5f, 0.0f)};
  // The cap's centre normal points back along the curve; tri still corrects each fan triangle's
  // winding against it.
  for (uint32_t m = 0; m < kHairSides; ++m) tri(k, centre, vertex(0, m + 1), vertex(0, m));
}

}  // namespace morvane::avatar
