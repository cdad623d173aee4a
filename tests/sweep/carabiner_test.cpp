// The carabiner: its spine, radius fields, the seed's reach, the tracer
// mesh and the label print.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include <glm/geometric.hpp>

#include "sweep/carabiner.h"

namespace morvane::sweep {
namespace {

// Vertices of the two cords, the last pieces: (points - 1) * 26 + 1 rings
// of 44, and two cap centres each.
constexpr std::size_t kUpperCordVerts = (14 * 26 + 1) * 44 + 2;
constexpr std::size_t kLowerCordVerts = (26 * 26 + 1) * 44 + 2;
constexpr std::size_t kBodyVerts = 521 * 150 + 2;

TEST(Spine, EndsAtTheFirstControlPointAndTheLastSample) {
  const auto [p0, t0] = frame_at(0.0f);
  EXPECT_EQ(p0, glm::vec3(0.55f, -1.05f, 0.0f));
  EXPECT_NEAR(glm::length(t0), 1.0f, 1e-6f);
  const auto [p1, t1] = frame_at(1.0f);
  EXPECT_NEAR(glm::length(t1), 1.0f, 1e-6f);
  // The last point with a successor: one sample short of (0.72, 1.02, 0).
  EXPECT_LT(glm::distance(p1, glm::vec3(0.72f, 1.02f, 0.0f)), 0.02f);
  // Out of range is held to the ends rather than read past the spine.
  EXPECT_EQ(frame_at(-3.0f).first, p0);
  EXPECT_EQ(frame_at(7.0f).first, p1);
  EXPECT_EQ(frame_at(NAN).first, p0);
}

TEST(Carabiner, BodyIsThinAtBothEndsAndFullBetween) {
  const Mesh m = carabiner_mesh(7);
  // Vertex 0 of ring i sits at radius r(i / 520) from spine point i along
  // the section's first axis (cos theta = 1 is never pinched).
  const auto ring_radius = [&](std::size_t ring) {
    const glm::vec3 centre = frame_at(static_cast<float>(ring) / 519.0f).first;
    return glm::distance(m.positions[ring * 150], centre);
  };
  EXPECT_NEAR(ring_radius(0), 0.0675f, 1e-5f);
  for (std::size_t ring : {27u, 100u, 260u, 400u, 493u}) EXPECT_NEAR(ring_radius(ring), 0.225f, 1e-5f) << ring;
  EXPECT_LT(ring_radius(10), 0.2f);
}

TEST(Carabiner, SleeveKnurlStaysInsideItsBandAndDepth) {
  for (int i = 0; i <= 200; ++i) {
    const float a = i / 200.0f, h = 0.6f * a;
    const float w = ss(a / 0.11f) * ss((a - 1.0f) / -0.110000014f);
    const float smooth = 0.15f + 0.01f * std::sin(3.14159265f * a) + 0.046f * w;
    for (int k = 0; k < 40; ++k) {
      const float f = k / 40.0f;
      const float knurl = sleeve_radius(h, f) - smooth;
      EXPECT_GE(knurl, -1e-6f);
      EXPECT_LE(knurl, 0.012f + 1e-6f);
      if (a < 0.15f || a > 0.85f) {
        EXPECT_NEAR(knurl, 0.0f, 1e-6f) << a;
      }
    }
  }
}

TEST(Carabiner, OnlySeedModuloSevenMattersAndOnlyForTheCords) {
  const Mesh three = carabiner_mesh(3);
  EXPECT_EQ(three, carabiner_mesh(10));
  const Mesh four = carabiner_mesh(4);
  ASSERT_EQ(three.positions.size(), four.positions.size());
  const std::size_t cords = three.positions.size() - kUpperCordVerts - kLowerCordVerts;
  for (std::size_t v = 0; v < cords; ++v) ASSERT_EQ(three.positions[v], four.positions[v]) << v;
  std::size_t moved = 0;
  for (std::size_t v = cords; v < three.positions.size(); ++v) moved += three.positions[v] != four.positions[v];
  EXPECT_GT(moved, (kUpperCordVerts + kLowerCordVerts) / 2);
  EXPECT_EQ(three.tris, four.tris);
}

TEST(Carabiner, PiecesInOrderWithTheirMaterials) {
  const Mesh m = carabiner_mesh(7);
  // Lathe vertices: (rings + 1) * sides + 2 * (sides + 1).
  auto lathe_verts = [](std::size_t rings, std::size_t sides) { return (rings + 1) * sides + 2 * (sides + 1); };
  const std::size_t total = kBodyVerts + lathe_verts(26, 120) + lathe_verts(14, 64) + lathe_verts(8, 120) +
                            lathe_verts(130, 190) + lathe_verts(8, 120) + lathe_verts(24, 120) + kUpperCordVerts +
                            kLowerCordVerts;
  EXPECT_EQ(m.positions.size(), total);
  // Each material's share of the triangles, counted per piece.
  std::size_t by_mat[32] = {};
  for (const glm::uvec4& t : m.tris) ++by_mat[t.w];
  auto lathe_tris = [](std::size_t rings, std::size_t sides) { return rings * sides * 2 + 2 * sides; };
  EXPECT_EQ(by_mat[14], 520u * 150 * 2 + 2 * 150);
  EXPECT_EQ(by_mat[3], lathe_tris(14, 64));
  EXPECT_EQ(by_mat[15],
            lathe_tris(26, 120) + lathe_tris(8, 120) + lathe_tris(130, 190) + lathe_tris(8, 120) + lathe_tris(24, 120));
  EXPECT_EQ(by_mat[16], (14u * 26 * 44 * 2 + 2 * 44) + (26u * 26 * 44 * 2 + 2 * 44));
  EXPECT_EQ(by_mat[14] + by_mat[3] + by_mat[15] + by_mat[16], m.tris.size());
}

TEST(Carabiner, TracerMeshCarriesTextureAndBounds) {
  auto built = generate(7);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built)) << std::get<std::string>(built);
  const gem::GemMesh& g = std::get<gem::GemMesh>(built);
  EXPECT_EQ(gem::check(g), std::nullopt);
  const Mesh m = carabiner_mesh(7);
  ASSERT_EQ(g.verts.size(), m.positions.size());
  for (std::size_t v = 0; v < m.positions.size(); v += 997) {
    EXPECT_EQ(g.verts[v], glm::vec4(m.positions[v], m.uvs[v].x));
    EXPECT_EQ(g.norms[v], glm::vec4(m.normals[v], m.uvs[v].y));
  }
  // The body lies in z = 0, about 2.2 wide; the cords run off above and below.
  EXPECT_LT(g.bmin.x, -1.2f);
  EXPECT_GT(g.bmax.x, 0.75f);
  EXPECT_LT(g.bmin.y, -3.5f);
  EXPECT_GT(g.bmax.y, 3.5f);
}

TEST(Label, LettersEmblemBlankCellAndRounding) {
  const image::Image d = decal();
  ASSERT_EQ(d.width, 600u);
  ASSERT_EQ(d.height, 84u);
  ASSERT_EQ(d.channels, 4u);
  auto alpha = [&](uint32_t x, uint32_t y) { return d.bytes[d.at(x, y) + 3]; };
  for (std::size_t k = 0; k < d.bytes.size(); k += 4) {
    ASSERT_EQ(d.bytes[k], 255);
    ASSERT_EQ(d.bytes[k + 1], 255);
    ASSERT_EQ(d.bytes[k + 2], 255);
  }
  EXPECT_EQ(alpha(60, 42), 255);  // the emblem's ellipse
  EXPECT_EQ(alpha(80, 34), 255);  // its sun
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(599, 83), 0);
  // "T" (the sixth character): its top bar spans the cell; canvas rows
  // 98..117, so output row 24 is half covered (mean 0.5, rounded up to 128).
  const uint32_t t_left = (600 + 120 * 5) / 4;
  EXPECT_EQ(alpha(t_left + 10, 26), 255);
  EXPECT_EQ(alpha(t_left + 10, 24), 128);
  // The space (seventh) is blank but still takes its cell: "B" starts one
  // cell later and its left column is set on every row.
  for (uint32_t x = (600 + 120 * 6) / 4; x < (600 + 120 * 7) / 4; ++x)
    for (uint32_t y = 0; y < 84; ++y) ASSERT_EQ(alpha(x, y), 0) << x << "," << y;
  for (uint32_t y = 26; y < 58; ++y) EXPECT_EQ(alpha((600 + 120 * 7) / 4 + 1, y), 255) << y;
}

}  // namespace
}  // namespace morvane::sweep
