// The recipes' names and starting records, the studio worlds and their
// environment overrides, and the tide studio's card frames.
#include "scene/studios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "scene/recipe.h"
#include "scene/tide_studio.h"
#include "scene_support.h"
#include "util/env.h"

namespace morvane::scene {
namespace {

// A walked field's value by key (code-only names included).
double value_of(const GemScene& s, std::string_view key) {
  // visit_fields walks a LoadedScene, so the record is wrapped with an arbitrary recipe; only the
  // scene's fields are read.
  const LoadedScene file{Recipe::gem, s};
  std::optional<double> out;
  // Bools and integers convert to double just as floats do.
  visit_fields(file, [&](const Knob& k, const auto& field) {
    if (k.key == key) out = static_cast<double>(field);
  });
  if (!out) ADD_FAILURE() << "no field " << key;
  // A missing key returns NaN, which also fails the caller's equality check.
  return out.value_or(NAN);
}

// Every variable the slab studio and the paper set read, cleared.
test::ScopedEnv clean_studio_env(test::EnvVars set = {}) {
  // Each listed name is paired with nullopt to unset it, and the test's own settings are appended
  // after them.
  test::EnvVars vars;
  for (const char* name :
       {"SLAB_STONE_X", "SLAB_STONE_Z", "SUN_AZ", "SUN_EL", "SUN_R", "SUN_G", "SUN_B", "SUN_SOFT", "SUN_AMB",
        "CONCRETE_R", "CONCRETE_G", "CONCRETE_B", "CONCRETE_TILE", "CONCRETE_BUMP", "CONCRETE_SCALE", "KEY", "RIM",
        "TOP", "TENT", "BG", "SET_TX", "SET_TY", "SET_TZ", "SET_DIST", "SET_YAW", "SET_PITCH", "SET_FOV", "APERTURE",
        "EXPOSURE", "SAT", "BLACK", "VIGNETTE", "GRAIN", "BLOOM", "SET_STONE_YAW", "FLOOR_R", "FLOOR_G", "FLOOR_B",
        "FLOOR_ROUGH", "TOOTH", "TOOTH_SCALE", "MOTTLE", "GOBO_DEPTH", "GOBO_DX", "GOBO_DZ", "GOBO_FREQ",
        "GOBO_DUTY", "GOBO_BLUR", "GOBO_WARP", "GOBO_NEAR", "GOBO_FAR", "SET_APERTURE", "WARM", "HERO_TARGET",
        "HERO_APERTURE", "HERO_HANGAR", "HERO_HANGAR_KEY_SCALE", "HERO_HANGAR_KEY_SIZE", "HERO_FLOOR_Y"})
    vars.emplace_back(name, std::nullopt);
  vars.insert(vars.end(), set.begin(), set.end());
  return test::ScopedEnv(std::move(vars));
}

// Each recipe's enum value is its index in kRecipes, its name parses back to it, and kRecipeList
// is the names joined by single spaces in that order.
TEST(Recipes, NamesParseExactlyAndInRegistryOrder) {
  std::string joined;
  for (std::size_t i = 0; i < kRecipes.size(); ++i) {
    const Recipe r = kRecipes[i];
    EXPECT_EQ(static_cast<std::size_t>(r), i);
    EXPECT_EQ(parse_recipe(recipe_name(r)), r);
    joined += (i ? " " : "") + std::string(recipe_name(r));
  }
  EXPECT_EQ(joined, kRecipeList);
  // Parsing is exact: other case, surrounding spaces, the empty string and names of other things
  // all fail.
  for (const char* bad : {"Gem", "GEM", " gem", "gem ", "", "diamond", "tyre"}) EXPECT_EQ(parse_recipe(bad), std::nullopt) << bad;
}

TEST(Recipes, StartingRecordsCarryTheirSubjectsWorld) {
  // The slab studio reads environment overrides, so they are cleared to get stable starting
  // values.
  auto env = clean_studio_env();
  struct Case {
    Recipe recipe;
    const char* key;
    double want;
  };
  // Wanted values are float literals widened to double, so 1.6f matches the float field exactly
  // where 1.6 would not; integers and bools compare as whole numbers.
  const std::vector<Case> cases = {
      {Recipe::blank, "params.height", 1.6f},       {Recipe::blank, "camera.yaw", 2.05f},
      {Recipe::blank, "floor_albedo", 0.13f},       {Recipe::blank, "sell_c.z", 103.56065f},
      {Recipe::blank, "params.seed", 7},            {Recipe::petrol, "params.seed", 31},
      {Recipe::petrol, "camera.distance", 10.6f},   {Recipe::petrol, "params.striation", 0.28f},
      {Recipe::petrol, "back_hi.y", 0.032f},        {Recipe::emerald, "gem_absorb.x", 1.9f},
      {Recipe::emerald, "back_hi.z", 0},            {Recipe::emerald, "sell_b.x", 1.407f},
      {Recipe::gem, "params.seed", 31},             {Recipe::gem, "camera.distance", 7.4f},
      {Recipe::gem, "grade_vignette", 0.26f},       {Recipe::gem, "params.striation", 1},
      {Recipe::slab, "floor_y", -20},               {Recipe::slab, "set.on", 0},
      {Recipe::slab, "set.gobo.pool_near", -1e6},   {Recipe::slab, "light0.pos.x", -0.5f - 3.4f},
      {Recipe::slab, "light2.aim.y", 1.05f},        {Recipe::slab, "camera.target.y", 1.5f},
      {Recipe::slab, "set.floor_rough", 0.15f},     {Recipe::slab, "render.height", 1350},
      {Recipe::carabiner, "camera.distance", 13.6f}, {Recipe::carabiner, "light1.aim.x", 0.2f},
      {Recipe::carabiner, "metal_gloss", 220},      {Recipe::carabiner, "render.bloom", 0.05f},
      {Recipe::tide, "floor_gloss", 2200},          {Recipe::tide, "light3.radiance.z", 4.6f},
      {Recipe::tide, "card_o.a.w", 3.4f},           {Recipe::tide, "card_o.b.w", 0},
      {Recipe::mark, "params.seed", 0},             {Recipe::mark, "card_o.a.w", 0},
      {Recipe::mark, "card_u.a.x", 0.8472551f},     {Recipe::mark, "render.samples", 800},
      {Recipe::mark, "light0.radiance.z", 9.5f},    {Recipe::can, "set.on", 1},
      {Recipe::can, "light0.half_w", 0.55f},        {Recipe::can, "light1.pos.x", 4.4f},
      {Recipe::can, "render.samples", 2000},        {Recipe::jelly, "light3.radiance.x", 0},
      {Recipe::jelly, "light1.radiance.y", 0},      {Recipe::jelly, "params.cuts", 12},
      {Recipe::jelly, "set.sky_mix", 0},            {Recipe::jelly, "floor_on", 0},
      {Recipe::tire, "camera.fov_y", 0.52359879f},  {Recipe::tire, "card_o.a.w", 1},
      {Recipe::tire, "render.samples", 1200},       {Recipe::tire, "metal_gloss", 0.52f},
      {Recipe::avatar, "camera.yaw", -1.42f},       {Recipe::avatar, "light3.pos.y", 0},
      {Recipe::avatar, "light3.half_w", 0},         {Recipe::avatar, "render.samples", 2048},
      {Recipe::avatar, "avatar.gender", 0.45f},     {Recipe::avatar, "bg_vertical", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(value_of(recipe_scene(c.recipe), c.key), c.want) << recipe_name(c.recipe) << " " << c.key;

  // glass is checked apart because it is a string, not one of the walked numbers.
  EXPECT_EQ(recipe_scene(Recipe::blank).glass, "N-BK7");
  EXPECT_EQ(recipe_scene(Recipe::tide).glass, "N-BK7");
  EXPECT_EQ(recipe_scene(Recipe::emerald).glass, "emerald");
  EXPECT_EQ(recipe_scene(Recipe::tire).glass, "diamond");
}

TEST(Recipes, PetrolRecordAndPetrolRecipeDifferInTheSeed) {
  // GemScene::petrol() and the petrol recipe differ only in the seed, 7 against 31; setting the
  // recipe's seed to 7 makes them equal.
  const GemScene record = GemScene::petrol();
  EXPECT_EQ(record.params.seed, 7u);
  EXPECT_EQ(record.camera.distance, 10.6f);
  EXPECT_EQ(record.back_pow, 0.7f);
  GemScene recipe = recipe_scene(Recipe::petrol);
  EXPECT_EQ(recipe.params.seed, 31u);
  recipe.params.seed = 7;
  EXPECT_EQ(recipe, record);
}

TEST(Recipes, AnimatedRecipesVaryWithTime) {
  const GemScene can = can_scene();
  // The can turns its camera a quarter turn in a quarter of the time unit, so at 0.25 the yaw has
  // grown by pi/2. The tide animation is its scene at that time, while gem and tire have none.
  const auto turned = recipe_anim_scene(Recipe::can, 0.25f);
  ASSERT_TRUE(turned.has_value());
  EXPECT_FLOAT_EQ(turned->camera.yaw, can.camera.yaw + std::numbers::pi_v<float> / 2);
  EXPECT_EQ(recipe_anim_scene(Recipe::tide, 0.3f), tide_scene(0.3f));
  EXPECT_EQ(recipe_anim_scene(Recipe::gem, 0.3f), std::nullopt);
  EXPECT_EQ(recipe_anim_scene(Recipe::tire, 0.3f), std::nullopt);
}

TEST(MarkTheme, ThemesBorrowOtherStudiosWithTheMarksCamera) {
  struct Case {
    const char* name;
    uint32_t material;
    bool set_on;
  };
  // The can and jelly themes borrow a studio with the set on and materials 26 and 0. Every other
  // name, unknown and empty ones included, falls back to material 21 with the set off. Each keeps
  // the mark's camera distance, seed, sample count and bare floor.
  for (Case c : {Case{"can", 26, true}, Case{"jelly", 0, true}, Case{"ink", 21, false}, Case{"tire", 21, false},
                 Case{"default", 21, false}, Case{"", 21, false}, Case{"neon", 21, false}}) {
    SCOPED_TRACE(c.name);
    const MarkTheme t = mark_theme(c.name);
    EXPECT_EQ(t.material, c.material);
    EXPECT_EQ(t.scene.set.on, c.set_on);
    EXPECT_EQ(t.scene.params.seed, 0u);
    EXPECT_EQ(t.scene.camera.distance, 14.5f);
    EXPECT_EQ(t.scene.render.samples, 800u);
    EXPECT_FALSE(t.scene.floor_on);
  }
  // neon, an unknown theme, gives the same scene as tire, whose first card gain is zero.
  EXPECT_EQ(mark_theme("neon").scene, mark_theme("tire").scene);
  EXPECT_EQ(mark_theme("tire").scene.card_o[0].w, 0.0f);
}

TEST(TideStudio, ConveyorAtPhaseZero) {
  const auto poses = tide_conveyor(0.0f);
  struct Want {
    float x, z, brightness;
  };
  // Card 0 at the front, 5 and 4 stepping back, 3 gone to the side, 2
  // hidden, 1 waiting out of sight at the front.
  const Want want[6] = {{0, 0, 1}, {0, 3.5f, 0}, {-7, -2.1f, 0}, {-7, -2.1f, 0}, {0, -2.1f, 0.86f * 0.86f},
                        {0, -1.05f, 0.86f}};
  for (std::size_t k = 0; k < kTideCards; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(poses[k].position.x, want[k].x);
    EXPECT_FLOAT_EQ(poses[k].position.z, want[k].z);
    EXPECT_FLOAT_EQ(poses[k].brightness, want[k].brightness);
  }
  EXPECT_FLOAT_EQ(poses[0].position.y, 0.71f);
  EXPECT_FLOAT_EQ(poses[4].scale, 0.95f * 0.95f);
}

TEST(TideStudio, QueueAdvancesOnePlacePerSixthAndLoopsSeamlessly) {
  const auto now = tide_conveyor(0.0f);
  // At a sixth of the loop, card k+1 stands where card k stood (within 1e-5), so each card moves
  // up one place per sixth; shifting by a whole unit of time returns the same poses within 1e-4.
  const auto later = tide_conveyor(1.0f / 6.0f);
  for (std::size_t k = 0; k < kTideCards; ++k) {
    const CardPose& moved = later[(k + 1) % kTideCards];
    EXPECT_NEAR(moved.position.x, now[k].position.x, 1e-5) << k;
    EXPECT_NEAR(moved.position.z, now[k].position.z, 1e-5) << k;
    EXPECT_NEAR(moved.brightness, now[k].brightness, 1e-5) << k;
  }
  for (float t : {0.1f, 0.37f, 0.8f}) {
    const auto a = tide_conveyor(t), b = tide_conveyor(t + 1.0f);
    for (std::size_t k = 0; k < kTideCards; ++k) {
      EXPECT_NEAR(a[k].position.z, b[k].position.z, 1e-4) << t;
      EXPECT_NEAR(a[k].brightness, b[k].brightness, 1e-4) << t;
    }
  }
}

TEST(TideStudio, VisibleCardsGetFramesDimOnesStayZero) {
  const GemScene s = tide_scene(0.0f);
  // Card 0: origin at the face's corner, edges spanning the full print.
  EXPECT_FLOAT_EQ(s.card_o[0].x, -1.275f);
  EXPECT_FLOAT_EQ(s.card_o[0].y, 0.81f);
  EXPECT_FLOAT_EQ(s.card_o[0].z, -0.44625f);
  EXPECT_FLOAT_EQ(s.card_o[0].w, 3.4f);
  EXPECT_EQ(s.card_u[0], (Vec4{2.55f, 0, 0, 1.0f / (2.55f * 2.55f)}));
  EXPECT_EQ(s.card_v[0], (Vec4{0, 0, 0.8925f, 1.0f / (0.8925f * 0.8925f)}));
  // Card 4 is smaller and dimmer: gain 3.4 times its brightness.
  EXPECT_FLOAT_EQ(s.card_o[4].w, 3.4f * 0.86f * 0.86f);
  EXPECT_FLOAT_EQ(s.card_u[4].x, 2.55f * 0.95f * 0.95f);
  // The dark cards 1, 2 and 3 get all-zero frames, and so does slot 6.
  for (std::size_t k : {1, 2, 3, 6}) {
    EXPECT_EQ(s.card_o[k], Vec4{}) << k;
    EXPECT_EQ(s.card_u[k], Vec4{}) << k;
    EXPECT_EQ(s.card_v[k], Vec4{}) << k;
  }
  // Focused on the second row, (0, 0.67, -1.05).
  const Vec3 eye = camera_eye(s.camera);
  EXPECT_NEAR(s.focus, std::hypot(eye.x, eye.y - 0.67, eye.z + 1.05), 1e-5);
}

// Recomputes the eye in double from target, yaw, pitch and distance, independently of camera_eye:
// x and z use cos(yaw) and sin(yaw) scaled by cos(pitch), and y uses sin(pitch).
double eye_distance(const GemScene& s, Vec3 p) {
  const double yaw = s.camera.yaw, pitch = s.camera.pitch, d = s.camera.distance;
  const double ex = s.camera.target.x + d * std::cos(yaw) * std::cos(pitch);
  const double ey = s.camera.target.y + d * std::sin(pitch);
  const double ez = s.camera.target.z + d * std::sin(yaw) * std::cos(pitch);
  return std::sqrt((ex - p.x) * (ex - p.x) + (ey - p.y) * (ey - p.y) + (ez - p.z) * (ez - p.z));
}

TEST(SlabStudio, LightsAndCameraFollowTheStone) {
  {
    auto env = clean_studio_env();
    // With no overrides, the stone is at x -0.5, z 0.7. The key light aims at it at height 1.05
    // from 4.6 further along z, and the camera targets 1.5 high over it and focuses on the aim
    // point.
    const GemScene s = slab_scene();
    EXPECT_EQ(s.lights[0].aim, (Vec3{-0.5f, 1.05f, 0.7f}));
    EXPECT_FLOAT_EQ(s.lights[0].pos.z, 0.7f + 4.6f);
    EXPECT_EQ(s.camera.target, (Vec3{-0.5f, 1.5f, 0.7f}));
    EXPECT_FLOAT_EQ(s.camera.yaw, 90.0f * 0.017453292f);
    EXPECT_NEAR(s.focus, eye_distance(s, {-0.5f, 1.05f, 0.7f}), 1e-4);
    EXPECT_FLOAT_EQ(s.set.sun_dir.y, std::sin(32.0f * 0.017453292f));
    EXPECT_FALSE(s.set.on);
  }
  {
    // Moving the stone to x 1 drags along the camera target, the key light 3.4 to its left, and
    // the second light's aim. KEY sets a grey key radiance of 5, and BG raises back_hi.y to 0.064.
    auto env = clean_studio_env({{"SLAB_STONE_X", "1"}, {"BG", "2"}, {"KEY", "5"}});
    const GemScene s = slab_scene();
    EXPECT_EQ(s.camera.target.x, 1.0f);
    EXPECT_FLOAT_EQ(s.lights[0].pos.x, 1.0f - 3.4f);
    EXPECT_EQ(s.lights[1].aim.x, 1.0f);
    EXPECT_EQ(s.lights[0].radiance, (Vec3{5, 5, 5}));
    EXPECT_FLOAT_EQ(s.back_hi.y, 0.064f);
  }
  {
    // SET_TX moves the camera only; text that is not a number is unset.
    auto env = clean_studio_env({{"SET_TX", "2"}, {"SLAB_STONE_Z", "abc"}, {"EXPOSURE", " 2"}});
    const GemScene s = slab_scene();
    EXPECT_EQ(s.camera.target, (Vec3{2.0f, 1.5f, 0.7f}));
    EXPECT_EQ(s.lights[0].aim, (Vec3{-0.5f, 1.05f, 0.7f}));
    // ' 2' with a leading space does not parse, so exposure keeps its default 1.4, just as 'abc'
    // leaves the stone at z 0.7.
    EXPECT_EQ(s.exposure, 1.4f);
  }
}

TEST(SlabStudio, OverridesAreReadAtEveryBuild) {
  auto env = clean_studio_env();
  const float before = recipe_scene(Recipe::slab).camera.distance;
  {
    test::ScopedEnv dist(test::EnvVars{{"SET_DIST", "30"}});
    EXPECT_EQ(recipe_scene(Recipe::slab).camera.distance, 30.0f);
  }
  EXPECT_EQ(recipe_scene(Recipe::slab).camera.distance, before);
  EXPECT_EQ(before, 18.5f);
}

TEST(PaperSet, DefaultsAndOverrides) {
  {
    auto env = clean_studio_env();
    // The paper set's defaults: a stone spin of 42 degrees, focus 22, light 3 as in a default
    // GemScene, pool_far 9 and a height of 1414 pixels.
    const GemScene s = set_scene();
    EXPECT_TRUE(s.set.on);
    EXPECT_FLOAT_EQ(s.params.spin, 42.0f * 0.017453292f);
    EXPECT_EQ(s.camera.target, (Vec3{-0.15f, 0.9f, 0.0f}));
    EXPECT_NEAR(s.focus, 22.0, 1e-5);
    EXPECT_EQ(s.lights[2].aim, (Vec3{0, 1, 0}));
    EXPECT_EQ(s.lights[3], GemScene{}.lights[3]);
    EXPECT_EQ(s.set.gobo.pool_far, 9.0f);
    EXPECT_EQ(s.render.height, 1414u);
  }
  {
    // GOBO_FAR takes exponent text, SUN_EL 90 points the sun straight up (y 1), and SET_STONE_YAW
    // 0 zeroes the spin.
    auto env = clean_studio_env({{"GOBO_FAR", "1e9"}, {"SUN_EL", "90"}, {"SET_STONE_YAW", "0"}});
    const GemScene s = set_scene();
    EXPECT_EQ(s.set.gobo.pool_far, 1e9f);
    EXPECT_FLOAT_EQ(s.set.sun_dir.y, 1.0f);
    EXPECT_EQ(s.params.spin, 0.0f);
  }
}

TEST(HeroStudio, UnaimedDefaults) {
  auto env = clean_studio_env();
  // Without HERO_TARGET, the camera aims at the origin with aperture 0.02, the third argument 6.4
  // becomes the focus, light 3 is dark and the floor is off.
  const GemScene s = hero_scene(232, 14, 6.4f);
  EXPECT_EQ(s.camera.target, (Vec3{0, 0, 0}));
  EXPECT_EQ(s.aperture, 0.02f);
  EXPECT_EQ(s.focus, 6.4f);
  EXPECT_FLOAT_EQ(s.camera.yaw, 4.0491638f);
  EXPECT_EQ(s.lights[3].radiance, (Vec3{0, 0, 0}));
  EXPECT_EQ(s.render.width, 1280u);
  EXPECT_EQ(s.render.height, 720u);
  EXPECT_EQ(s.render.samples, 600u);
  EXPECT_FALSE(s.floor_on);
}

TEST(HeroStudio, TargetNeedsExactlyThreeNumbers) {
  {
    // Only a three-number HERO_TARGET aims; the camera and light 3 then point at it and the
    // aperture drops to 0.006. With two numbers the target is ignored and light 3 stays dark, yet
    // HERO_APERTURE still applies.
    auto env = clean_studio_env({{"HERO_TARGET", "0, 1.5 ,0.2"}});
    const GemScene s = hero_scene(232, 14, 6.4f);
    EXPECT_EQ(s.camera.target, (Vec3{0, 1.5f, 0.2f}));
    EXPECT_EQ(s.aperture, 0.006f);
    EXPECT_FLOAT_EQ(s.lights[3].pos.y, 0.3f);
    EXPECT_FLOAT_EQ(s.lights[3].pos.z, 0.55f);
    EXPECT_EQ(s.lights[3].aim, (Vec3{0, 1.5f, 0.2f}));
  }
  {
    auto env = clean_studio_env({{"HERO_TARGET", "1,2"}, {"HERO_APERTURE", "0.5"}});
    const GemScene s = hero_scene(232, 14, 6.4f);
    EXPECT_EQ(s.camera.target, (Vec3{0, 0, 0}));
    EXPECT_EQ(s.aperture, 0.5f);
    EXPECT_EQ(s.lights[3].radiance, (Vec3{0, 0, 0}));
  }
  {
    // HERO_HANGAR=1 hangs light 3 at height 4.5 over the origin, turns the floor on at -1.75 and
    // widens the key's half_w to 1.6 squared; the text true does not switch it on.
    auto env = clean_studio_env({{"HERO_TARGET", "1,2,3"}, {"HERO_HANGAR", "1"}});
    const GemScene s = hero_scene(232, 14, 6.4f);
    EXPECT_EQ(s.camera.target, (Vec3{1, 2, 3}));
    EXPECT_EQ(s.lights[3].pos, (Vec3{0, 4.5f, 0}));
    EXPECT_TRUE(s.floor_on);
    EXPECT_EQ(s.floor_y, -1.75f);
    EXPECT_FLOAT_EQ(s.lights[0].half_w, 1.6f * 1.6f);
  }
  {
    auto env = clean_studio_env({{"HERO_HANGAR", "true"}});
    EXPECT_FALSE(hero_scene(232, 14, 6.4f).floor_on);
  }
}

TEST(HeroStudio, VectorOverridesDropUnparsablePieces) {
  struct Case {
    const char* text;
    std::optional<std::array<float, 3>> want;
  };
  const std::vector<Case> cases = {
      {"1,2,3", std::array<float, 3>{1, 2, 3}},
      {" 1 ,\t2, 3 ", std::array<float, 3>{1, 2, 3}},
      {"1,x,2,3", std::array<float, 3>{1, 2, 3}},
      {"1,2", std::nullopt},
      {"1,2,3,4", std::nullopt},
      {"", std::nullopt},
      {"1;2;3", std::nullopt},
  };
  // env::vec3 splits on commas, trims spaces and tabs, drops pieces that do not parse and needs
  // exactly three left. '1,x,2,3' gives 1,2,3, while '1;2;3' is a single unparsable piece.
  for (const Case& c : cases) EXPECT_EQ(env::vec3(c.text), c.want) << c.text;
}

TEST(HeroStudio, BattlegroundIsAWarmPaperWorld) {
  // The battleground puts the floor at the given height (-0.4 here) and sets the paper set on, a
  // warm haze, pool_far 1e9 and the default camera distance.
  const GemScene s = hero_battleground(-0.4f);
  EXPECT_TRUE(s.set.on);
  EXPECT_TRUE(s.floor_on);
  EXPECT_EQ(s.floor_y, -0.4f);
  EXPECT_EQ(s.haze, (Vec4{0.38f, 0.3f, 0.21f, 0.009f}));
  EXPECT_EQ(s.set.gobo.pool_far, 1e9f);
  EXPECT_EQ(s.camera.fov_y, 0.5235988f);
  EXPECT_EQ(s.camera.distance, GemScene{}.camera.distance);
}

}  // namespace
}  // namespace morvane::scene
