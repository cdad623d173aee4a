// The avatar's mesh accumulator and its analytic primitives: triangles,
// ellipsoids, lofted rings and spline hair tubes. Every triangle gets three
// vertices of its own, so the body can later be bound to its skeleton one
// vertex at a time without any vertex belonging to two bones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace morvane::avatar {

// Triangles carry 64 + k for avatar material k (0-8): the ids that select
// entries of an imported material table.
inline constexpr uint32_t kFirstMaterialId = 64;

struct Corner {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f};
  glm::vec2 uv{0.0f};
};

// A loft ring: height and the half-widths of its ellipse along x and z.
struct Ring {
  float y = 0, rx = 0, rz = 0;
};

// A hair control point: position and width factor.
struct HairPoint {
  glm::vec3 position{0.0f};
  float width = 0;
};

struct Builder {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // unit length
  std::vector<glm::vec2> uvs;
  std::vector<glm::uvec4> tris;  // n, n + 1, n + 2, material id

  // Appends one triangle with material 64 + k. Its winding is made to agree
  // with the corner normals (b and c swap when the face normal points
  // against their sum). A corner normal that cannot be normalised takes the
  // face normal instead, so every stored normal has unit length.
  void tri(uint32_t k, Corner a, Corner b, Corner c);

  // An ellipsoid of `segments` around and `rings` pole to pole (+Y pole
  // first), turned by the unit quaternion `rotation` and then moved to
  // `centre`: segments * (2 * rings - 2) triangles, fans at the poles.
  void ellipsoid(glm::vec3 centre, glm::vec3 radii, uint32_t k, uint32_t segments, uint32_t rings,
                 glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

  // An open tube through elliptic rings: 2 * segments * (rings - 1)
  // triangles.
  void loft(std::span<const Ring> rings, uint32_t k, uint32_t segments);

  // A ten-sided tube along a Catmull-Rom spline through the control points,
  // its cross-section an ellipse of radii `across` (along the frame normal,
  // which starts from `reference`) and `along` scaled by each sample's width
  // factor, capped at its start: 120 * (points - 1) + 10 triangles.
  void hair_curve(std::span<const HairPoint> points, glm::vec3 reference, uint32_t k, float across, float along);
};

// The shortest-arc rotation taking unit vector `from` to unit vector `to`
// (a half turn about an axis perpendicular to `from` when they oppose; the
// identity when either is zero).
glm::quat shortest_arc(glm::vec3 from, glm::vec3 to);

}  // namespace morvane::avatar
