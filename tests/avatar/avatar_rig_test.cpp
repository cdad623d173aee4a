// The avatar skeleton, its world matrices, the clips and the socket table.
#include "avatar/avatar_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <glm/gtc/quaternion.hpp>

namespace morvane::avatar_rig {
namespace {

// Unit quaternion for a turn of angle radians about one axis; glm::quat takes w first here, and
// any letter other than x or y means z. about('x', 0.42) has w = cos 0.21 and x = sin 0.21.
glm::quat about(char axis, float angle) {
  const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
  switch (axis) {
    case 'x': return {c, s, 0, 0};
    case 'y': return {c, 0, s, 0};
    default: return {c, 0, 0, s};
  }
}

// Compares component by component, so q and -q, which are the same rotation, do not match; sample
// must produce the sign that about gives.
void expect_quat_near(glm::quat got, glm::quat want, float tolerance = 2e-6f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
  EXPECT_NEAR(got.w, want.w, tolerance);
}

// Looks a joint up by name; a missing name records a failure and yields index 0, the root, so the
// test carries on.
std::size_t id(const Skeleton& s, const std::string& name) {
  auto i = s.id(name);
  EXPECT_TRUE(i.has_value()) << name;
  return i.value_or(0);
}

// Hair style modulo 3 picks the hair on top of 22 body joints: 30 hair joints (ten strands of
// three) for 0, 16 (eight of two) for 1, 12 (six of two) for 2; 4000000000 leaves remainder 1, so
// 38.
TEST(AvatarSkeleton, JointCountsFollowTheHairStyleModThree) {
  const struct {
    uint32_t style;
    std::size_t joints;
    std::string last;
  } cases[] = {{0, 52, "hair_09_02"}, {1, 38, "hair_07_01"}, {2, 34, "hair_05_01"},
               {3, 52, "hair_09_02"}, {5, 34, "hair_05_01"}, {4000000000u, 38, "hair_07_01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    const Skeleton s = farhold_skeleton(c.style);
    ASSERT_EQ(s.joints.size(), c.joints);
    EXPECT_EQ(s.joints.back().name, c.last);
    // Whatever the style, hair starts at joint 22 and its first strand hangs from the head.
    EXPECT_EQ(s.joints[22].name, "hair_00_00");
    EXPECT_EQ(s.joints[22].parent, id(s, "head"));
    // One index entry per joint, which holds only while names are unique, since a repeated name
    // takes over the earlier entry.
    EXPECT_EQ(s.index.size(), s.joints.size());
    for (std::size_t i = 0; i < s.joints.size(); ++i) {
      if (s.joints[i].parent) {
        // Every parent index is smaller than its child's.
        EXPECT_LT(*s.joints[i].parent, i);
      }
      // Rest poses carry no rotation or scale, only translation, which the world-position test
      // relies on.
      EXPECT_EQ(s.joints[i].rest.rotation, glm::quat(1, 0, 0, 0));
      EXPECT_EQ(s.joints[i].rest.scale, glm::vec3(1.0f));
    }
  }
}

TEST(AvatarSkeleton, JointOrderIsFixed) {
  const Skeleton s = farhold_skeleton(0);
  const char* names[22] = {"root",      "hips",    "spine",   "chest",  "neck",       "head",
                           "shoulder_l", "upperarm_l", "forearm_l", "hand_l", "thigh_l", "shin_l",
                           "foot_l",    "toe_l",   "shoulder_r", "upperarm_r", "forearm_r", "hand_r",
                           "thigh_r",   "shin_r",  "foot_r",  "toe_r"};
  for (std::size_t i = 0; i < 22; ++i) EXPECT_EQ(s.joints[i].name, names[i]) << i;
  // The root alone has no parent.
  EXPECT_FALSE(s.joints[0].parent.has_value());
  // Each strand chains from the head: hair_03_02 hangs from hair_03_01.
  EXPECT_EQ(s.joints[id(s, "hair_03_02")].parent, id(s, "hair_03_01"));
  // Strand roots hang 0.23 straight below the head.
  EXPECT_EQ(s.joints[id(s, "hair_03_00")].rest.translation, glm::vec3(0.0f, -0.23f, 0.0f));
}

TEST(AvatarSkeleton, RestWorldPositionsAreSumsOfTranslations) {
  const Skeleton s = farhold_skeleton(0);
  // With identity rest rotations and unit scales, world positions are plain sums of translations:
  // hair_00_02 is the head's 2.4 minus three steps of 0.23, which is 1.71.
  const auto world = s.world_matrices(s.rest_pose());
  const struct {
    const char* joint;
    glm::vec3 at;
  } cases[] = {{"head", {0.0f, 2.4f, 0.0f}},         {"hand_r", {0.70f, 1.14f, -0.02f}},
               {"toe_l", {-0.17f, 0.12f, -0.20f}},   {"hand_l", {-0.70f, 1.14f, -0.02f}},
               {"hair_00_02", {0.0f, 1.71f, 0.0f}},  {"root", {0.0f, 0.0f, 0.0f}}};
  for (const auto& c : cases) {
    // Column 3 of a glm matrix holds its translation, with w 1 for a point.
    const glm::vec4 p = world[id(s, c.joint)][3];
    EXPECT_NEAR(p.x, c.at.x, 1e-5f) << c.joint;
    EXPECT_NEAR(p.y, c.at.y, 1e-5f) << c.joint;
    EXPECT_NEAR(p.z, c.at.z, 1e-5f) << c.joint;
    EXPECT_EQ(p.w, 1.0f);
  }
}

TEST(AvatarSkeleton, WorldMatricesComposeRotationScaleAndParent) {
  Skeleton s;
  Trs turned;
  // A quarter turn about Z maps local X onto Y, so with scale 2 b's local (1, 0, 0) becomes (0, 2,
  // 0), and a's own offset adds (1, 0, 0).
  turned.rotation = about('z', 1.5707964f);
  turned.translation = {1, 0, 0};
  turned.scale = {2, 2, 2};
  const auto a = s.push("a", std::nullopt, turned);
  Trs child;
  child.translation = {1, 0, 0};
  const auto b = s.push("b", a, child);
  // push returns the new index, or nothing when it refuses.
  ASSERT_TRUE(a && b);
  const auto world = s.world_matrices(s.rest_pose());
  // b sits one unit along a's scaled, quarter-turned x axis: (1, 2, 0).
  EXPECT_NEAR(world[*b][3].x, 1.0f, 1e-6f);
  EXPECT_NEAR(world[*b][3].y, 2.0f, 1e-6f);
  // A pose shorter than the skeleton leaves the rest: here a is posed away.
  Trs moved;
  moved.translation = {0, 5, 0};
  // a takes the posed translation (0, 5, 0) with identity rotation and unit scale, while b keeps
  // its rest (1, 0, 0), so b lands at (1, 5, 0).
  const auto short_pose = s.world_matrices(std::vector<Trs>{moved});
  EXPECT_NEAR(short_pose[*b][3].y, 5.0f, 1e-6f);
  EXPECT_NEAR(short_pose[*b][3].x, 1.0f, 1e-6f);
}

TEST(AvatarSkeleton, PushRefusesAParentThatDoesNotPrecedeAndLaterNamesWin) {
  // A parent must be an index already pushed: parent 0 on an empty skeleton and parent 3 with two
  // joints are refused and add nothing; a repeated name is accepted as a new joint, and id then
  // finds the newest.
  Skeleton s;
  EXPECT_EQ(s.push("a", 0, Trs{}), std::nullopt);
  EXPECT_TRUE(s.joints.empty());
  EXPECT_EQ(s.push("a", std::nullopt, Trs{}), 0u);
  EXPECT_EQ(s.push("b", 0, Trs{}), 1u);
  EXPECT_EQ(s.push("c", 3, Trs{}), std::nullopt);
  EXPECT_EQ(s.push("a", 1, Trs{}), 2u);
  EXPECT_EQ(s.id("a"), 2u);
  EXPECT_EQ(s.id("missing"), std::nullopt);
}

TEST(AvatarClips, TableOfNamesDurationsKeysAndLoops) {
  const struct {
    Clip clip;
    const char* name;
    float duration;
    uint32_t keys;
  } cases[] = {{Clip::Idle, "Idle", 2.0f, 25},     {Clip::Walk, "Walk", 1.0f, 25},
               {Clip::Run, "Run", 0.72f, 25},      {Clip::Jump, "Jump", 1.2f, 19},
               {Clip::Hello, "Hello", 1.2f, 19},   {Clip::Cast, "Cast", 1.2f, 19},
               {Clip::Attack_1H, "Attack_1H", 0.82f, 19}, {Clip::Attack_2H, "Attack_2H", 0.82f, 19},
               {Clip::Death, "Death", 1.5f, 19},   {Clip::Fish, "Fish", 2.0f, 25},
               {Clip::Cook, "Cook", 2.0f, 25},     {Clip::Talk, "Talk", 2.0f, 25},
               {Clip::Hit, "Hit", 0.48f, 19},      {Clip::Sit, "Sit", 1.2f, 19}};
  // Enum values run 0..13 in table order, and clip_from_index wraps modulo the 14 clips, so index
  // 14 gives Idle again.
  uint32_t index = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(c.clip), index);
    EXPECT_EQ(clip_from_index(index), c.clip);
    EXPECT_EQ(clip_from_index(index + 14), c.clip);
    EXPECT_EQ(info(c.clip).name, c.name);
    EXPECT_EQ(info(c.clip).duration, c.duration);
    EXPECT_EQ(info(c.clip).keys, c.keys);
    // The periodic clips are exactly the ones baked with 25 keys.
    EXPECT_EQ(info(c.clip).loops, c.keys == 25) << c.name;
    ++index;
  }
}

// Joints that must differ from rest: every other joint is at rest.
void expect_rest_except(const Pose& pose, const Skeleton& s, std::initializer_list<const char*> moved,
                        const char* what) {
  // Listed joints must differ from rest and every other joint must equal it exactly; what labels
  // the clip in failures.
  for (std::size_t i = 0; i < s.joints.size(); ++i) {
    bool expected_moved = false;
    for (const char* m : moved) expected_moved |= s.joints[i].name == m;
    if (expected_moved)
      EXPECT_NE(pose[i], s.joints[i].rest) << what << " " << s.joints[i].name;
    else
      EXPECT_EQ(pose[i], s.joints[i].rest) << what << " " << s.joints[i].name;
  }
}

TEST(AvatarClips, AtTimeZeroOnlyTheConstantOffsetsShow) {
  // At t = 0 most clips sit exactly at rest; the ones checked after this loop hold a constant
  // offset from the start, such as Hello's raised right arm or Sit's bent legs.
  const Skeleton s = farhold_skeleton(0);
  for (Clip c : {Clip::Idle, Clip::Walk, Clip::Run, Clip::Jump, Clip::Cast, Clip::Attack_1H, Clip::Attack_2H,
                 Clip::Death, Clip::Hit})
    expect_rest_except(sample(c, s, 0.0f), s, {}, info(c).name.data());
  expect_rest_except(sample(Clip::Hello, s, 0.0f), s, {"upperarm_r", "forearm_r"}, "Hello");
  expect_rest_except(sample(Clip::Fish, s, 0.0f), s, {"upperarm_r", "upperarm_l"}, "Fish");
  expect_rest_except(sample(Clip::Cook, s, 0.0f), s, {"upperarm_r"}, "Cook");
  expect_rest_except(sample(Clip::Talk, s, 0.0f), s, {"upperarm_r"}, "Talk");
  expect_rest_except(sample(Clip::Sit, s, 0.0f), s, {"thigh_l", "thigh_r", "shin_l", "shin_r"}, "Sit");
}

TEST(AvatarClips, RotationsAtNamedKeys) {
  // Times here are fractions 0..1 of each clip, which the clamping test below confirms.
  const Skeleton s = farhold_skeleton(1);
  const struct {
    Clip clip;
    float t;
    const char* joint;
    glm::quat rotation;
  } cases[] = {
      {Clip::Walk, 0.25f, "thigh_l", about('x', 0.42f)},
      {Clip::Walk, 0.25f, "shin_l", glm::quat(1, 0, 0, 0)},
      {Clip::Walk, 0.25f, "thigh_r", about('x', -0.42f)},
      {Clip::Walk, 0.25f, "shin_r", about('x', 0.315f)},
      {Clip::Walk, 0.25f, "upperarm_l", about('x', -0.3024f)},
      {Clip::Walk, 0.25f, "upperarm_r", about('x', 0.3024f)},
      {Clip::Run, 0.75f, "thigh_l", about('x', -0.72f)},
      {Clip::Run, 0.75f, "shin_l", about('x', 0.54f)},
      {Clip::Death, 1.0f, "root", about('z', 1.48f)},
      {Clip::Cast, 1.0f, "upperarm_l", about('x', -1.05f)},
      {Clip::Cast, 1.0f, "upperarm_r", about('x', -1.05f)},
      {Clip::Cast, 0.5f, "forearm_r", about('z', -0.175f)},
      {Clip::Talk, 0.0f, "upperarm_r", about('z', -0.28f)},
      {Clip::Talk, 0.25f, "head", about('y', 0.08f)},
      {Clip::Hello, 0.0f, "upperarm_r", about('z', 1.8f)},
      {Clip::Hello, 0.25f, "forearm_r", about('x', 1.09f)},
      {Clip::Cook, 0.6f, "upperarm_r", about('x', -0.72f)},
      {Clip::Attack_2H, 0.5f, "upperarm_l", about('x', -1.25f)},
      {Clip::Attack_2H, 0.5f, "chest", about('y', -0.55f)},
      {Clip::Attack_1H, 0.5f, "upperarm_l", glm::quat(1, 0, 0, 0)},
      {Clip::Hit, 0.5f, "chest", about('x', -0.34f)},
      {Clip::Jump, 0.5f, "shin_r", about('x', 0.72f)},
      {Clip::Fish, 0.25f, "upperarm_l", about('x', -0.6f)},
      {Clip::Sit, 0.3f, "thigh_r", about('x', -1.45f)},
      {Clip::Sit, 1.0f, "shin_l", about('x', 1.3f)},
      {Clip::Idle, 0.25f, "chest", about('z', 0.018f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(info(c.clip).name) + " " + c.joint + " at " + std::to_string(c.t));
    expect_quat_near(sample(c.clip, s, c.t)[id(s, c.joint)].rotation, c.rotation);
  }
}

// The wave raises the right arm outward: the hand ends up beyond the
// shoulder on the arm's own (+X) side and above it, never across the chest.
TEST(AvatarClips, HelloRaisesTheRightHandOutwardOfTheShoulder) {
  // At rest hand_r sits at x 0.70, so +X is the right arm's own side; at each sampled time the
  // hand must stay more than 0.3 beyond the shoulder and above it.
  const Skeleton s = farhold_skeleton(0);
  const std::size_t shoulder = id(s, "upperarm_r"), hand = id(s, "hand_r");
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    SCOPED_TRACE(t);
    const std::vector<glm::mat4> world = s.world_matrices(sample(Clip::Hello, s, t));
    const glm::vec3 at_shoulder(world[shoulder][3]), at_hand(world[hand][3]);
    EXPECT_GT(at_shoulder.x, 0.0f);
    EXPECT_GT(at_hand.x, at_shoulder.x + 0.3f);
    EXPECT_GT(at_hand.y, at_shoulder.y);
  }
}

TEST(AvatarClips, TranslationsAtNamedKeys) {
  // dy is measured against each joint's rest height, so only the clip's offset is compared: Sit
  // lowers the hips by 0.46 at the end and by half that, 0.23, at mid-time.
  const Skeleton s = farhold_skeleton(2);
  const struct {
    Clip clip;
    float t;
    const char* joint;
    float dy;
  } cases[] = {{Clip::Walk, 0.25f, "hips", 0.018f}, {Clip::Walk, 0.75f, "hips", 0.018f},
               {Clip::Run, 0.25f, "hips", 0.035f},  {Clip::Idle, 0.75f, "hips", -0.012f},
               {Clip::Jump, 0.5f, "root", 0.34f},   {Clip::Death, 1.0f, "root", -0.68f},
               {Clip::Sit, 1.0f, "hips", -0.46f},   {Clip::Sit, 0.5f, "hips", -0.23f}};
  for (const auto& c : cases) {
    const std::size_t j = id(s, c.joint);
    const Pose pose = sample(c.clip, s, c.t);
    EXPECT_NEAR(pose[j].translation.y - s.joints[j].rest.translation.y, c.dy, 1e-6f)
        << info(c.clip).name << " " << c.joint << " at " << c.t;
  }
}

TEST(AvatarClips, TimeIsClampedAndNaNReadsAsZero) {
  const Skeleton s = farhold_skeleton(0);
  // Times below 0, -infinity and NaN all read as 0; times above 1 and +infinity read as 1.
  for (uint32_t i = 0; i < kClipCount; ++i) {
    const Clip c = clip_from_index(i);
    SCOPED_TRACE(info(c).name);
    EXPECT_EQ(sample(c, s, -0.5f), sample(c, s, 0.0f));
    EXPECT_EQ(sample(c, s, 7.0f), sample(c, s, 1.0f));
    EXPECT_EQ(sample(c, s, std::numeric_limits<float>::infinity()), sample(c, s, 1.0f));
    EXPECT_EQ(sample(c, s, -std::numeric_limits<float>::infinity()), sample(c, s, 0.0f));
    EXPECT_EQ(sample(c, s, std::numeric_limits<float>::quiet_NaN()), sample(c, s, 0.0f));
    // Hair never moves, whatever the clip.
    const Pose mid = sample(c, s, 0.37f);
    // Joints from 22 on are hair and equal their rest at an arbitrary mid-clip time for every
    // clip.
    for (std::size_t j = 22; j < s.joints.size(); ++j) EXPECT_EQ(mid[j], s.joints[j].rest);
  }
}

TEST(AvatarSockets, JointsCarryTheirSocketsInTableOrder) {
  using V = std::vector<std::string_view>;
  // Sockets come back in table order; joints with none, such as foot_l and neck, give an empty
  // list.
  EXPECT_EQ(sockets("head"), (V{"head"}));
  EXPECT_EQ(sockets("chest"), (V{"shoulders", "chest", "back"}));
  EXPECT_EQ(sockets("hand_r"), (V{"hands", "main_hand"}));
  EXPECT_EQ(sockets("hand_l"), (V{"off_hand"}));
  EXPECT_EQ(sockets("hips"), (V{"waist", "legs"}));
  EXPECT_EQ(sockets("foot_r"), (V{"feet"}));
  EXPECT_EQ(sockets("foot_l"), V{});
  EXPECT_EQ(sockets("neck"), V{});
}

}  // namespace
}  // namespace morvane::avatar_rig
