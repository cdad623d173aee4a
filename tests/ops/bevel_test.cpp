// Bevel: where the face corners go, which edges get strips and which
// vertices caps, and which way every new piece faces.
#include <gtest/gtest.h>

#include <cmath>

#include "ops/bevel.h"
#include "ops/mesh_checks.h"
#include "ops/primitives.h"

namespace morvane::ops {
namespace {

// A box of half-sizes h centred on the origin, from the cube's corners.
Mesh box(glm::vec3 h, uint32_t mat = 0) {
  Mesh m = cube(Cube{2.0f, mat});
  for (glm::vec3& p : m.positions) p *= h;
  return m;
}

// Every triangle faces away from the centre of a convex solid around the
// origin.
void expect_outward(const Mesh& m) {
  for (std::size_t k = 0; k < m.tris.size(); ++k) {
    const Tri& t = m.tris[k];
    const glm::vec3 centre = (m.positions[t.a] + m.positions[t.b] + m.positions[t.c]) / 3.0f;
    EXPECT_GT(glm::dot(normal_of(m, t), centre), 0.0f) << "triangle " << k;
  }
}

TEST(Bevel, ACubeGetsShrunkFacesEdgeStripsAndCornerCaps) {
  const Mesh m = built(bevel(cube(Cube{2.0f, 5}), 0.1f));
  expect_valid(m);
  ASSERT_EQ(m.positions.size(), 24u);
  // 12 face triangles, 12 edges x 2 strip triangles, 8 three-corner caps.
  ASSERT_EQ(m.tris.size(), 12u + 24u + 8u);
  const float step = 0.1f / std::sqrt(2.0f);
  for (const glm::vec3& p : m.positions) {
    // 0.1 from a cube corner along the face diagonal: one coordinate still
    // at +-1, the other two pulled in by 0.1 / sqrt(2).
    int on_face = 0;
    for (int axis = 0; axis < 3; ++axis) {
      if (std::abs(p[axis]) == 1.0f)
        ++on_face;
      else
        EXPECT_NEAR(std::abs(p[axis]), 1.0f - step, 1e-6f);
    }
    EXPECT_EQ(on_face, 1);
  }
  for (const glm::vec2& uv : m.uvs) EXPECT_EQ(uv, glm::vec2(0.0f));
  for (const Tri& t : m.tris) EXPECT_EQ(t.mat, 5u);
  expect_outward(m);
}

TEST(Bevel, CornersStopShortOfTheirFaceCentre) {
  // A slab 2 x 2 x 0.2. The corners of its thin side faces are about 1.005
  // from their centre, so an amount of 1 is cut to 0.9 of that; the broad
  // faces' corners, sqrt(2) from theirs, move the whole amount.
  const Mesh m = built(bevel(box({1, 1, 0.1f}), 1.0f));
  // The +X face's corners come third, after those of +Z and -Z.
  const glm::vec3 centre(1, 0, 0);
  for (uint32_t k = 8; k < 12; ++k) {
    const glm::vec3 p = m.positions[k];
    EXPECT_EQ(p.x, 1.0f);
    const glm::vec3 vertex(1, p.y > 0 ? 1 : -1, p.z > 0 ? 0.1f : -0.1f);
    EXPECT_NEAR(glm::length(p - vertex), 0.9f * glm::length(centre - vertex), 1e-5f);
  }
  EXPECT_NEAR(glm::length(m.positions[0] - glm::vec3(-1, -1, 0.1f)), 1.0f, 1e-5f);
  expect_outward(m);
}

TEST(Bevel, AFaceOfManyTrianglesIsInsetAsOneWithoutInnerStrips) {
  // A cube whose +Z face is four triangles around its centre: the fan,
  // then the cube's other five faces.
  Mesh top;
  const uint32_t c = top.vertex({0, 0, 1});
  for (const glm::vec3& p : {glm::vec3(-1, -1, 1), glm::vec3(1, -1, 1), glm::vec3(1, 1, 1), glm::vec3(-1, 1, 1)})
    top.vertex(p);
  for (uint32_t k = 0; k < 4; ++k) top.tris.push_back(Tri{c, 1 + k, 1 + (k + 1) % 4, 0});
  const Mesh whole = cube(Cube{2.0f, 0});
  Mesh rest;
  rest.positions.assign(whole.positions.begin() + 4, whole.positions.end());
  rest.uvs.assign(whole.uvs.begin() + 4, whole.uvs.end());
  for (std::size_t k = 2; k < whole.tris.size(); ++k) {
    const Tri& t = whole.tris[k];
    rest.tris.push_back(Tri{t.a - 4, t.b - 4, t.c - 4, t.mat});
  }
  top.append(rest);

  const Mesh b = built(bevel(top, 0.1f));
  // The top face has five corners (its centre stays put), the others four.
  EXPECT_EQ(b.positions.size(), 5u + 5u * 4u);
  EXPECT_EQ(b.positions[0], glm::vec3(0, 0, 1));
  // Its inner edges get no strips: 14 faces' triangles, 24 strip, 8 cap.
  EXPECT_EQ(b.tris.size(), 14u + 24u + 8u);
  expect_outward(b);
}

TEST(Bevel, NoAmountLeavesFacesWholeAndStripsWithoutArea) {
  const Mesh c = cube(Cube{2.0f, 0});
  // A negative amount does not grow the faces outward.
  for (const float amount : {0.0f, -0.3f}) {
    SCOPED_TRACE(amount);
    const Mesh m = built(bevel(c, amount));
    // The caps' corners coincide: no normal, no cap.
    ASSERT_EQ(m.tris.size(), 12u + 24u);
    for (const glm::vec3& p : m.positions)
      for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(std::abs(p[axis]), 1.0f);
    EXPECT_NEAR(area(m), 24.0, 1e-5);
  }
}

TEST(Bevel, EdgesOnThreeFacesGetNoStrip) {
  // Three squares sharing the edge x = 0, y = 0, z in [0, 1].
  Mesh fins;
  fins.quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, 0);
  fins.quad({0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, 0);
  fins.quad({0, 0, 0}, {-1, -1, 0}, {-1, -1, 1}, {0, 0, 1}, 0);
  const Mesh m = built(bevel(fins, 0.1f));
  // Six face triangles; the shared edge has three faces: no strip; its two
  // ends are on three faces: two caps of one triangle.
  EXPECT_EQ(m.tris.size(), 6u + 2u);
}

TEST(TriOut, WindsAgainstTheReference) {
  Mesh m;
  m.vertex({0, 0, 0});
  m.vertex({1, 0, 0});
  m.vertex({0, 1, 0});
  tri_out(m, 0, 1, 2, 3, {0, 0, 1});
  tri_out(m, 0, 1, 2, 4, {0, 0, -1});
  EXPECT_EQ(m.tris[0], (Tri{0, 1, 2, 3}));
  EXPECT_EQ(m.tris[1], (Tri{0, 2, 1, 4}));
}

}  // namespace
}  // namespace morvane::ops
