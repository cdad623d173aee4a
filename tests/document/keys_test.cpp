// Keyframes: the shared key search, the easings, the camera and lens, the
// impact volume, instance placements and the tyre construction values.
#include "document/keys.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace morvane::document {
namespace {

// Builds a shot that has only camera keys and an ease; the ease defaults to in_out.
Shot shot_with_keys(std::vector<CamKey> keys, std::string ease = "in_out") {
  Shot s;
  s.id = "a";
  s.camera.ease = std::move(ease);
  s.camera.keys = std::move(keys);
  return s;
}

CamKey yaw_key(float t, float yaw) {
  CamKey k;
  k.t = t;
  k.yaw = yaw;
  return k;
}

TEST(Keys, EasingsOfTheCamera) {
  struct Case {
    const char* ease;
    float want;
  };
  // Yaw keys from 0 to 1 are read at t 0.25. Linear gives 0.25, in_out gives the smoothstep
  // 3·0.0625 − 2·0.015625 = 0.15625, and out gives 1 − 0.75² = 0.4375. Bounce is expected to give
  // the same value as in_out.
  const Case cases[] = {{"linear", 0.25f}, {"in_out", 0.15625f}, {"out", 0.4375f}, {"bounce", 0.15625f}};
  for (const Case& c : cases) {
    scene::GemScene r;
    apply_camera(r, shot_with_keys({yaw_key(0, 0), yaw_key(1, 1)}, c.ease), 0.25f);
    EXPECT_EQ(r.camera.yaw, c.want) << c.ease;
  }
}

TEST(Keys, SearchInDocumentOrder) {
  // Pairs of keys are tried in document order, and the first pair whose times bracket t is blended
  // by smoothstep. For the rising keys at 0.625, the local fraction is 0.25, which eases to
  // 0.15625, so the value is 20 + 20·0.15625 = 23.125.
  const std::vector<ParamKey> rising{{0.0f, 10.0f}, {0.5f, 20.0f}, {1.0f, 40.0f}};
  const std::vector<ParamKey> backwards{{1.0f, 1.0f}, {0.5f, 2.0f}, {0.0f, 3.0f}};
  const std::vector<ParamKey> out_of_order{{0.0f, 1.0f}, {0.6f, 2.0f}, {0.2f, 3.0f}, {0.4f, 4.0f}};
  const std::vector<ParamKey> same_time{{0.5f, 1.0f}, {0.5f, 2.0f}};
  struct Case {
    const char* name;
    const std::vector<ParamKey>* keys;
    float t;
    std::optional<float> want;
  };
  const std::vector<ParamKey> none;
  const std::vector<ParamKey> one{{0.7f, 5.0f}};
  // With no bracketing pair, a time before the rising keys takes the first value. Every other case
  // here takes the last key in the list, not the latest in time: backwards keys give 3, and the
  // out-of-order list at 0.7 gives 4. A NaN time fails every comparison and lands there too. A
  // zero-length pair gives its later key.
  const Case cases[] = {
      {"no keys", &none, 0.5f, std::nullopt},
      {"one key before", &one, 0.0f, 5.0f},
      {"one key after", &one, 1.0f, 5.0f},
      {"before the first", &rising, -1.0f, 10.0f},
      {"on a key", &rising, 0.5f, 20.0f},
      {"after the last", &rising, 2.0f, 40.0f},
      {"smoothstep between", &rising, 0.25f, 15.0f},
      {"smoothstep at a quarter", &rising, 0.625f, 23.125f},
      {"backwards: the last key", &backwards, 0.75f, 3.0f},
      {"out of order: the first bracketing pair", &out_of_order, 0.3f, 1.5f},
      {"out of order: after the last key", &out_of_order, 0.7f, 4.0f},
      {"equal times", &same_time, 0.5f, 2.0f},
      {"NaN time: no pair brackets it", &rising, std::nanf(""), 40.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(interpolate(*c.keys, c.t), c.want) << c.name;

  const std::vector<Vec3Key> vecs{{0.0f, {0, 0, 0}}, {1.0f, {2, -4, 8}}};
  // Vector keys blend component by component, and an empty list gives the zero vector rather than
  // no value.
  EXPECT_EQ(interpolate(vecs, 0.5f), (V3{1, -2, 4}));
  EXPECT_EQ(interpolate(std::vector<Vec3Key>{}, 0.5f), (V3{0, 0, 0}));
}

TEST(Camera, NothingWithoutKeysOrLens) {
  scene::GemScene r;
  r.focus = 123.0f;
  const scene::GemScene before = r;
  // With no keys and no depth of field, the whole record is left alone, focus included.
  apply_camera(r, shot_with_keys({}), 0.5f);
  EXPECT_EQ(r, before);
}

TEST(Camera, KeysWriteWhatTheyCarryAndFocusFollowsDistance) {
  scene::GemScene r;
  r.camera.distance = 9.0f;
  r.focus = 1.0f;
  CamKey a;
  a.t = 0;
  a.fov = 30.0f;
  a.target = V3{1, 2, 3};
  CamKey b;
  b.t = 1;
  b.pitch = 0.5f;
  // Each key sets only what it carries: fov and target come from a, and pitch comes from b.
  // Distance stays at 9 and yaw keeps the Camera default. Applying keys resets focus to the camera
  // distance. Fov is given in degrees and stored in radians.
  apply_camera(r, shot_with_keys({a, b}, "linear"), 0.5f);
  EXPECT_EQ(r.camera.distance, 9.0f);  // untouched
  EXPECT_EQ(r.focus, 9.0f);            // but focus is reset to it
  EXPECT_EQ(r.camera.fov_y, 30.0f * static_cast<float>(M_PI) / 180.0f);
  EXPECT_EQ(r.camera.pitch, 0.5f);
  EXPECT_EQ(r.camera.target, (scene::Vec3{1, 2, 3}));
  EXPECT_EQ(r.camera.yaw, scene::Camera{}.yaw);
}

TEST(Camera, LookReplacesTheTargetAndEyeSetsTheOrbit) {
  CamKey k;
  k.t = 0;
  k.target = V3{9, 9, 9};
  k.look = V3{0, 0, 0};
  k.eye = V3{0, 0, 5};
  k.distance = 100.0f;
  scene::GemScene r;
  // Look replaces the target, and the eye relative to it sets the orbit. An eye at (0,0,5) from
  // the origin gives distance 5, pitch 0 and yaw pi/2, overriding the distance key of 100, and
  // focus follows the distance.
  apply_camera(r, shot_with_keys({k}), 0.0f);
  EXPECT_EQ(r.camera.target, (scene::Vec3{0, 0, 0}));
  EXPECT_EQ(r.camera.distance, 5.0f);
  EXPECT_EQ(r.camera.pitch, 0.0f);
  EXPECT_FLOAT_EQ(r.camera.yaw, static_cast<float>(M_PI / 2));
  EXPECT_EQ(r.focus, 5.0f);

  // An eye on the target keeps a tiny distance instead of dividing by zero.
  k.eye = V3{0, 0, 0};
  apply_camera(r, shot_with_keys({k}), 0.0f);
  EXPECT_EQ(r.camera.distance, 1e-4f);
  EXPECT_FALSE(std::isnan(r.camera.yaw) || std::isnan(r.camera.pitch));
}

TEST(Camera, DepthOfFieldOverrides) {
  Shot s = shot_with_keys({});
  // Dof sets only what it carries. Aperture 0.2 with no focus leaves focus at the distance 4. The
  // next dof keeps the earlier aperture and puts focus at 2.5.
  s.dof = Dof{0.2f, std::nullopt};
  scene::GemScene r;
  r.camera.distance = 4.0f;
  apply_camera(r, s, 0.0f);
  EXPECT_EQ(r.aperture, 0.2f);
  EXPECT_EQ(r.focus, 4.0f);
  s.dof = Dof{std::nullopt, 2.5f};
  apply_camera(r, s, 0.0f);
  EXPECT_EQ(r.aperture, 0.2f);
  EXPECT_EQ(r.focus, 2.5f);
}

TEST(Burst, WritesTheImpactFields) {
  Shot s = shot_with_keys({});
  scene::GemScene r;
  const scene::GemScene before = r;
  // Without a burst the record is unchanged.
  apply_burst(r, s, 0.5f);
  EXPECT_EQ(r, before);
  // At 0.5 the first track blends (0,0,0) to (2,4,6) by smoothstep, giving (1,2,3). The second
  // track's single key gives expl.w 1, expl2.x 0.5 and expl2.y 3, and the scalar 1 goes to
  // expl2.z.
  s.burst = Burst{{{0, {0, 0, 0}}, {1, {2, 4, 6}}}, {{0, {1, 0.5f, 3}}}, 1.0f};
  apply_burst(r, s, 0.5f);
  EXPECT_EQ(r.expl, (scene::Vec4{1, 2, 3, 1}));
  EXPECT_EQ(r.expl2.x, 0.5f);
  EXPECT_EQ(r.expl2.y, 3.0f);
  EXPECT_EQ(r.expl2.z, 1.0f);
}

glm::vec3 turn(glm::quat q, glm::vec3 v) { return q * v; }

void expect_near(glm::vec3 got, glm::vec3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(Instance, PlacementFromStaticAndAnimatedFields) {
  Instance plain;
  // A default instance sits at the origin with no rotation.
  EXPECT_EQ(plain.at(0.3f).translation, glm::vec3(0.0f));
  expect_near(turn(plain.at(0.3f).rotation, {1, 2, 3}), {1, 2, 3}, "identity");

  Instance fixed;
  fixed.pos = V3{1, 2, 3};
  fixed.rot = V3{90, 90, 0};  // Rx(90) Ry(90): +X goes to -Z, then to +Y
  fixed.scale = 2.0f;
  const Placement p = fixed.at(0.0f);
  EXPECT_EQ(p.translation, glm::vec3(1, 2, 3));
  EXPECT_EQ(p.scale, 2.0f);
  expect_near(turn(p.rotation, {1, 0, 0}), {0, 1, 0}, "intrinsic x-y-z");

  Instance moving = fixed;
  moving.animate = InstanceAnim{};
  // Once animate is present, its pos keys take over even when the list is empty, giving the origin
  // instead of the static (1,2,3). There are no rot keys, so the static rotation stays.
  moving.animate->pos = std::vector<Vec3Key>{};
  EXPECT_EQ(moving.at(0.5f).translation, glm::vec3(0.0f));  // keys present but empty
  expect_near(turn(moving.at(0.5f).rotation, {1, 0, 0}), {0, 1, 0}, "static rot under animate");
  // Euler keys from 0 to 180 about z ease to 90 at the middle, which sends +X to +Y.
  moving.animate->rot = std::vector<Vec3Key>{{0, {0, 0, 0}}, {1, {0, 0, 180}}};
  expect_near(turn(moving.at(0.5f).rotation, {1, 0, 0}), {0, 1, 0}, "euler keys: 90 about z at the middle");
  // Present quaternion keys win over Euler keys, and an empty list gives the identity.
  moving.animate->quat = std::vector<QuatKey>{};
  expect_near(turn(moving.at(0.5f).rotation, {1, 0, 0}), {1, 0, 0}, "empty quaternion keys: identity");
}

TEST(Instance, QuaternionKeys) {
  const float h = std::sqrt(0.5f);
  Instance inst;
  inst.animate = InstanceAnim{};
  // A zero key reads as the identity; keys are normalised on use.
  inst.animate->quat = std::vector<QuatKey>{{0, {0, 0, 0, 0}}, {1, {0, 0, 2 * h, 2 * h}}};
  expect_near(turn(inst.at(0.0f).rotation, {1, 0, 0}), {1, 0, 0}, "zero key");
  // The key (0,0,2h,2h), in x, y, z, w order, normalises to (0,0,h,h), a quarter turn about z.
  // Halfway, the rotation is 45 degrees and has unit length.
  expect_near(turn(inst.at(1.0f).rotation, {1, 0, 0}), {0, 1, 0}, "90 about z");
  const glm::quat mid = inst.at(0.5f).rotation;
  expect_near(turn(mid, {1, 0, 0}), {h, h, 0}, "45 about z at the middle");
  EXPECT_NEAR(glm::length(glm::vec4(mid.x, mid.y, mid.z, mid.w)), 1.0f, 1e-6f);

  // The far key is taken negated: the turn goes the short way.
  inst.animate->quat = std::vector<QuatKey>{{0, {0, 0, 0, 1}}, {1, {0, 0, -h, -h}}};
  // (0,0,-h,-h) is the same quarter turn as (0,0,h,h). Because it is negated, the blend gives 45
  // degrees rather than going the long way round.
  expect_near(turn(inst.at(0.5f).rotation, {1, 0, 0}), {h, h, 0}, "short way");
  // Nearly equal keys blend linearly without dividing by a vanishing sine.
  inst.animate->quat = std::vector<QuatKey>{{0, {0, 0, 0, 1}}, {1, {0, 0, 1e-8f, 1}}};
  const glm::quat q = inst.at(0.5f).rotation;
  EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.w));
  // unit_quat maps the zero quaternion to the same identity that the zero key reads as.
  EXPECT_EQ(unit_quat({0, 0, 0, 0}), inst.at(0.0f).rotation);
}

TEST(Instance, VisibilityWindowIsHalfOpen) {
  Instance inst;
  // With no window, an instance is visible at any time, even before 0.
  EXPECT_TRUE(inst.visible_at(-5.0f));
  inst.vis = V2{0.2f, 0.6f};
  struct Case {
    float t;
    bool visible;
  };
  // The window includes its start 0.2 and excludes its end 0.6.
  for (const Case& c : {Case{0.19f, false}, Case{0.2f, true}, Case{0.59f, true}, Case{0.6f, false}})
    EXPECT_EQ(inst.visible_at(c.t), c.visible) << c.t;
}

TEST(Animate, ResolvesPresentNonEmptyKeys) {
  Animate a;
  a.arc = std::vector<ParamKey>{{0, 0}, {1, 1}};
  a.lugs = std::vector<ParamKey>{};
  a.decal_ink = std::vector<ParamKey>{{0.5f, 0.25f}};
  Resolved want;
  want.arc = 0.5f;
  want.decal_ink = 0.25f;
  // Only keys that are present and non-empty resolve. The empty lugs list gives no value, and a
  // single decal ink key gives its value whatever the time.
  EXPECT_EQ(a.resolve(0.5f), want);
}

}  // namespace
}  // namespace morvane::document
