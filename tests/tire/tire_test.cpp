// The tyre's op list, its studio pose, the op-mesh conversions, the
// construction stages' records and the sidewall decal.
#include "tire/tire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ops/eval.h"
#include "scene/studios.h"
#include "tire/decal.h"

namespace morvane::tire {
namespace {

TEST(TireOps, TheProfileAndTheTread) {
  scene::GemScene knobs;
  const ops::OpList list = tire_ops_anim(knobs, 0.5f, 0.25f, 0.1f);
  ASSERT_EQ(list.size(), 2u);
  const auto& lathe = std::get<ops::Revolve>(list[0].v);
  EXPECT_EQ(lathe.radial, 360u);
  EXPECT_EQ(lathe.arc, 0.5f);
  ASSERT_EQ(lathe.profile.size(), 48u);
  EXPECT_EQ(lathe.profile[0], (ops::ProfPt{1.15f, 0.66f, 21}));
  EXPECT_EQ(lathe.profile[21], (ops::ProfPt{0.408f, 0.0f, 4}));
  // The mirror half runs q20 .. q0; each point takes the material of the
  // point before its original.
  EXPECT_EQ(lathe.profile[22], (ops::ProfPt{0.4f, -0.0196f, 4}));
  EXPECT_EQ(lathe.profile[22 + 20 - 13], (ops::ProfPt{0.52f, -0.2464f, 22}));  // mirrored q13
  EXPECT_EQ(lathe.profile[22 + 20 - 11], (ops::ProfPt{0.582f, -0.3696f, 21}));  // mirrored q11
  EXPECT_EQ(lathe.profile[42], (ops::ProfPt{1.15f, -0.66f, 21}));
  EXPECT_EQ(lathe.profile[43], (ops::ProfPt{1.17f, -0.66f, 21}));
  EXPECT_EQ(lathe.profile[47], (ops::ProfPt{1.17f, 0.66f, 21}));

  const auto& tread = std::get<ops::Tread>(list[1].v);
  EXPECT_EQ(tread.lugs, 15u);
  EXPECT_EQ(tread.vcs, (std::vector<float>{0.245f, 0.755f}));
  EXPECT_EQ(tread.block_w, 0.74f);
  EXPECT_EQ(tread.block_h, 0.245f);
  EXPECT_EQ(tread.chamfer, 0.24f);
  EXPECT_EQ(tread.taper, 0.1f);
  EXPECT_EQ(tread.reveal, 0.25f);
  EXPECT_EQ(tread.r_floor, 1.17f);
  EXPECT_EQ(tread.crown_f, 0.05f);
  EXPECT_EQ(tread.r_top, 1.36f);
  EXPECT_EQ(tread.crown_t, 0.04f);
  EXPECT_EQ(tread.hw, 0.66f);
  EXPECT_EQ(tread.mat, 21u);

  struct Case {
    uint32_t lugs, want;
  };
  for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{4, 4}, Case{40, 40}}) {
    knobs.params.tire_lugs = c.lugs;
    EXPECT_EQ(std::get<ops::Tread>(tire_ops_anim(knobs, 1, 1, 0.3f)[1].v).lugs, c.want) << c.lugs;
  }
}

TEST(StudioPose, TurnsOpSpaceIntoTheStudio) {
  // One triangle whose corners sit on the op axes.
  ops::Mesh m;
  m.positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.tris = {{0, 1, 2, 21}};
  const gem::GemMesh g = std::get<gem::GemMesh>(build_rotated(m, 0.0f));
  ASSERT_EQ(g.verts.size(), 3u);
  // Op +X, +Y and +Z land on the tyre studio's card axes.
  const scene::GemScene studio = scene();
  EXPECT_EQ(glm::vec3(g.verts[0]), glm::vec3(studio.card_u[0].x, studio.card_u[0].y, studio.card_u[0].z));
  EXPECT_NEAR(g.verts[1].x, studio.card_v[0].x, 1e-7f);
  EXPECT_EQ(g.verts[1].y, studio.card_v[0].y);
  EXPECT_NEAR(g.verts[1].z, studio.card_v[0].z, 1e-7f);
  EXPECT_NEAR(g.verts[2].x, studio.card_o[0].x, 1e-7f);
  EXPECT_NEAR(g.verts[2].y, studio.card_o[0].y, 1e-7f);
  EXPECT_NEAR(g.verts[2].z, studio.card_o[0].z, 1e-7f);
  EXPECT_EQ(g.tris[0].w, 21u);
  EXPECT_EQ(g.verts[0].w, 0.0f);  // no texture coordinates are carried

  // A quarter spin about op +Z first takes +X to +Y.
  const gem::GemMesh spun = std::get<gem::GemMesh>(build_rotated(m, static_cast<float>(M_PI / 2)));
  EXPECT_NEAR(spun.verts[0].x, studio.card_v[0].x, 1e-6f);
  EXPECT_NEAR(spun.verts[0].y, studio.card_v[0].y, 1e-6f);
  EXPECT_NEAR(spun.verts[0].z, studio.card_v[0].z, 1e-6f);

  const gem::GemMesh none = std::get<gem::GemMesh>(build_rotated(ops::Mesh{}, 0.0f));
  EXPECT_TRUE(none.tris.empty());
  EXPECT_TRUE(none.verts.empty());
}

TEST(Loop, TheLetteringFrameTurnsWithTheSpunTyre) {
  // Op +X and +Y of a tyre spun by theta land where the loop's frame says.
  ops::Mesh m;
  m.positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.tris = {{0, 1, 2, 21}};
  for (float theta : {0.0f, 0.4f, 2.0f, 4.5f, 6.2f}) {
    const gem::GemMesh g = std::get<gem::GemMesh>(build_rotated(m, theta));
    const scene::GemScene s = loop_scene(theta);
    for (int axis = 0; axis < 2; ++axis) {
      const scene::Vec4 c = axis == 0 ? s.card_u[0] : s.card_v[0];
      EXPECT_NEAR(g.verts[axis].x, c.x, 2e-6f) << theta << " axis " << axis;
      EXPECT_NEAR(g.verts[axis].y, c.y, 2e-6f) << theta << " axis " << axis;
      EXPECT_NEAR(g.verts[axis].z, c.z, 2e-6f) << theta << " axis " << axis;
      EXPECT_EQ(c.w, 0.0f);
    }
    // Everything else is the studio's: the axis, the lights, the grade.
    scene::GemScene rest = s;
    rest.card_u = scene().card_u;
    rest.card_v = scene().card_v;
    EXPECT_EQ(rest, scene()) << theta;
  }
}

TEST(OpMeshes, PlainKeepsOpSpaceAndTheTurnedOneDoesNot) {
  const ops::OpList cube{ops::Op{ops::Cube{2.0f, 8}}};
  const gem::GemMesh plain = std::get<gem::GemMesh>(mesh_from_ops_plain(cube));
  EXPECT_EQ(plain.tris.size(), 12u);
  EXPECT_EQ(plain.verts.size(), 24u);  // three per corner across the creases
  EXPECT_EQ(plain.bmin, glm::vec3(-1.0f));
  EXPECT_EQ(plain.bmax, glm::vec3(1.0f));
  const gem::GemMesh turned = std::get<gem::GemMesh>(mesh_from_ops(cube));
  EXPECT_EQ(turned.tris.size(), 12u);
  EXPECT_NE(turned.bmax, glm::vec3(1.0f));
  EXPECT_TRUE(std::get<gem::GemMesh>(mesh_from_ops_plain({})).tris.empty());
  // An op that fails passes its message on.
  const ops::OpList bad{ops::Op{ops::Glb{"/nonexistent/x.glb", 0, 0.0f}}};
  EXPECT_TRUE(std::holds_alternative<std::string>(mesh_from_ops_plain(bad)));
  EXPECT_TRUE(std::holds_alternative<std::string>(mesh_from_ops(bad)));
}

TEST(Stages, RecordsOfTheConstructionFilm) {
  const scene::GemScene studio = scene();
  EXPECT_EQ(studio, scene::tire_scene());

  const scene::GemScene lathe = stage_scene(1, 0.0f);
  EXPECT_EQ(lathe.render.width, 1080u);
  EXPECT_EQ(lathe.render.height, 1920u);
  EXPECT_EQ(lathe.grade_grain, 6.0f);
  EXPECT_EQ(lathe.decal_ink, 0.0f);
  EXPECT_EQ(lathe.camera.distance, 7.6f);
  EXPECT_EQ(lathe.focus, 7.6f);
  EXPECT_EQ(stage_scene(1, 1.0f).camera.distance, 7.6f - 1.1f);

  // Any stage number but 1, 3, 4 and 5 is the array stage.
  EXPECT_EQ(stage_scene(0, 0.5f), stage_scene(2, 0.5f));
  EXPECT_EQ(stage_scene(9, 0.5f), stage_scene(2, 0.5f));
  EXPECT_EQ(stage_scene(2, 2.0f).camera.yaw, 1.1f + 0.24f * 2.0f);  // yaw runs on unclamped
  EXPECT_EQ(stage_scene(2, 0.0f).focus, 5.4f - 0.6f);

  const scene::GemScene knobs_end = stage_scene(3, 1.0f);
  EXPECT_EQ(knobs_end.camera.target, (scene::Vec3{0, 0, 0}));
  EXPECT_EQ(stage_scene(4, 0.0f).decal_ink, 0.0f);
  EXPECT_EQ(stage_scene(4, 0.75f).decal_ink, 1.0f);

  // The hero stage starts from the studio without the film grade and
  // turns the lettering frame with the tyre.
  const scene::GemScene hero0 = stage_scene(5, 0.0f);
  EXPECT_EQ(hero0.grade_grain, studio.grade_grain);
  EXPECT_EQ(hero0.render.width, 1080u);
  EXPECT_NEAR(hero0.card_u[0].x, studio.card_u[0].x, 1e-7f);
  EXPECT_NEAR(hero0.card_v[0].z, studio.card_v[0].z, 1e-7f);
  EXPECT_FLOAT_EQ(hero_spin(1.0f), 0.6f * static_cast<float>(M_PI));
  EXPECT_EQ(hero_spin(0.0f), 0.0f);
  EXPECT_EQ(hero_spin(2.0f), hero_spin(1.0f));
  const scene::GemScene hero1 = stage_scene(5, 1.0f);
  EXPECT_EQ(hero1.camera.distance, 7.0f - 0.65f);
  const float beta = 0.8f - 0.55f;
  EXPECT_FLOAT_EQ(hero1.lights[0].pos.x, -5.4f * std::cos(beta) + 3.8f * std::sin(beta));
}

TEST(Decal, SizeInkAndCoverageAtAFewSpots) {
  const image::Image d = decal();
  ASSERT_EQ(d.width, 2048u);
  ASSERT_EQ(d.height, 320u);
  ASSERT_EQ(d.channels, 4u);
  std::size_t inked = 0;
  for (std::size_t k = 0; k < d.bytes.size(); k += 4) {
    ASSERT_EQ(d.bytes[k], 0x28);
    ASSERT_EQ(d.bytes[k + 1], 0x26);
    ASSERT_EQ(d.bytes[k + 2], 0x24);
    inked += d.bytes[k + 3] != 0;
  }
  EXPECT_GT(inked, 10000u);
  auto alpha = [&](uint32_t x, uint32_t y) { return d.bytes[d.at(x, y) + 3]; };
  // "MORVANE" at u 0.3: the M's left stem starts at canvas column 1196
  // (output 299) and its rows run from canvas row 1139 down to 705.
  EXPECT_EQ(alpha(299, 200), 255);
  EXPECT_EQ(alpha(298, 200), 0);
  EXPECT_EQ(alpha(299, 284), 255);  // canvas rows 1136..1139
  EXPECT_EQ(alpha(299, 285), 0);
  EXPECT_EQ(alpha(299, 176), 191);  // canvas rows 705..707 of 704..707: 12 of 16
  EXPECT_EQ(alpha(0, 0), 0);
  // The second copy, half a turn on, at u 0.7.
  EXPECT_EQ(alpha(1118, 200), 255);
  // Left and right halves are the same lettering moved by 0.4 of the width
  // (819.2 output columns): the same amount of ink on each side.
  std::size_t left = 0, right = 0;
  for (uint32_t y = 0; y < d.height; ++y)
    for (uint32_t x = 0; x < d.width; ++x) (x < d.width / 2 ? left : right) += alpha(x, y);
  EXPECT_NEAR(static_cast<double>(left), static_cast<double>(right), 0.01 * static_cast<double>(left));
}

TEST(Decal, CharactersOutsideTheFontAdvanceWithoutInk) {
  std::vector<uint8_t> with_gap(std::size_t{kCanvasWidth} * kCanvasHeight, 0);
  std::vector<uint8_t> plain = with_gap;
  draw_line(with_gap, "A~A", 0.5f, 0.5f, 0.05f, 0.3f);
  draw_line(plain, "A A", 0.5f, 0.5f, 0.05f, 0.3f);
  EXPECT_EQ(with_gap, plain);
  std::vector<uint8_t> utf8 = with_gap;
  std::fill(utf8.begin(), utf8.end(), 0);
  draw_line(utf8, "A\xC3\xA9" "A", 0.5f, 0.5f, 0.05f, 0.3f);  // one character, two bytes
  EXPECT_EQ(utf8, plain);
  // Cells never shrink below one pixel; absurd placements stay on the canvas.
  std::vector<uint8_t> tiny(with_gap.size(), 0);
  draw_line(tiny, "I", 0.5f, 0.5f, 0.0f, 0.0f);
  EXPECT_EQ(std::count(tiny.begin(), tiny.end(), 1), 11);  // the I: eleven pixels of one each
  std::vector<uint8_t> huge(with_gap.size(), 0);
  draw_line(huge, "M", 0.5f, 0.5f, 1e30f, 1e30f);
  draw_line(huge, "M", -1e30f, -1e30f, 0.1f, 0.1f);
  draw_line(huge, "M", 0.5f, 0.5f, 0.1f, -5.0f);
}

TEST(Decal, TheFontCoversTheLetteringItDraws) {
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.")) {
    const auto rows = glyph(static_cast<unsigned char>(c));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](uint8_t r) { return r != 0; })) << c;
    for (uint8_t r : rows) EXPECT_EQ(r & ~0x1F, 0) << c;
  }
  const auto space = glyph(' ');
  EXPECT_TRUE(std::all_of(space.begin(), space.end(), [](uint8_t r) { return r == 0; }));
}

}  // namespace
}  // namespace morvane::tire

namespace morvane::tire {
namespace {

bool same_mesh(const gem::GemMesh& a, const gem::GemMesh& b) {
  return a.verts == b.verts && a.norms == b.norms && a.tris == b.tris && a.nodes == b.nodes;
}

TEST(Stages, TheKnobsStageEndsOnTheRecipesTyre) {
  const gem::GemMesh recipe = std::get<gem::GemMesh>(generate(scene::GemScene{}));
  EXPECT_GT(recipe.tris.size(), 90000u);
  const Frame knobs_end = std::get<Frame>(build_frame(3, 1.0f));
  EXPECT_TRUE(same_mesh(knobs_end.mesh, recipe));
  EXPECT_TRUE(same_mesh(std::get<Frame>(build_frame(4, 0.3f)).mesh, recipe));
  // The hero stage is the recipe's tyre spun about its axis.
  const float t = 0.4f;
  EXPECT_TRUE(same_mesh(std::get<Frame>(build_frame(5, t)).mesh,
                        std::get<gem::GemMesh>(generate_spun(scene::GemScene{}, hero_spin(t)))));
  // The lathe stage before its start revolves a sliver, never nothing.
  const Frame sliver = std::get<Frame>(build_frame(1, 0.1f));
  EXPECT_FALSE(sliver.mesh.tris.empty());
  EXPECT_LT(sliver.mesh.tris.size(), recipe.tris.size() / 10);
}

}  // namespace
}  // namespace morvane::tire
