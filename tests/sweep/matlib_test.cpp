// The material library: its names and looks, the unknown-name listing and
// the preview ball.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include <glm/geometric.hpp>

#include "matlib/matlib.h"
#include "scene/studios.h"

namespace morvane::matlib {
namespace {

// Pins the whole table in order: name, material id and glass name for each entry, plus exact-name
// lookup.
TEST(Library, TenMaterialsInOrderEachWithItsLook) {
  struct Case {
    const char* name;
    uint32_t id;
    const char* glass;
  };
  // Diamond and emerald share id 0 and differ only in their glass name; every other entry has an
  // empty glass name.
  const Case cases[] = {{"anodized-blue", 14, ""}, {"anodized-black", 15, ""}, {"steel", 3, ""}, {"gold", 6, ""},
                        {"rope", 16, ""},          {"diamond", 0, "diamond"},  {"emerald", 0, "emerald"},
                        {"sapphire", 5, ""},       {"velvet", 4, ""},          {"concrete", 7, ""}};
  ASSERT_EQ(std::size(cases), kLibrary.size());
  for (std::size_t k = 0; k < kLibrary.size(); ++k) {
    EXPECT_EQ(kLibrary[k].name, cases[k].name);
    EXPECT_EQ(kLibrary[k].id, cases[k].id) << cases[k].name;
    EXPECT_EQ(kLibrary[k].glass, cases[k].glass) << cases[k].name;
    ASSERT_TRUE(find(cases[k].name));
    EXPECT_EQ(find(cases[k].name)->name, cases[k].name);
  }
  // Lookup is exact: a different case or an empty name finds nothing.
  EXPECT_FALSE(find("nope"));
  EXPECT_FALSE(find("Steel"));
  EXPECT_FALSE(find(""));
}

TEST(Library, UnknownNameListsEveryMaterialWithAMiddleDot) {
  const std::string text = unknown_material_text("nope");
  // rfind with position 0 can only match at the start, so this checks that the text opens with the
  // header line.
  EXPECT_EQ(text.rfind("unknown material 'nope'. available:\n", 0), 0u);
  // Each listing line is two spaces of indent, the name, the separator the test is named for, then
  // the description, ending in a newline.
  EXPECT_NE(text.find("  anodized-blue \xC2\xB7 brushed I-beam anodized aluminium \xE2\x80\x94 a tinted conductor under "
                      "a clear oxide coat\n"),
            std::string::npos);
  EXPECT_NE(text.find("  concrete \xC2\xB7 scanned chipped concrete \xE2\x80\x94 GGX + NEE over the softboxes\n"),
            std::string::npos);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // One header line plus one line per material; a line that lost its newline or an extra blank
  // line would change the count.
  EXPECT_EQ(lines, 1 + kLibrary.size());
}

TEST(Preview, StudioIsTheCarabinersWithTheGlassOfTheDielectrics) {
  // A conductor's preview reuses the sweep studio unchanged; only the dielectrics carry their
  // glass into the scene.
  EXPECT_EQ(preview_scene(*find("steel")), scene::sweep_scene());
  const scene::GemScene diamond = preview_scene(*find("diamond"));
  EXPECT_EQ(diamond.glass, "diamond");
  const scene::GemScene emerald = preview_scene(*find("emerald"));
  EXPECT_EQ(emerald.glass, "emerald");
  EXPECT_EQ(emerald.sell_b, (scene::Vec3{1.407f, 0.0f, 0.0f}));
  EXPECT_EQ(emerald.gem_absorb, (scene::Vec3{1.9f, 0.3f, 0.95f}));
}

TEST(Preview, BallIsALevelFiveSphereOfRadiusPointNineFiveWearingTheMaterial) {
  auto built = preview_ball(*find("rope"));
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built)) << std::get<std::string>(built);
  const gem::GemMesh& g = std::get<gem::GemMesh>(built);
  EXPECT_EQ(gem::check(g), std::nullopt);
  // A level-five subdivided icosahedron: 10 * 4^5 + 2 = 10242 vertices and 20 * 4^5 = 20480
  // triangles.
  EXPECT_EQ(g.verts.size(), 10242u);
  EXPECT_EQ(g.tris.size(), 20480u);
  for (const glm::uvec4& t : g.tris) ASSERT_EQ(t.w, 16u);
  for (std::size_t v = 0; v < g.verts.size(); ++v) {
    const glm::vec3 p(g.verts[v]), n(g.norms[v]);
    ASSERT_NEAR(glm::length(p), 0.95f, 1e-5f);
    // The normal is the unit position direction, so the dot with p / 0.95 is one.
    ASSERT_NEAR(glm::dot(n, p / 0.95f), 1.0f, 1e-5f);
    // Texture: around in [0, 1), along the arc from the top.
    ASSERT_GE(g.verts[v].w, 0.0f);
    ASSERT_LT(g.verts[v].w, 1.0f);
    // The second texture coordinate is arc length from the top, acos(n.y) * 0.95; the clamp keeps
    // rounding just past one from making acos return NaN.
    ASSERT_NEAR(g.norms[v].w, std::acos(std::fmin(std::fmax(n.y, -1.0f), 1.0f)) * 0.95f, 1e-4f);
  }
  // Faces point outward.
  for (const glm::uvec4& t : g.tris) {
    const glm::vec3 a(g.verts[t.x]), b(g.verts[t.y]), c(g.verts[t.z]);
    // a + b + c is three times the centroid, and the sphere is centred on the origin, so a
    // positive dot means the winding gives an outward normal.
    ASSERT_GT(glm::dot(glm::cross(b - a, c - a), a + b + c), 0.0f);
  }
}

}  // namespace
}  // namespace morvane::matlib
