// A shot's frame at a time: the record and mesh each kind of model gives,
// GLB files read once, invisible instances leaving the studio alone, and
// the tyre construction mesh of an animate block.
#include "document/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gltf/mesh_export.h"
#include "recipes/registry.h"
#include "scene/recipe.h"
#include "scene/studios.h"
#include "support/temp_dir.h"
#include "tire/tire.h"

namespace morvane::document {
namespace {

// A GLB of a cube of edge `size` (12 triangles) at `path`.
void write_cube(const std::filesystem::path& path, float size) {
  const ops::OpList cube{ops::Op{ops::Cube{size, 8}}};
  auto written = mesh_export::write(cube, path, "cube", false, 0.0f);
  // ASSERT_TRUE returns only from this helper, so a failed export is recorded but the calling test
  // carries on. When the variant holds a string, that string is the exporter's message.
  ASSERT_TRUE(std::holds_alternative<mesh_export::Report>(written)) << std::get<std::string>(written);
}

// Unwraps a frame result. An error string is reported as a non-fatal failure and a default Frame
// comes back, so later expectations fail on empty values rather than the variant access throwing.
Frame frame_ok(std::variant<Frame, std::string> r) {
  if (auto* err = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *err;
    return {};
  }
  return std::get<Frame>(std::move(r));
}

// The five stage ids of the tyre film map to 1 to 5 in the order listed. The match is
// case-sensitive, so "Hero" gets no stage, and neither does an empty id. Any model whose builtin
// is not tire gets none either, including a model with no builtin at all.
TEST(BaseShotIndex, StagesOfTheTyreFilmOnly) {
  Model tire;
  tire.builtin = "tire";
  struct Case {
    const char* id;
    std::optional<uint32_t> stage;
  };
  for (const Case& c : {Case{"lathe", 1}, Case{"array", 2}, Case{"knobs", 3}, Case{"material", 4}, Case{"hero", 5},
                        Case{"Hero", std::nullopt}, Case{"", std::nullopt}})
    EXPECT_EQ(base_shot_index(tire, c.id), c.stage) << c.id;
  Model gem;
  gem.builtin = "gem";
  EXPECT_EQ(base_shot_index(gem, "lathe"), std::nullopt);
  EXPECT_EQ(base_shot_index(Model{}, "lathe"), std::nullopt);
}

TEST(BaseFrame, BuiltinRecipesAndTheirErrors) {
  Model blank;
  blank.builtin = "blank";
  // Here the blank recipe ignores the shot id and the time: its scene is the recipe's own and its
  // mesh has 12 triangles.
  const Frame f = frame_ok(base_frame(blank, std::nullopt, "any", 0.5f));
  EXPECT_EQ(f.scene, scene::recipe_scene(scene::Recipe::blank));
  EXPECT_EQ(f.mesh.tris.size(), 12u);

  struct Case {
    std::optional<std::string> builtin;
    std::string shot;
    std::string error;
  };
  // Built-in names are case-sensitive, so 'Gem' fails although 'gem' is accepted elsewhere. An
  // unknown tyre stage lists the five stages, and a model with no source names every kind of
  // source it looked for.
  const Case cases[] = {
      {"Gem", "a", "unknown built-in model 'Gem'"},
      {"tire", "wheel", "the tyre film has no stage 'wheel' (lathe, array, knobs, material, hero)"},
      {std::nullopt, "a", "the model names no instances, glb, ops or builtin"},
  };
  for (const Case& c : cases) {
    Model m;
    m.builtin = c.builtin;
    auto r = base_frame(m, std::nullopt, c.shot, 0.0f);
    // An ASSERT inside the loop stops the test at the first case that yields a frame instead of an
    // error.
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.error;
    EXPECT_EQ(std::get<std::string>(r), c.error);
  }
  // Recipes this build does not carry say so, in the registry's words (the
  // tyre is the construction film, not the registry's recipe).
  for (scene::Recipe recipe : scene::kRecipes) {
    if (recipes::available(recipe) || recipe == scene::Recipe::tire) continue;
    Model m;
    m.builtin = std::string(scene::recipe_name(recipe));
    auto r = base_frame(m, std::nullopt, "a", 0.0f);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << *m.builtin;
    // The expected message comes from calling the registry directly, so base_frame must pass the
    // registry's error through word for word.
    EXPECT_EQ(std::get<std::string>(r), std::get<std::string>(recipes::mesh(recipe, {}, 8, 0.0f)));
  }
}

TEST(BaseFrame, OpsAreSmoothedInTheTyreStudioUnturned) {
  Model m;
  m.ops = ops::OpList{ops::Op{ops::Cube{2.0f, 8}}};
  m.builtin = "gem";  // ops come first
  // For ops the studio name is ignored, and the scene is the tyre studio whatever is asked. A
  // centred cube of edge 2 reaches 1 on every axis.
  const Frame f = frame_ok(base_frame(m, "battleground", "a", 0.0f));
  EXPECT_EQ(f.scene, scene::tire_scene());
  EXPECT_EQ(f.mesh.tris.size(), 12u);
  EXPECT_EQ(f.mesh.bmax, glm::vec3(1.0f));

  // An empty op list still counts as ops. It yields an empty mesh rather than falling back to the
  // gem builtin or giving an error.
  m.ops = ops::OpList{};
  EXPECT_TRUE(frame_ok(base_frame(m, std::nullopt, "a", 0.0f)).mesh.tris.empty());
}

TEST(BaseFrame, InstancesArePlacedAndReadOnce) {
  testing::TempDir dir;
  const std::string a = dir.file("a.glb");
  write_cube(a, 2.0f);

  Instance moving;
  moving.glb = a;
  moving.pos = V3{10, 0, 0};
  moving.scale = 0.5f;
  Instance late;
  late.glb = a;
  late.vis = V2{0.5f, 1.0f};
  Model m;
  m.instances = std::vector<Instance>{moving, late};
  // Once instances are given, a glb on the model is ignored; this file is never even written.
  m.glb = dir.file("ignored.glb");

  GlbCache glbs;
  // At t 0 only the moving instance shows, since late's window starts at 0.5. Its edge-2 cube
  // scaled by 0.5 spans 1 and is centred on x 10, so it runs from 9.5 to 10.5.
  const Frame early = frame_ok(base_frame(m, std::nullopt, "a", 0.0f, glbs));
  EXPECT_EQ(early.scene, scene::hero_scene(0.0f, 0.0f, 6.0f));
  EXPECT_EQ(early.mesh.tris.size(), 12u);
  EXPECT_EQ(early.mesh.bmin, glm::vec3(9.5f, -0.5f, -0.5f));
  EXPECT_EQ(early.mesh.bmax, glm::vec3(10.5f, 0.5f, 0.5f));

  // The file changes on disk; the job keeps what it read first.
  write_cube(a, 4.0f);
  // At 0.5 both instances show, giving 24 triangles. Late sits at the origin with the cached
  // edge-2 cube, so y and z reach 1; had the new edge-4 file been read, they would reach 2. With
  // instances visible, the battleground takes floor 0.
  const Frame later = frame_ok(base_frame(m, "battleground", "a", 0.5f, glbs));
  EXPECT_EQ(later.scene, scene::hero_battleground(0.0f));
  EXPECT_EQ(later.mesh.tris.size(), 24u);
  EXPECT_EQ(later.mesh.bmax, glm::vec3(10.5f, 1.0f, 1.0f));
  // Read afresh, the new file shows.
  EXPECT_EQ(frame_ok(base_frame(m, std::nullopt, "a", 0.5f)).mesh.bmax, glm::vec3(11.0f, 2.0f, 2.0f));
}

TEST(BaseFrame, AllInstancesHiddenLeaveTheStudioAlone) {
  testing::TempDir dir;
  write_cube(dir.file("a.glb"), 1.0f);
  Instance hidden;
  hidden.glb = dir.file("a.glb");
  hidden.vis = V2{0.2f, 0.6f};
  Instance missing;
  missing.glb = dir.file("missing.glb");
  missing.vis = V2{0.2f, 0.6f};
  Model m;
  m.instances = std::vector<Instance>{hidden, missing};
  // At 0.9 both windows [0.2, 0.6) are closed, so the missing file is never opened and no error
  // arises. The battleground gets kBattlegroundFloorY, unlike the floor 0 it gets when instances
  // show.
  const Frame f = frame_ok(base_frame(m, "battleground", "a", 0.9f));
  EXPECT_TRUE(f.mesh.tris.empty());
  EXPECT_EQ(f.scene, scene::hero_battleground(kBattlegroundFloorY));
  // A GLB that does not load fails the frame once it is visible.
  auto r = base_frame(m, std::nullopt, "a", 0.3f);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_NE(std::get<std::string>(r).find("missing.glb"), std::string::npos) << std::get<std::string>(r);
}

TEST(BaseFrame, OneGlbAsItIs) {
  testing::TempDir dir;
  write_cube(dir.file("a.glb"), 2.0f);
  Model m;
  m.glb = dir.file("a.glb");
  m.ops = ops::OpList{};
  // With both a glb and an empty op list set, the glb wins. The studio name 'elsewhere' leaves the
  // hero scene as it is, and the edge-2 cube comes out unplaced and unscaled, so bmax is 1.
  const Frame f = frame_ok(base_frame(m, "elsewhere", "a", 0.0f));
  EXPECT_EQ(f.scene, scene::hero_scene(0.0f, 0.0f, 6.0f));
  EXPECT_EQ(f.mesh.bmax, glm::vec3(1.0f));
}

TEST(ShotMesh, WithoutAnimateTheBaseMeshStays) {
  Model m;
  m.builtin = "blank";
  Frame f = frame_ok(base_frame(m, std::nullopt, "a", 0.0f));
  const scene::GemScene before = f.scene;
  Shot shot;
  // Without animate the base triangles come back unchanged and the scene record is not touched.
  auto mesh = shot_mesh(f.mesh, f.scene, shot, 0.5f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mesh));
  EXPECT_EQ(std::get<gem::GemMesh>(mesh).tris, f.mesh.tris);
  EXPECT_EQ(f.scene, before);
}

TEST(ShotMesh, AnimateSetsTheDecalInkWhateverTheModel) {
  Shot shot;
  shot.animate = Animate{};
  shot.animate->decal_ink = std::vector<ParamKey>{{0, 0.0f}, {1, 1.0f}};
  shot.animate->arc = std::vector<ParamKey>{{0, 0.0f}};  // a sliver keeps the test quick
  scene::GemScene record;
  // The decal ink is written into the record passed in, even for an empty mesh. Keys running from
  // 0 to 1, read at t 0.5, give 0.5.
  EXPECT_TRUE(std::holds_alternative<gem::GemMesh>(shot_mesh(gem::GemMesh{}, record, shot, 0.5f)));
  EXPECT_EQ(record.decal_ink, 0.5f);
}

// A mesh counts as static for a glb, for ops, for the gem builtin and for instances without
// visibility windows. The tyre changes with the shot and a windowed instance changes with time; an
// empty model is not static either.
TEST(MeshIsStatic, WhatAJobMayBuildOnce) {
  Model glb;
  glb.glb = "a.glb";
  Model ops;
  ops.ops = ops::OpList{};
  Model gem;
  gem.builtin = "gem";
  Model tire;
  tire.builtin = "tire";
  Model fixed;
  fixed.instances = std::vector<Instance>{Instance{}};
  Model moving;
  moving.instances = std::vector<Instance>{Instance{}, Instance{}};
  (*moving.instances)[1].vis = V2{0, 1};
  EXPECT_TRUE(mesh_is_static(glb));
  EXPECT_TRUE(mesh_is_static(ops));
  EXPECT_TRUE(mesh_is_static(gem));
  EXPECT_TRUE(mesh_is_static(fixed));
  EXPECT_FALSE(mesh_is_static(tire));
  EXPECT_FALSE(mesh_is_static(moving));
  EXPECT_FALSE(mesh_is_static(Model{}));
}

}  // namespace
}  // namespace morvane::document

namespace morvane::document {
namespace {

// Style and format files are read relative to the working directory. With nothing named, the style
// comes from product-studio-grey.md, and format_of gives a default Format.
TEST(Look, InlineMapsWinOverNamesAndNamesOverDefaults) {
  testing::InTempDir here;
  std::filesystem::create_directories("styles");
  std::filesystem::create_directories("formats");
  std::ofstream("styles/product-studio-grey.md") << "---\nexposure: 1.5\n---\n";
  std::ofstream("styles/dark.md") << "---\nexposure: 0.5\n---\n";
  std::ofstream("formats/tall.md") << "---\naspect: 9:16\n---\n";
  Scene s;
  EXPECT_EQ(style_of(s).exposure, 1.5f);  // the default style's file
  EXPECT_EQ(format_of(s), presets::Format{});
  s.style = "dark";
  s.format = "tall";
  EXPECT_EQ(style_of(s).exposure, 0.5f);
  EXPECT_EQ(format_of(s).aspect, (presets::Format::Aspect{9, 16}));
  // An inline map replaces the named file outright rather than merging with it. Exposure from
  // dark.md is gone, and an empty inline format gives the default even though tall is named.
  s.style_inline = std::map<std::string, std::string>{{"grade_sat", "0.2"}};
  s.format_inline = std::map<std::string, std::string>{};
  EXPECT_EQ(style_of(s).exposure, std::nullopt);
  EXPECT_EQ(style_of(s).grade_sat, 0.2f);
  EXPECT_EQ(format_of(s), presets::Format{});
}

TEST(PrepareFrame, BaseThenCameraBurstStyleAndMesh) {
  Scene s;
  s.model.builtin = "blank";
  Shot shot;
  shot.id = "a";
  CamKey k;
  k.t = 0;
  k.distance = 3.0f;
  shot.camera.keys = {k};
  // The first burst track fills expl's x, y and z. The second track's x goes to expl.w, and its y
  // and z go to expl2's x and y. The last value goes to expl2.z, and expl2.w stays as the recipe
  // had it.
  shot.burst = Burst{{{0, {1, 2, 3}}}, {{0, {4, 5, 6}}}, 0.0f};
  presets::Style style;
  style.exposure = 9.0f;
  style.floor_on = false;
  GlbCache glbs;
  // The result combines the recipe scene with the camera key's distance, focus that follows the
  // distance, the burst fields, and the style's exposure and floor flag.
  const Frame f = frame_ok(prepare_frame(s, shot, 0.0f, style, glbs));
  scene::GemScene want = scene::recipe_scene(scene::Recipe::blank);
  want.camera.distance = 3.0f;
  want.focus = 3.0f;
  want.expl = {1, 2, 3, 4};
  want.expl2 = {5, 6, 0, want.expl2.w};
  want.exposure = 9.0f;
  want.floor_on = false;
  EXPECT_EQ(f.scene, want);
  EXPECT_EQ(f.mesh.tris.size(), 12u);

  s.model.builtin = "nope";
  // A base-frame error reaches the caller as the same string.
  EXPECT_EQ(std::get<std::string>(prepare_frame(s, shot, 0.0f, style, glbs)), "unknown built-in model 'nope'");
}

}  // namespace
}  // namespace morvane::document

namespace morvane::document {
namespace {

TEST(BaseFrame, TheTyreFilmByShotName) {
  Model m;
  m.builtin = "tire";
  // The shot id picks the stage: material is stage 4, and the scene is that stage's scene at the
  // given time.
  const Frame f = frame_ok(base_frame(m, std::nullopt, "material", 0.5f));
  EXPECT_EQ(f.scene, tire::stage_scene(4, 0.5f));
  EXPECT_FALSE(f.mesh.tris.empty());
}

TEST(ShotMesh, AnimateBuildsTheConstructionTyreWhateverTheModel) {
  Model m;
  m.builtin = "blank";
  Frame f = frame_ok(base_frame(m, std::nullopt, "a", 0.0f));
  Shot shot;
  shot.animate = Animate{};
  // Animate builds the construction tyre whichever model is loaded. Lugs of 6.4 round to 6, and an
  // arc of -1 is raised to the 1e-4 minimum used below.
  shot.animate->lugs = std::vector<ParamKey>{{0, 6.4f}};
  shot.animate->arc = std::vector<ParamKey>{{0, -1.0f}};
  auto mesh = shot_mesh(f.mesh, f.scene, shot, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mesh)) << std::get<std::string>(mesh);
  // Six lugs (6.4 rounded), a sliver of arc (at least 1e-4 turns), no reveal.
  scene::GemScene knobs;
  knobs.params.tire_lugs = 6;
  auto want = tire::mesh_from_ops(tire::tire_ops_anim(knobs, 1e-4f, 0.0f, 0.3f));
  EXPECT_EQ(std::get<gem::GemMesh>(mesh).verts, std::get<gem::GemMesh>(want).verts);
  EXPECT_NE(std::get<gem::GemMesh>(mesh).tris.size(), f.mesh.tris.size());
  // With no decal ink keys, the base frame's decal ink keeps the recipe's value.
  EXPECT_EQ(f.scene.decal_ink, scene::recipe_scene(scene::Recipe::blank).decal_ink);
}

}  // namespace
}  // namespace morvane::document
