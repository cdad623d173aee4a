#include "physics/drop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvane::physics {
namespace {

using ecs::Kind;

constexpr DropSetup kDrop{};

std::vector<float> command_offsets(uint32_t frames) {
  return drop_offsets(frames, kDrop.rest_y, kDrop.radius, kDrop.height, kDrop.restitution, kDrop.dt);
}

TEST(DropOffsets, FirstFramesOfTheCommand) {
  EXPECT_TRUE(command_offsets(0).empty());
  const std::vector<float> first = command_offsets(4);
  const float want[] = {2.497278f, 2.491836f, 2.483677f, 2.472804f};
  ASSERT_EQ(first.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(first[i], want[i], 5e-7) << i;
}

// On the ground an offset is zero up to the rounding of rest_y + offset.
constexpr float kGround = 1e-7f;

TEST(DropOffsets, FallsLandsReboundsAndRests) {
  const std::vector<float> y = command_offsets(120);
  // Still falling after 36 frames.
  EXPECT_NEAR(y[35], 0.708f, 1e-3);
  for (int i = 1; i < 42; ++i) EXPECT_LT(y[i], y[i - 1]) << i;
  // Frame 43 (index 42) is the first on the ground.
  for (int i = 0; i < 42; ++i) EXPECT_GT(y[i], 0.05f) << i;
  EXPECT_NEAR(y[42], 0.0f, kGround);
  // Airborne until it lands again at frame 63 (index 62), peaking near 0.136.
  for (int i = 43; i < 62; ++i) EXPECT_GT(y[i], 0.02f) << i;
  EXPECT_NEAR(y[52], 0.1357f, 1e-3);
  EXPECT_NEAR(y[62], 0.0f, kGround);
  // A small hop, then at rest from frame 67 (index 66) on.
  EXPECT_GT(y[64], 0.004f);
  for (int i = 66; i < 120; ++i) EXPECT_NEAR(y[i], 0.0f, kGround) << i;
}

// The command's film shows the whole story: the fall, the touchdown, the
// bounces and, in its last frames, the stone at rest.
TEST(DropOffsets, TheDefaultFilmEndsWithTheStoneAtRest) {
  const std::vector<float> y = command_offsets(kDropFilmFrames);
  ASSERT_EQ(y.size(), kDropFilmFrames);
  EXPECT_GT(y.front(), 2.0f);
  constexpr uint32_t kRestingFrames = 5;
  for (uint32_t i = kDropFilmFrames - kRestingFrames; i < kDropFilmFrames; ++i) EXPECT_NEAR(y[i], 0.0f, kGround) << i;
  // Still in the air just before: the rest is reached inside the film.
  uint32_t airborne = 0;
  for (uint32_t i = 40; i < kDropFilmFrames - kRestingFrames; ++i) airborne += y[i] > 0.002f;
  EXPECT_GT(airborne, 10u);
}

TEST(DropOffsets, TheGroundSendsBackAQuarterOfTheSpeed) {
  Drop drop(kDrop);
  for (int i = 0; i < 42; ++i) drop.step();
  const float before = drop.world().linear_vel(0).velocity.y;
  drop.step();  // frame 43: the landing
  const float after = drop.world().linear_vel(0).velocity.y;
  EXPECT_NEAR(after, 1.72f, 0.01f);
  // Gravity and damping of the landing step come first, then the bounce.
  EXPECT_NEAR(after, -0.25f * (before + kGravity * kDrop.dt) * kDamping, 1e-5);
}

TEST(DropOffsets, SteppingMatchesTheList) {
  // A sequence steps the world frame by frame instead of holding a list.
  const std::vector<float> list = command_offsets(90);
  Drop drop(kDrop);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(drop.step(), list[i]) << i;
}

ecs::World one_body(glm::vec3 at, glm::vec3 velocity, float restitution, float ground_friction) {
  ecs::World w;
  ecs::Transform t;
  t.translation = at;
  w.spawn({.transform = t,
           .linear_vel = ecs::LinearVel{velocity},
           .rigid_body = ecs::RigidBody{1.0f, restitution, 0.6f},
           .collider = ecs::Collider{ecs::Sphere{0.5f}}});
  w.spawn({.rigid_body = ecs::RigidBody{0.0f, 0.0f, ground_friction},
           .collider = ecs::Collider{ecs::Plane{{0.0f, 1.0f, 0.0f}, 0.0f}}});
  return w;
}

TEST(Collide, ContactReflectsTheNormalSpeedAndScalesTheSideways) {
  struct Case {
    const char* what;
    glm::vec3 at, velocity;
    float restitution, friction;
    glm::vec3 want_at, want_velocity;
  };
  const Case cases[] = {
      {"a body inside the ground is pushed to touching distance", {1, 0.2f, 2}, {0, 0, 0}, 0.25f, 1.0f,
       {1, 0.5f, 2}, {0, 0, 0}},
      {"a quarter of the vertical speed comes back; friction 1 stops the slide", {0, 0.3f, 0}, {3, -4, 1},
       0.25f, 1.0f, {0, 0.5f, 0}, {0, 1, 0}},
      {"friction 0 keeps the slide", {0, 0.3f, 0}, {3, -4, 1}, 0.5f, 0.0f, {0, 0.5f, 0}, {3, 2, 1}},
      {"a body leaving the ground keeps its speed", {0, 0.4f, 0}, {2, 3, 0}, 0.25f, 1.0f, {0, 0.5f, 0}, {2, 3, 0}},
      {"a body above the ground is untouched", {0, 0.7f, 0}, {2, -3, 0}, 0.25f, 1.0f, {0, 0.7f, 0}, {2, -3, 0}},
  };
  for (const Case& c : cases) {
    ecs::World w = one_body(c.at, c.velocity, c.restitution, c.friction);
    collide(w);
    EXPECT_EQ(w.transform(0).translation, c.want_at) << c.what;
    EXPECT_EQ(w.linear_vel(0).velocity, c.want_velocity) << c.what;
  }
}

TEST(Integrate, GravityThenDampingThenPosition) {
  ecs::World w = one_body({0, 10, 0}, {1, 0, 0}, 0.0f, 1.0f);
  integrate(w, 0.5f);
  const glm::vec3 v{0.999f, -9.81f * 0.5f * 0.999f, 0.0f};
  EXPECT_EQ(w.linear_vel(0).velocity, v);
  EXPECT_EQ(w.transform(0).translation, glm::vec3(0, 10, 0) + v * 0.5f);
}

TEST(World, IdsComponentsAndQueries) {
  ecs::World w;
  EXPECT_TRUE(w.query({}).empty());
  const ecs::Entity a = w.spawn({.transform = ecs::Transform{}, .linear_vel = ecs::LinearVel{}});
  const ecs::Entity b = w.spawn({.rigid_body = ecs::RigidBody{}});
  const ecs::Entity c = w.spawn({.transform = ecs::Transform{}, .rigid_body = ecs::RigidBody{}});
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(c, 2u);
  EXPECT_TRUE(w.has(a, Kind::LinearVel));
  EXPECT_FALSE(w.has(b, Kind::Transform));
  EXPECT_FALSE(w.has(7, Kind::Transform));
  EXPECT_EQ(w.query({}), (std::vector<ecs::Entity>{0, 1, 2}));
  EXPECT_EQ(w.query({Kind::Transform}), (std::vector<ecs::Entity>{0, 2}));
  EXPECT_EQ(w.query({Kind::RigidBody, Kind::Transform}), (std::vector<ecs::Entity>{2}));
  EXPECT_TRUE(w.query({Kind::AngularVel}).empty());
}

}  // namespace
}  // namespace morvane::physics
