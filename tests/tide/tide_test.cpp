/*
 * Tests the tide scene from the bottom up: ring outlines, the Acc accumulator's band and fan
 * triangulation, one card's geometry and frame, the whole mesh across time, and the card atlas.
 * The helpers made and materials unwrap a mesh result and count its triangles per material, and
 * the mesh tests build on both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <glm/geometric.hpp>

#include "prints.h"
#include "tide/tide.h"

namespace morvane::tide {
namespace {

// Records a failure when mesh(t) returns an error, then hands back an empty GemMesh so the calling
// test keeps running and fails on its counts instead of throwing.
gem::GemMesh made(float t) {
  auto v = mesh(t);
  EXPECT_TRUE(std::holds_alternative<gem::GemMesh>(v));
  return std::holds_alternative<gem::GemMesh>(v) ? std::get<gem::GemMesh>(std::move(v)) : gem::GemMesh{};
}

// Tallies triangles by material id, which each triangle carries in its w component.
std::map<uint32_t, size_t> materials(const gem::GemMesh& m) {
  std::map<uint32_t, size_t> n;
  for (const glm::uvec4& t : m.tris) ++n[t.w];
  return n;
}

TEST(TideRing, FourQuarterArcsOfElevenPoints) {
  // The expected points fit corner arcs of radius 0.5; point 0 (2, 0.5) and point 10 (1.5, 1.0)
  // both lie on the arc centred at (1.5, 0.5), and y is copied exactly from the last argument.
  const Ring r = ring(2.0f, 1.0f, 0.5f, 0.3f);
  ASSERT_EQ(r.size(), kRingPoints);
  const struct {
    size_t i;
    glm::vec3 p;
  } cases[] = {
      {0, {2.0f, 0.3f, 0.5f}},    {10, {1.5f, 0.3f, 1.0f}},   {11, {-1.5f, 0.3f, 1.0f}},
      {21, {-2.0f, 0.3f, 0.5f}},  {22, {-2.0f, 0.3f, -0.5f}}, {32, {-1.5f, 0.3f, -1.0f}},
      {33, {1.5f, 0.3f, -1.0f}},  {43, {2.0f, 0.3f, -0.5f}},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(r[c.i].x, c.p.x, 1e-5f) << c.i;
    EXPECT_EQ(r[c.i].y, c.p.y) << c.i;
    EXPECT_NEAR(r[c.i].z, c.p.z, 1e-5f) << c.i;
  }
}

TEST(TideAcc, BandJoinsTwoRingsAndFanFacesUp) {
  Acc acc;
  const Ring a = ring(1.0f, 0.5f, 0.2f, 0.0f), b = ring(1.0f, 0.5f, 0.2f, 0.1f);
  acc.band(a, b);
  // Two 44-point rings give 88 positions, and each ring point opens one quad of two triangles,
  // giving 88; ring b's indices start at 44, and the last quad wraps from point 43 back to point
  // 0.
  EXPECT_EQ(acc.positions.size(), 88u);
  ASSERT_EQ(acc.tris.size(), 88u);
  EXPECT_EQ(acc.tris[0], glm::uvec4(0, 1, 45, 0));
  EXPECT_EQ(acc.tris[1], glm::uvec4(0, 45, 44, 0));
  EXPECT_EQ(acc.tris[86], glm::uvec4(43, 0, 44, 0));  // closes back to point 0
  EXPECT_EQ(acc.tris[87], glm::uvec4(43, 44, 87, 0));
  for (glm::vec3 up : {glm::vec3(0, 1, 0), glm::vec3(0, -1, 0)}) {
    Acc f;
    f.fan(b, 13, up);
    ASSERT_EQ(f.tris.size(), 44u);
    // Each of the 44 fan triangles gets three vertices of its own: 44 * 3 = 132.
    EXPECT_EQ(f.positions.size(), 132u);  // flat: no shared vertices
    EXPECT_EQ(f.uvs.size(), f.positions.size());
    for (const glm::uvec4& t : f.tris) {
      EXPECT_EQ(t.w, 13u);
      // The edge cross product must point along up for both signs, so fan chooses its winding from
      // the up vector.
      const glm::vec3 n = glm::cross(f.positions[t.y] - f.positions[t.x], f.positions[t.z] - f.positions[t.x]);
      EXPECT_GT(glm::dot(n, up), 0.0f);
    }
  }
}

TEST(TideCard, GeometryAndFrameOfOneCard) {
  scene::CardPose pose;
  pose.position = {0.5f, 0.7f, -1.0f};
  pose.scale = 0.9f;
  pose.brightness = 1.0f;
  Acc acc;
  const scene::CardFrame f = card(acc, pose, 17);
  // Two bands, three fans, the icon's band and fan.
  EXPECT_EQ(acc.tris.size(), 88u * 2 + 44u * 3 + 88u + 44u);
  size_t face = 0;
  for (const glm::uvec4& t : acc.tris) face += t.w == 17;
  // The face count assumes the card's two printed surfaces together take 88 triangles of the face
  // material.
  EXPECT_EQ(face, 88u);  // the printed face and the icon's top
  const scene::CardFrame want = scene::tide_card_frame(pose);
  EXPECT_EQ(f.o.x, want.o.x);
  EXPECT_EQ(f.u.w, want.u.w);
  EXPECT_NEAR(f.o.w, 3.4f, 1e-6f);
  // The frame spans the card's full width and depth.
  EXPECT_NEAR(f.o.x, 0.5f - 1.275f * 0.9f, 1e-5f);
  EXPECT_NEAR(f.u.x, 2.55f * 0.9f, 1e-5f);
  EXPECT_NEAR(f.v.z, 0.8925f * 0.9f, 1e-5f);
  float lo = 1e9f, hi = -1e9f;
  for (const glm::vec3& p : acc.positions) {
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  EXPECT_NEAR(lo, 0.7f, 1e-6f);
  EXPECT_NEAR(hi, 0.7f + 0.108f * 0.9f, 1e-5f);  // the icon tile stands highest
}

TEST(TideMesh, VisibleCardsWithTheirFaceMaterials) {
  // t = 0: card 0 at the front, 5 and 4 behind it; the others are hidden.
  const gem::GemMesh m = made(0.0f);
  EXPECT_EQ(gem::check(m), std::nullopt);
  // Every visible card adds 352 triangles of material 0 and 88 of its face material, 440 in all;
  // three cards are visible.
  const std::map<uint32_t, size_t> want{{0, 3 * (88 * 2 + 44 * 2 + 88)}, {9, 88}, {18, 88}, {19, 88}};
  EXPECT_EQ(materials(m), want);
  for (const glm::vec4& v : m.verts) EXPECT_EQ(v.w, 0.0f);
  for (const glm::vec4& n : m.norms) EXPECT_EQ(n.w, 0.0f);
  EXPECT_EQ(face_material(3), 17u);
}

TEST(TideMesh, LoopIsSeamlessAndTimesWrap) {
  const struct {
    float a, b;
  } same[] = {{0.375f, 1.375f}, {0.375f, -0.625f}, {0.0f, 1.0f}, {0.0f, NAN}, {0.0f, INFINITY}, {0.5f, 3.5f}};
  for (const auto& c : same) {
    EXPECT_EQ(made(c.a).verts, made(c.b).verts) << c.a << " vs " << c.b;
    const scene::GemScene sa = scene(c.a), sb = scene(c.b);
    EXPECT_EQ(sa.card_o, sb.card_o) << c.a << " vs " << c.b;
    EXPECT_EQ(sa.card_u, sb.card_u);
  }
  EXPECT_NE(made(0.2f).verts, made(0.0f).verts);
}

TEST(TideMesh, HiddenCardsHaveNoGeometryAndNoFrame) {
  for (float t : {0.0f, 0.1f, 0.45f, 0.8f}) {
    const auto poses = scene::tide_conveyor(t);
    const scene::GemScene s = scene(t);
    size_t shown = 0;
    for (size_t k = 0; k < poses.size(); ++k) {
      // Brightness below 0.04 hides a card: no frame weight, no face material and no triangles.
      const bool visible = poses[k].brightness >= 0.04f;
      shown += visible;
      EXPECT_EQ(s.card_o[k].w > 0.0f, visible) << t << " card " << k;
      EXPECT_EQ(materials(made(t)).count(face_material(k)), visible ? 1u : 0u) << t << " card " << k;
    }
    EXPECT_EQ(made(t).tris.size(), shown * 440u) << t;
  }
}

TEST(TideAtlas, SixRowsOfPrintsWithAnEmptyBottomEdge) {
  auto decoded = atlas();
  ASSERT_TRUE(std::holds_alternative<image::Image>(decoded)) << std::get<std::string>(decoded);
  const image::Image& a = std::get<image::Image>(decoded);
  EXPECT_EQ(a, printgen::card_atlas(printgen::kAtlasWidth, printgen::kAtlasRowHeight));
  ASSERT_EQ(a.channels, 4u);
  // The atlas holds six equal rows; each must be over half opaque (alpha above 128).
  ASSERT_EQ(a.height % 6, 0u);
  const uint32_t row = a.height / 6;
  for (uint32_t k = 0; k < 6; ++k) {
    size_t opaque = 0;
    for (uint32_t y = k * row; y < (k + 1) * row; ++y)
      for (uint32_t x = 0; x < a.width; ++x) opaque += a.bytes[a.at(x, y) + 3] > 128;
    EXPECT_GT(opaque, size_t{a.width} * row / 2) << "row " << k;
  }
  // The bottom pixel row must be fully transparent across the whole width.
  for (uint32_t x = 0; x < a.width; ++x) ASSERT_EQ(a.bytes[a.at(x, a.height - 1) + 3], 0) << x;
}

}  // namespace
}  // namespace morvane::tide
