// The hero studio's subjects: fitting, loading, the spinning subject, the
// camera arc and the roll.
#include "hero/hero.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "hero/arc.h"
#include "hero_glbs.h"
#include "scene/studios.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvane::hero {
namespace {

using testing::EnvVars;
using testing::ScopedEnv;

// Angles in these tests are in radians.
constexpr float kPi = std::numbers::pi_v<float>;

// Compares each component separately within `tol`, and labels any failure with `what`.
void expect_vec(glm::vec3 got, glm::vec3 want, float tol, const char* what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

TEST(Fit, LargestSideBecomesTwoPointTwoCentredOnTheOrigin) {
  import::Imported m;
  m.positions = {{1, 1, 1}, {5, 2, 2}, {3, 1.5f, 1.2f}};  // a box 4 x 1 x 1 around (3, 1.5, 1.5)
  m.normals = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  fit(m);
  // The scale is 2.2 / 4 = 0.55. The min corner's x becomes (1 - 3) * 0.55 = -1.1, its y becomes
  // (1 - 1.5) * 0.55 = -0.275, and the inside point's z becomes (1.2 - 1.5) * 0.55 = -0.165.
  expect_vec(m.positions[0], {-1.1f, -0.275f, -0.275f}, 1e-6f, "min corner");
  expect_vec(m.positions[1], {1.1f, 0.275f, 0.275f}, 1e-6f, "max corner");
  expect_vec(m.positions[2], {0.0f, 0.0f, -0.165f}, 1e-6f, "inside");
  EXPECT_EQ(m.normals[1], glm::vec3(1, 0, 0));  // normals unchanged

  import::Imported none;
  // An empty model must pass through fit unchanged.
  fit(none);
  EXPECT_TRUE(none.positions.empty());
  import::Imported point;
  point.positions = {{2, 3, 4}, {2, 3, 4}};
  fit(point);  // no extent: no division by zero
  // A model with zero extent is still centred: both copies of (2, 3, 4) land on the origin.
  EXPECT_EQ(point.positions[0], glm::vec3(0.0f));
}

TEST(Load, FitsAFileAndRefusesOneWithoutTriangles) {
  testing::TempDir dir;
  // This box spans 4 x 1 x 1, like the one above, so the recorded bounds are the fitted ones,
  // ±(1.1, 0.275, 0.275). write_box always emits twelve triangles.
  auto loaded = load(testing::write_box(dir.file("box.glb"), {-3, 0, 0}, {1, 1, 1}).string());
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(loaded)) << std::get<std::string>(loaded);
  const gem::GemMesh& m = std::get<gem::GemMesh>(loaded);
  EXPECT_EQ(m.tris.size(), 12u);
  expect_vec(m.bmin, {-1.1f, -0.275f, -0.275f}, 1e-6f, "bmin");
  expect_vec(m.bmax, {1.1f, 0.275f, 0.275f}, 1e-6f, "bmax");

  auto empty = load(testing::write_empty(dir.file("empty.glb")).string());
  ASSERT_TRUE(std::holds_alternative<std::string>(empty));
  EXPECT_EQ(std::get<std::string>(empty), "the model has no triangles");
  // The error for a missing file must name that file.
  auto missing = load(dir.file("missing.glb"));
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("missing.glb"), std::string::npos);
}

TEST(SpinSubject, OnlyTheSubjectTurnsAboutItsCentre) {
  testing::TempDir dir;
  const std::string body = testing::write_box(dir.file("body.glb"), {-2, 0, -1}, {2, 1, 1}).string();
  const std::string spin = testing::write_box(dir.file("spin.glb"), {1, 1, 0}, {2, 3, 1}).string();
  auto joined = load_with_spin(body, spin);
  ASSERT_TRUE(std::holds_alternative<SpinSubject>(joined)) << std::get<std::string>(joined);
  const SpinSubject& s = std::get<SpinSubject>(joined);
  // The spin file's eight vertices follow the body's eight, which makes the range {8, 8}.
  EXPECT_EQ(s.range, (import::Imported::Range{8, 8}));
  // One fit for both: the pair spans x -2..2, y 0..3, z -1..1; scale 2.2/4.
  expect_vec(s.model.positions[0], {-1.1f, -0.825f, -0.55f}, 1e-6f, "body corner");
  // The spin box's centre (1.5, 2, 0.5), minus the pair's centre (0, 1.5, 0), times 0.55, gives
  // (0.825, 0.275, 0.275).
  expect_vec(s.pivot, {0.825f, 0.275f, 0.275f}, 1e-6f, "pivot");

  // A half turn about +y leaves the body exactly where it was. Each subject point's offset d from
  // the pivot becomes (-d.x, d.y, -d.z).
  const import::Imported half = s.turned(kPi, {0, 1, 0});
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(half.positions[i], s.model.positions[i]) << "body " << i;
  for (uint32_t i = 8; i < 16; ++i) {
    const glm::vec3 d = s.model.positions[i] - s.pivot;
    expect_vec(half.positions[i], s.pivot + glm::vec3(-d.x, d.y, -d.z), 1e-5f, "subject");
  }

  auto bad_body = load_with_spin(dir.file("none.glb"), spin);
  ASSERT_TRUE(std::holds_alternative<std::string>(bad_body));
  // rfind at position 0 is a starts-with test. The prefix says which of the two files failed.
  EXPECT_EQ(std::get<std::string>(bad_body).rfind("--hero body: ", 0), 0u);
  auto bad_spin = load_with_spin(body, dir.file("none.glb"));
  ASSERT_TRUE(std::holds_alternative<std::string>(bad_spin));
  EXPECT_EQ(std::get<std::string>(bad_spin).rfind("--hero spin: ", 0), 0u);
}

TEST(SpinAxis, ThreeFiniteNumbersOfSomeLengthElseUp) {
  struct Case { const char* value; glm::vec3 want; };
  // The axis is normalised: (0, 0, 2) gives (0, 0, 1), and (3, 4, 0) with spaces gives (0.6, 0.8,
  // 0). A zero length, NaN, infinity or fewer than three numbers all fall back to up.
  const Case cases[] = {{"0,0,2", {0, 0, 1}}, {" 3 , 4, 0", {0.6f, 0.8f, 0}}, {"0,0,0", {0, 1, 0}},
                        {"nan,1,0", {0, 1, 0}}, {"1,0", {0, 1, 0}},          {"inf,0,0", {0, 1, 0}}};
  for (const Case& c : cases) {
    ScopedEnv env(EnvVars{{"HERO_SPIN_AXIS", std::string(c.value)}});
    expect_vec(spin_axis(), c.want, 1e-6f, c.value);
  }
  ScopedEnv unset(EnvVars{{"HERO_SPIN_AXIS", std::nullopt}});
  EXPECT_EQ(spin_axis(), glm::vec3(0, 1, 0));
}

TEST(SpinYaw, EasedSwingOfTheArc) {
  {
    ScopedEnv env(EnvVars{{"HERO_ARC_DEG", std::nullopt}});
    struct Case { float t, want; };
    // With the variable unset, the swing is 34 (44 - 10). t is held to 0..1, NaN counts as the
    // start, and halfway gives 10 + 17 = 27.
    for (Case c : {Case{-1, 10}, Case{0, 10}, Case{0.5f, 27}, Case{1, 44}, Case{2, 44}, Case{NAN, 10}})
      EXPECT_NEAR(spin_yaw(c.t, 10), c.want, 1e-5) << c.t;
  }
  ScopedEnv wide(EnvVars{{"HERO_ARC_DEG", std::string("90")}});
  // An arc of 90 from a start of 10 ends at 100.
  EXPECT_NEAR(spin_yaw(1, 10), 100, 1e-5);
  ScopedEnv bad(EnvVars{{"HERO_ARC_DEG", std::string("nan")}});
  // A NaN arc falls back to the default swing of 34.
  EXPECT_NEAR(spin_yaw(1, 10), 44, 1e-5);
}

TEST(ArcFrame, TimeDollyRollAndSpin) {
  ArcKnobs k;
  k.dist_end = 4.4f;
  // A film of one frame sits at t = 0.
  EXPECT_EQ(arc_frame(0, 1, 232, 6.4f, k).t, 0.0f);
  // With five frames, t = i / 4, so frame 4 sits at t = 1, where the distance reaches dist_end and
  // the spin reaches 0.8 turns.
  const ArcFrame last = arc_frame(4, 5, 232, 6.4f, k);
  EXPECT_EQ(last.t, 1.0f);
  EXPECT_NEAR(last.distance, 4.4f, 1e-6);
  EXPECT_EQ(last.roll, 0.0f);  // no roll unless asked
  EXPECT_NEAR(last.spin, 2 * kPi * 0.8f, 1e-5);
  // At t = 0.5 the distance is (6.4 + 4.4) / 2 = 5.4.
  EXPECT_NEAR(arc_frame(2, 5, 232, 6.4f, k).distance, 5.4f, 1e-5);  // halfway

  k.roll_deg = 90;  // over t 0.35 .. 0.75
  struct Case { uint32_t i; float want; };
  // With 21 frames, t = i / 20. Frame 7 sits at the roll's start (0.35), frame 11 at its midpoint
  // (a quarter turn of 90), and frame 15 at its end, after which the roll holds.
  for (Case c : {Case{0, 0}, Case{7, 0}, Case{11, kPi / 4}, Case{15, kPi / 2}, Case{20, kPi / 2}})
    EXPECT_NEAR(arc_frame(c.i, 21, 232, 6.4f, k).roll, c.want, 1e-5) << c.i;
  // An end before the start is a step just after the start.
  k.roll_end = 0.1f;
  // Frame 8 is at t = 0.4, just past the start, so it already has the full roll.
  EXPECT_NEAR(arc_frame(8, 21, 232, 6.4f, k).roll, kPi / 2, 1e-5);
}

TEST(ArcKnobs, NonFiniteValuesKeepTheirDefaults) {
  ScopedEnv env(EnvVars{{"HERO_ROLL", std::string("nan")}, {"HERO_ROLL_START", std::string("inf")},
                        {"HERO_ROLL_END", std::string("x")}, {"HERO_DIST_END", std::string("-inf")},
                        {"HERO_SPIN_TURNS", std::string("NaN")}});
  // Defaults: no roll, a roll window of 0.35 to 0.75, no dolly (dist_end equals the given start
  // distance 6.4) and 0.8 turns. NaN, infinities and text such as "x" must all leave these
  // untouched.
  const ArcKnobs k = ArcKnobs::from_env(6.4f);
  EXPECT_EQ(k.roll_deg, 0.0f);
  EXPECT_EQ(k.roll_start, 0.35f);
  EXPECT_EQ(k.roll_end, 0.75f);
  EXPECT_EQ(k.dist_end, 6.4f);
  EXPECT_EQ(k.turns, 0.8f);
}

TEST(Roll, TurnsPositionsAndNormalsAboutZ) {
  import::Imported m;
  m.positions = {{1, 0, 3}};
  m.normals = {{0, 1, 0}};
  // A quarter turn about +z takes x to y: (1, 0, 3) becomes (0, 1, 3) with z kept, and the normal
  // (0, 1, 0) becomes (-1, 0, 0).
  roll(m, kPi / 2);
  expect_vec(m.positions[0], {0, 1, 3}, 1e-6f, "position");
  expect_vec(m.normals[0], {-1, 0, 0}, 1e-6f, "normal");
}

TEST(HeroStudio, KnobsThatAreNotFiniteActAsUnset) {
  const EnvVars unset = {{"HERO_TARGET", std::nullopt},          {"HERO_APERTURE", std::nullopt},
                         {"HERO_HANGAR", std::string("1")},      {"HERO_HANGAR_KEY_SCALE", std::nullopt},
                         {"HERO_HANGAR_KEY_SIZE", std::nullopt}, {"HERO_FLOOR_Y", std::nullopt}};
  // The reference scene is built with the knobs unset but the hangar on, so the hangar's key-light
  // knobs take part in both builds.
  scene::GemScene want;
  {
    ScopedEnv env(unset);
    want = scene::hero_scene(232, 14, 6.4f);
  }
  // Each knob gets a NaN, an infinity or 1e99, which is beyond any float. Every compared field
  // must equal the reference scene's.
  ScopedEnv env(EnvVars{{"HERO_TARGET", std::string("nan,1,2")}, {"HERO_APERTURE", std::string("inf")},
                        {"HERO_HANGAR", std::string("1")},       {"HERO_HANGAR_KEY_SCALE", std::string("nan")},
                        {"HERO_HANGAR_KEY_SIZE", std::string("1e99")}, {"HERO_FLOOR_Y", std::string("-nan")}});
  const scene::GemScene got = scene::hero_scene(232, 14, 6.4f);
  EXPECT_EQ(got.camera.target, want.camera.target);
  EXPECT_EQ(got.aperture, want.aperture);
  EXPECT_EQ(got.floor_y, want.floor_y);
  EXPECT_EQ(got.lights[0].half_w, want.lights[0].half_w);
  EXPECT_EQ(got.lights[0].radiance, want.lights[0].radiance);
  EXPECT_EQ(got.lights[3].pos, want.lights[3].pos);
}

}  // namespace
}  // namespace morvane::hero
