/*
 * Tests the recipe registry, whose builders return either a mesh or an error string and whose
 * decal lookup returns either an optional image or an error string. Each test builds a recipe's
 * scene with `scene::recipe_scene`, alters a few knobs, calls `stone_mesh` or `mesh`, and checks
 * which alternative came back, that `gem::check` finds nothing wrong, and how the result depends
 * on seed, time and knobs. `LogCapture` lets a test compare a builder's log output word for word.
 * It adds a sink to a named logger for the lifetime of one object.
 */
#include "recipes/registry.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "scene/recipe.h"
#include "sweep/carabiner.h"
#include "tire/decal.h"
#include "tire/tire.h"
#include "util/log.h"

namespace morvane::recipes {
namespace {

using scene::Recipe;

// Collects what one logger target writes while it lives.
class LogCapture {
 public:
  // The "%v" pattern keeps only the message text and the sink's newline, with no time or level, so
  // expected strings can be compared exactly.
  explicit LogCapture(std::string_view target) : logger_(log::get(target)) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
  }
  // Removes the last sink on the logger, which is this one only if no other sink was added after
  // it; captures on the same target must end in reverse order.
  ~LogCapture() { logger_->sinks().pop_back(); }
  std::string text() const { return out_.str(); }

 private:
  // Declared before `sink_`, so it is destroyed after it; the sink writes into this stream and
  // must not outlive it.
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::sink_ptr sink_;
};

// The expected lines grow as 10·4^n+2 vertices and 20·4^n triangles: n=3 gives 642 and 1280, n=6
// gives 40962 and 81920.
TEST(Registry, StoneCountsAndLogLine) {
  struct Case {
    uint32_t subdiv;
    const char* line;
  };
  const Case cases[] = {
      {6, "gem: 40962 verts, 81920 tris, 65535 bvh nodes (seed 31)\n"},
      {3, "gem: 642 verts, 1280 tris, 1023 bvh nodes (seed 31)\n"},
  };
  for (const Case& c : cases) {
    scene::Params p = scene::recipe_scene(Recipe::emerald).params;
    p.subdiv = c.subdiv;
    // Made inside the loop so each case's text holds only the line from its own build.
    LogCapture log("morvane::gem");
    auto built = stone_mesh(p);
    // The streamed message runs only on failure, when the variant holds the error string, so
    // `std::get` there cannot throw.
    ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built)) << std::get<std::string>(built);
    EXPECT_EQ(gem::check(std::get<gem::GemMesh>(built)), std::nullopt);
    EXPECT_EQ(log.text(), c.line);
  }
}

TEST(Registry, AFlatBodyIsRefusedNotTraced) {
  // Unary `+` turns each captureless lambda into a plain function pointer, so both share one type
  // and fit in one braced list.
  for (auto flatten : {+[](scene::Params& p) { p.scale = {0, 0, 0}; }, +[](scene::Params& p) { p.pnorm = 0; }}) {
    scene::Params p = scene::recipe_scene(Recipe::gem).params;
    p.subdiv = 2;
    flatten(p);
    auto built = stone_mesh(p);
    ASSERT_TRUE(std::holds_alternative<std::string>(built));
    EXPECT_NE(std::get<std::string>(built).find("finite"), std::string::npos);
  }
}

TEST(Registry, BuiltRecipesGiveTracerReadyMeshes) {
  for (Recipe r : {Recipe::blank, Recipe::petrol, Recipe::emerald, Recipe::gem}) {
    SCOPED_TRACE(std::string(scene::recipe_name(r)));
    EXPECT_TRUE(available(r));
    scene::GemScene s = scene::recipe_scene(r);
    s.params.subdiv = 2;
    // The third argument is the material index written into each triangle's `w` (see the blank
    // test below); the fourth is the time.
    auto built = mesh(r, s, 5, 0.0f);
    ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built)) << std::get<std::string>(built);
    const gem::GemMesh& m = std::get<gem::GemMesh>(built);
    EXPECT_EQ(gem::check(m), std::nullopt);
    // The built body's vertical extent must equal the scene's `height` knob.
    EXPECT_NEAR(m.bmax.y - m.bmin.y, s.params.height, 1e-5f);
    auto d = decal(r);
    ASSERT_TRUE(std::holds_alternative<std::optional<image::Image>>(d));
    EXPECT_FALSE(std::get<std::optional<image::Image>>(d).has_value());
  }
}

TEST(Registry, BlankIsTheCubeOfTheSceneKnobs) {
  scene::GemScene s = scene::recipe_scene(Recipe::blank);
  s.params.height = 1.2f;
  auto built = mesh(Recipe::blank, s, 13, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built));
  const gem::GemMesh& m = std::get<gem::GemMesh>(built);
  // Twelve triangles are the cube's six faces split in two.
  EXPECT_EQ(m.tris.size(), 12u);
  for (const glm::uvec4& t : m.tris) EXPECT_EQ(t.w, 13u);
  // 1.2 plus the 0.005 the cube stands above y = 0 gives 1.205.
  EXPECT_FLOAT_EQ(m.bmax.y, 1.205f);
}

TEST(Registry, GemRecipesFollowTheirSeeds) {
  scene::GemScene a = scene::recipe_scene(Recipe::gem);
  a.params.subdiv = 2;
  scene::GemScene b = a;
  b.params.seed += 1;
  auto ma = mesh(Recipe::gem, a, 0, 0.0f), mb = mesh(Recipe::gem, b, 0, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(ma));
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mb));
  // Only the seed differs between `a` and `b`, so different vertices show the seed reaches the
  // generator.
  EXPECT_NE(std::get<gem::GemMesh>(ma).verts, std::get<gem::GemMesh>(mb).verts);
}

TEST(Registry, AvatarIsTheBodyPosedByItsClipKnobs) {
  EXPECT_TRUE(available(Recipe::avatar));
  scene::GemScene s = scene::recipe_scene(Recipe::avatar);
  auto rest = mesh(Recipe::avatar, s, 0, 0.0f);
  s.avatar.anim = 1;  // Walk
  s.avatar.anim_t = 0.25f;
  auto walking = mesh(Recipe::avatar, s, 0, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(rest));
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(walking));
  const gem::GemMesh& a = std::get<gem::GemMesh>(rest);
  const gem::GemMesh& b = std::get<gem::GemMesh>(walking);
  EXPECT_EQ(gem::check(a), std::nullopt);
  EXPECT_EQ(a.pbr.size(), 9u);
  // Nine material slots from 64 to 72, matching the nine `pbr` entries.
  for (const glm::uvec4& t : a.tris) EXPECT_TRUE(t.w >= 64 && t.w < 73);
  EXPECT_NE(a.verts, b.verts);
  auto d = decal(Recipe::avatar);
  ASSERT_TRUE(std::holds_alternative<std::optional<image::Image>>(d));
  EXPECT_FALSE(std::get<std::optional<image::Image>>(d).has_value());
}

TEST(Registry, StudioSubjectsBuildWithTheirDecals) {
  struct Case {
    Recipe recipe;
    bool decal;
  };
  for (Case c : {Case{Recipe::tide, true}, Case{Recipe::mark, false}, Case{Recipe::can, true},
                 Case{Recipe::jelly, false}}) {
    const std::string name(scene::recipe_name(c.recipe));
    EXPECT_TRUE(available(c.recipe)) << name;
    // A nonzero time (0.3) also exercises the animated subjects.
    auto built = mesh(c.recipe, scene::recipe_scene(c.recipe), 8, 0.3f);
    ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built)) << std::get<std::string>(built);
    EXPECT_EQ(gem::check(std::get<gem::GemMesh>(built)), std::nullopt) << name;
    auto d = decal(c.recipe);
    ASSERT_TRUE(std::holds_alternative<std::optional<image::Image>>(d)) << std::get<std::string>(d);
    const auto& img = std::get<std::optional<image::Image>>(d);
    EXPECT_EQ(img.has_value(), c.decal) << name;
    if (img) {
      EXPECT_EQ(img->channels, 4u) << name;
    }
  }
}

TEST(Registry, AnimatedSubjectsFollowTheTime) {
  const scene::GemScene jelly = scene::recipe_scene(Recipe::jelly);
  auto at = [&](Recipe r, const scene::GemScene& s, float t) {
    auto built = mesh(r, s, 8, t);
    EXPECT_TRUE(std::holds_alternative<gem::GemMesh>(built));
    return std::holds_alternative<gem::GemMesh>(built) ? std::get<gem::GemMesh>(built).verts
                                                        : std::vector<glm::vec4>{};
  };
  EXPECT_NE(at(Recipe::jelly, jelly, 0.25f), at(Recipe::jelly, jelly, 0.5f));  // the wobble
  // Tide is built from the jelly scene here; equal vertices at 0.25 and 1.25 but different ones at
  // 0.5 show it repeats with a period of one time unit.
  EXPECT_EQ(at(Recipe::tide, jelly, 0.25f), at(Recipe::tide, jelly, 1.25f));
  EXPECT_NE(at(Recipe::tide, jelly, 0.25f), at(Recipe::tide, jelly, 0.5f));
  scene::GemScene still = jelly;
  // With `wave` at zero the jelly must stop changing over time.
  still.params.wave = 0.0f;  // no wobble: every time is the same jelly
  EXPECT_EQ(at(Recipe::jelly, still, 0.25f), at(Recipe::jelly, still, 0.5f));
  // The mark has no time dependence: 0.0 and 0.7 give the same vertices.
  EXPECT_EQ(at(Recipe::mark, scene::recipe_scene(Recipe::mark), 0.0f),
            at(Recipe::mark, scene::recipe_scene(Recipe::mark), 0.7f));
}

TEST(Registry, AMarkWithoutASurfaceIsRefused) {
  scene::GemScene s = scene::recipe_scene(Recipe::mark);
  // A very large `striation` leaves the field with no surface, which must come back as an error,
  // not an empty mesh.
  s.params.striation = 1e6f;
  auto built = mesh(Recipe::mark, s, 8, 0.0f);
  ASSERT_TRUE(std::holds_alternative<std::string>(built));
  EXPECT_NE(std::get<std::string>(built).find("mark: the field has no surface"), std::string::npos);
}

TEST(Registry, EveryRecipeIsInThisBuild) {
  // Fails for any recipe listed in `kRecipes` that this build cannot make.
  for (Recipe r : scene::kRecipes) EXPECT_TRUE(available(r)) << scene::recipe_name(r);
}

TEST(Registry, TyreIsTheGeneratorsTyreForTheRecordsKnobsWithItsDecal) {
  ASSERT_TRUE(available(Recipe::tire));
  scene::GemScene s = scene::recipe_scene(Recipe::tire);
  s.params.tire_lugs = 6;
  auto built = mesh(Recipe::tire, s, 8, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built)) << std::get<std::string>(built);
  auto want = tire::generate(s);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(want));
  // The registry must produce exactly what the tyre generator gives for the same scene, vertex for
  // vertex and triangle for triangle.
  EXPECT_EQ(std::get<gem::GemMesh>(built).verts, std::get<gem::GemMesh>(want).verts);
  EXPECT_EQ(std::get<gem::GemMesh>(built).tris, std::get<gem::GemMesh>(want).tris);

  auto d = decal(Recipe::tire);
  ASSERT_TRUE(std::holds_alternative<std::optional<image::Image>>(d));
  ASSERT_TRUE(std::get<std::optional<image::Image>>(d).has_value());
  EXPECT_EQ(*std::get<std::optional<image::Image>>(d), tire::decal());
}

TEST(Registry, TyreKnobsThatWouldBuildWithoutBoundAreRefusedByTheTread) {
  // A scene file may carry any number: the tread's own size check answers
  // before anything is allocated.
  struct Case {
    uint32_t lugs;
    float block_h;
    const char* says;
  };
  const Case cases[] = {
      {4000000000u, 0.2f, "Tread"},
      {15, 0.0f, "block_h must be a positive number"},
      {15, NAN, "block_h must be a positive number"},
  };
  for (const Case& c : cases) {
    scene::GemScene s = scene::recipe_scene(Recipe::tire);
    s.params.tire_lugs = c.lugs;
    s.params.tire_block_h = c.block_h;
    auto built = mesh(Recipe::tire, s, 8, 0.0f);
    ASSERT_TRUE(std::holds_alternative<std::string>(built)) << c.lugs;
    EXPECT_NE(std::get<std::string>(built).find(c.says), std::string::npos) << std::get<std::string>(built);
  }
}

TEST(Registry, CarabinerFollowsTheSeedModuloSevenAndHasNoRecipeDecal) {
  ASSERT_TRUE(available(Recipe::carabiner));
  scene::GemScene s = scene::recipe_scene(Recipe::carabiner);
  // The carabiner recipe's scene is the sweep module's own default scene.
  EXPECT_EQ(s, sweep::scene());
  LogCapture log("morvane::sweep");
  s.params.seed = 3;
  // Seeds 3 and 10 differ by seven, so with the seed taken modulo seven both builds must be
  // identical.
  auto a = mesh(Recipe::carabiner, s, 8, 0.0f);
  s.params.seed = 10;
  auto b = mesh(Recipe::carabiner, s, 8, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(a));
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(b));
  EXPECT_EQ(std::get<gem::GemMesh>(a).verts, std::get<gem::GemMesh>(b).verts);
  EXPECT_EQ(std::get<gem::GemMesh>(a).nodes, std::get<gem::GemMesh>(b).nodes);
  // One log line per build, so two builds log the same line twice.
  EXPECT_EQ(log.text(), "carabiner: 159734 verts, 316496 tris\ncarabiner: 159734 verts, 316496 tris\n");
  auto d = decal(Recipe::carabiner);
  ASSERT_TRUE(std::holds_alternative<std::optional<image::Image>>(d));
  EXPECT_FALSE(std::get<std::optional<image::Image>>(d).has_value());
}

}  // namespace
}  // namespace morvane::recipes
