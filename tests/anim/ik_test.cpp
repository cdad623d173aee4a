// The motion compiler's IK half: reaching, poles, influence, limits, the
// frame bake and the errors of the ik and limits sections.
#include "anim/ik.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "anim/anim.h"
#include "anim/leg_rig.h"
#include "gltf/rotation.h"

namespace morvane::anim {
namespace {

using rig_import::Path;
using testing::channel_of;
using testing::compile_ok;
using testing::compile_text;
using testing::origin;
using testing::posed_world;

// Indices follow the push order in leg_rig(): root is 0, so thigh, shin and foot are 1, 2 and 3,
// and the goal node used literally below is 4.
constexpr uint32_t kThigh = 1, kShin = 2, kFoot = 3;

// A leg chain reaching for keyed positions, with extra keys spliced in.
std::string leg_motion(std::string_view target, std::string_view extra = "", std::string_view top = "") {
  // Doubled braces are fmt escapes for literal JSON braces. `top` is spliced before "ik", so it
  // must end with a comma, and `extra` goes after the target, so it must start with one;
  // leg_motion(R"("goal")") gives
  // {"ik":[{"chain":["thigh","shin"],"effector":"foot","target":"goal"}]}.
  return fmt::format(R"({{{}"ik":[{{"chain":["thigh","shin"],"effector":"foot","target":{}{}}}]}})", top, target,
                     extra);
}

// The translation column of the foot's world matrix at time t, which is where the solved effector
// lands.
glm::vec3 foot_at(const rig_import::Rigged& rig, const rig_import::Clip& clip, float t) {
  return origin(posed_world(rig, clip, t)[kFoot]);
}

// Channel values hold each quaternion as x,y,z,w, the layout posed_world also reads, while
// glm::quat takes w first. Key k therefore starts at 4*k, and its w is at 4*k+3; for k = 1 the w
// is values[7] and x,y,z are values[4..6].
glm::quat key_rotation(const rig_import::Channel& ch, std::size_t k) {
  return glm::quat(ch.values[4 * k + 3], ch.values[4 * k], ch.values[4 * k + 1], ch.values[4 * k + 2]);
}

// The foot's rest world position is the hip (0,2,0) plus two (0,-1,0) offsets, which is the
// origin. A target there asks for no motion, so both chain bones must keep identity rotations and
// no warning may appear.
TEST(AnimIk, ATargetAtTheRestEffectorLeavesTheRestPose) {
  const auto rig = testing::leg_rig();
  const auto r = compile_ok(rig, leg_motion(R"([{"t":0,"pos":[0,0,0]}])"));
  // Only the two chain bones are baked, thigh before shin, and each gets rotation only.
  ASSERT_EQ(r.clip.channels.size(), 2u);
  for (const rig_import::Channel& ch : r.clip.channels) {
    EXPECT_EQ(ch.path, Path::rotation);
    EXPECT_EQ(ch.values, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1}));  // frames 0 and 0.001
  }
  EXPECT_EQ(r.clip.channels[0].node, kThigh);
  EXPECT_EQ(r.clip.channels[1].node, kShin);
  EXPECT_TRUE(r.warnings.empty());
}

TEST(AnimIk, ReachesReachableTargetsAndStraightensTowardFarOnes) {
  const auto rig = testing::leg_rig();
  struct Case {
    glm::vec3 target;
    bool reachable;
  };
  const Case cases[] = {{{0.6f, 0.8f, 0.4f}, true}, {{-0.5f, 1.0f, 0.9f}, true}, {{0.0f, 2.0f, -1.5f}, true},
                        {{3.0f, 2.0f, 3.0f}, false}, {{0.0f, -4.0f, 0.5f}, false}};
  for (const Case& c : cases) {
    // fmt prints floats in shortest round-trip form, so the JSON holds exactly the floats the case
    // later compares against.
    const std::string target = fmt::format(R"([{{"t":0,"pos":[{},{},{}]}}])", c.target.x, c.target.y, c.target.z);
    const auto r = compile_ok(rig, leg_motion(target));
    testing::expect_well_formed(r.clip);
    const glm::vec3 foot = foot_at(rig, r.clip, 0.0f);
    if (c.reachable) {
      // The case is streamed on failure, so a miss shows which target broke.
      EXPECT_LT(glm::distance(foot, c.target), 2e-3f) << c.target.x << " " << c.target.y << " " << c.target.z;
    } else {
      // Straight: hip, knee and foot on one line pointing at the target.
      const auto world = posed_world(rig, r.clip, 0.0f);
      const glm::vec3 hip = origin(world[kThigh]), knee = origin(world[kShin]);
      const glm::vec3 toward = glm::normalize(c.target - hip);
      // A dot above 0.999 allows about 2.6 degrees. Checking both the knee and the foot direction
      // from the hip holds only when the whole chain is straight and aimed at the target.
      EXPECT_GT(glm::dot(glm::normalize(knee - hip), toward), 0.999f);
      EXPECT_GT(glm::dot(glm::normalize(foot - hip), toward), 0.999f);
    }
  }
}

TEST(AnimIk, ThePoleChoosesTheSideOfTheBendAndLeavesTheFoot) {
  const auto rig = testing::leg_rig();
  // The target is sqrt(1.96+0.09), about 1.43, from the hip, so the leg must bend, and only the
  // pole at z = +5 or z = -5 decides which way.
  const std::string target = R"([{"t":0,"pos":[0,0.6,0.3]}])";
  for (float side : {1.0f, -1.0f}) {
    const std::string pole = fmt::format(R"(,"pole":[{{"t":0,"pos":[0,1,{}]}}])", 5.0f * side);
    const auto r = compile_ok(rig, leg_motion(target, pole));
    const auto world = posed_world(rig, r.clip, 0.0f);
    EXPECT_LT(glm::distance(origin(world[kFoot]), glm::vec3(0, 0.6f, 0.3f)), 2e-3f) << side;
    // The knee leaves the hip-foot line toward the pole.
    const glm::vec3 hip = origin(world[kThigh]), knee = origin(world[kShin]), foot = origin(world[kFoot]);
    const glm::vec3 n = glm::normalize(foot - hip);
    // Subtracting the part of hip-to-knee along the hip-foot axis n leaves the knee's sideways
    // offset. Its z must share the pole's sign by more than 0.1.
    const glm::vec3 bend = (knee - hip) - n * glm::dot(knee - hip, n);
    EXPECT_GT(bend.z * side, 0.1f) << side;
  }
}

TEST(AnimIk, InfluenceBlendsFromTheFkPose) {
  const auto rig = testing::leg_rig();
  const std::string target = R"([{"t":0,"pos":[0.6,0.8,0.4]}])";
  // The FK pose bends the shin -30 degrees about x, and the thigh has no FK key, so influence 0
  // must reproduce exactly this pose.
  const std::string fk = R"("tracks":{"shin":[{"t":0,"rotate":[-30,0,0]}]},)";
  const auto full = compile_ok(rig, leg_motion(target, "", fk));
  const auto over = compile_ok(rig, leg_motion(target, R"(,"influence":7)", fk));
  const auto none = compile_ok(rig, leg_motion(target, R"(,"influence":-1)", fk));
  const auto zero = compile_ok(rig, leg_motion(target, R"(,"influence":0)", fk));
  const auto half = compile_ok(rig, leg_motion(target, R"(,"influence":0.5)", fk));
  // Out-of-range influence is checked by its result: 7 must bake the same shin keys as the
  // default, and -1 the same keys as 0.
  EXPECT_EQ(over.clip.channels[1].values, full.clip.channels[1].values);
  EXPECT_EQ(none.clip.channels[1].values, zero.clip.channels[1].values);

  const glm::quat fk_shin = rotation::from_euler_xyz(glm::vec3(-30.0f * rotation::kDegToRad, 0, 0));
  const rig_import::Channel* shin0 = channel_of(zero.clip, kShin, Path::rotation);
  ASSERT_NE(shin0, nullptr);
  // sign_free_distance treats q and -q as the same rotation. The glm members are rebuilt into the
  // channel's x,y,z,w order before comparing.
  EXPECT_LT(rotation::sign_free_distance(glm::vec4(fk_shin.x, fk_shin.y, fk_shin.z, fk_shin.w),
                                         glm::vec4(shin0->values[0], shin0->values[1], shin0->values[2],
                                                   shin0->values[3])),
            1e-6f);
  const rig_import::Channel* thigh0 = channel_of(zero.clip, kThigh, Path::rotation);
  // With no FK track on the thigh, influence 0 must leave its first key at identity.
  EXPECT_EQ(std::vector<float>(thigh0->values.begin(), thigh0->values.begin() + 4), (std::vector<float>{0, 0, 0, 1}));

  // Half way on the shortest arc between the FK and the solved rotation.
  for (uint32_t bone : {kThigh, kShin}) {
    const glm::quat a = key_rotation(*channel_of(zero.clip, bone, Path::rotation), 0);
    const glm::quat b = key_rotation(*channel_of(full.clip, bone, Path::rotation), 0);
    const glm::quat m = key_rotation(*channel_of(half.clip, bone, Path::rotation), 0);
    // acos of |dot| measures the angle between rotations: fabs folds q and -q together, and min
    // guards against rounding above 1. A half-way blend on the shortest arc must sit ab/2 from
    // each end.
    const float ab = std::acos(std::min(1.0f, std::fabs(glm::dot(a, b))));
    EXPECT_NEAR(std::acos(std::min(1.0f, std::fabs(glm::dot(a, m)))), ab / 2, 1e-3f) << bone;
    EXPECT_NEAR(std::acos(std::min(1.0f, std::fabs(glm::dot(m, b)))), ab / 2, 1e-3f) << bone;
  }
}

TEST(AnimIk, LimitsHoldTheSolverAndOnlyWarnAboutFkKeys) {
  const auto rig = testing::leg_rig();
  // Behind the leg: bending the shin forward (positive x) would reach it.
  const std::string target = R"([{"t":0,"pos":[0,1.2,-0.8]}])";
  const auto free = compile_ok(rig, leg_motion(target));
  // The shin's x rotation is limited to [-175, 0] degrees, which forbids the forward bend the free
  // solve uses. The solved angle may exceed 0 by at most 1e-4 rad, and solver output raises no
  // warning.
  const auto held = compile_ok(rig, leg_motion(target, "", R"("limits":{"shin":{"rotate":{"x":[-175,0]}}},)"));
  auto shin_x = [](const testing::CompileResult& r) {
    return rotation::euler_xyz(key_rotation(*channel_of(r.clip, kShin, Path::rotation), 0)).x;
  };
  // Without limits the solve bends the shin past 0.1 rad, so the limited case really differs.
  EXPECT_GT(shin_x(free), 0.1f);
  EXPECT_LE(shin_x(held), 1e-4f);
  EXPECT_TRUE(held.warnings.empty());

  // An FK-only file: the keys at -20 degrees are inside the limit, and only the t=0.5 key at 30
  // degrees warns, with angles printed in degrees to one decimal.
  const auto fk = compile_ok(rig, R"({"limits":{"shin":{"rotate":{"x":[-175,0]}}},
      "tracks":{"shin":[{"t":0,"rotate":[-20,0,0]},{"t":0.5,"rotate":[30,0,0]},{"t":1,"rotate":[-20,0,0]}]}})");
  EXPECT_EQ(fk.warnings,
            (std::vector<std::string>{".anim: \"shin\" key t=0.5 violates limit x: 30.0° outside [-175.0, 0.0]\n"}));
  const rig_import::Channel* ch = channel_of(fk.clip, kShin, Path::rotation);
  ASSERT_NE(ch, nullptr);
  // Key index 1 is the t=0.5 key, and its angle is compared in radians.
  EXPECT_NEAR(rotation::euler_xyz(key_rotation(*ch, 1)).x, 30.0f * rotation::kDegToRad, 1e-5f);  // kept

  // Unlisted axes and non-numbers: y limited to [-180, 10] only.
  const auto partial = compile_ok(rig, R"({"limits":{"shin":{"rotate":{"y":[null,10]}}},
      "tracks":{"shin":[{"t":0,"rotate":[80,20,0]}]}})");
  // The null min reads as -180 and the unlisted x angle of 80 passes, so only y = 20 against max
  // 10 warns.
  EXPECT_EQ(partial.warnings,
            (std::vector<std::string>{".anim: \"shin\" key t=0 violates limit y: 20.0° outside [-180.0, 10.0]\n"}));
}

// Frames fall at k/60 up to the duration, and the duration itself ends the list. For example, 2 s
// gives 121 frames, 1.7 s gives 102 steps plus one, or 103, and 0.05 gives 0, 1/60, 2/60 and 0.05,
// or 4. The value 0.016666668 is 1.0f/60, so the step and the end coincide and must appear once,
// giving 2 frames.
TEST(AnimIk, FramesAt60HzStrictlyIncreasingForAnyDuration) {
  const auto rig = testing::leg_rig();
  struct Case {
    const char* duration;
    std::size_t frames;
    float last;
  };
  const Case cases[] = {{"2", 121, 2.0f},       {"0.001", 2, 0.001f}, {"0.05", 4, 0.05f},
                        {"0.1", 7, 0.1f},        {"1.7", 103, 1.7f},   {"0.0166", 2, 0.0166f},
                        {"0.016666668", 2, 0.016666668f}};
  for (const Case& c : cases) {
    // The goal node is the target and has no key times, so only the duration set through `top`
    // shapes the bake.
    const auto r = compile_ok(rig, leg_motion(R"("goal")", "", fmt::format(R"("duration":{},)", c.duration)));
    testing::expect_well_formed(r.clip);
    ASSERT_EQ(r.clip.channels.size(), 2u) << c.duration;
    for (const rig_import::Channel& ch : r.clip.channels) {
      EXPECT_EQ(ch.times.size(), c.frames) << c.duration;
      // The last time must equal the float parsed from the duration exactly, not a k/60
      // approximation.
      EXPECT_EQ(ch.times.back(), c.last) << c.duration;
      EXPECT_EQ(ch.times[0], 0.0f);
      if (ch.times.size() > 2) {
        // The step frame is checked only when it is not also the end frame.
        EXPECT_EQ(ch.times[1], 1.0f / 60.0f);
      }
    }
  }
}

// The shin's FK track has both rotation and translation; the chain drops its rotation but keeps
// its translation, and the root's FK rotation stays.
TEST(AnimIk, ChainBonesLoseOnlyTheirFkRotations) {
  const auto rig = testing::leg_rig();
  const auto r = compile_ok(rig, R"({"tracks":{
      "shin":[{"t":0,"rotate":[10,0,0],"translate":[0,-1,0]},{"t":1,"rotate":[20,0,0],"translate":[0,-1.2,0]}],
      "root":[{"t":0,"rotate":[0,0,0]},{"t":1,"rotate":[0,30,0]}]},
      "ik":[{"chain":["thigh","shin"],"effector_offset":[0,-1,0],"target":"goal"}]})");
  std::vector<std::pair<uint32_t, Path>> got;
  for (const auto& ch : r.clip.channels) got.emplace_back(ch.node, ch.path);
  // FK channels come first, root then shin translation, followed by the baked IK rotations of
  // thigh and shin.
  const std::vector<std::pair<uint32_t, Path>> expected = {
      {0, Path::rotation}, {kShin, Path::translation}, {kThigh, Path::rotation}, {kShin, Path::rotation}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(r.clip.channels[1].times, (std::vector<float>{0.0f, 1.0f}));  // FK translation as authored
  // One second at 60 Hz, plus the frame at 0, gives 61 baked frames.
  EXPECT_EQ(r.clip.channels[2].times.size(), 61u);
  // The goal node is the target: the foot reaches it under the turning root
  // and the stretching shin.
  for (float t : {0.0f, 0.5f, 1.0f}) {
    const auto world = posed_world(rig, r.clip, t);
    // Node 4 is the goal; a 5e-3 tolerance is allowed while the root turns and the shin's
    // translation stretches the chain.
    EXPECT_LT(glm::distance(origin(world[kFoot]) , origin(world[4])), 5e-3f) << t;
  }
}

TEST(AnimIk, KeyedTargetsEaseAndReachTheirKeysOnTime) {
  const auto rig = testing::leg_rig();
  const auto r = compile_ok(rig, leg_motion(R"([{"t":0,"pos":[0,0.5,0.5]},{"t":0.5,"pos":[0.5,0.5,0],"ease":"out"}])"));
  EXPECT_EQ(r.clip.duration, 0.5f);  // raised by the target's last key
  // Both ends are checked at their key times, so the bake must put a frame at exactly 0.5.
  EXPECT_LT(glm::distance(foot_at(rig, r.clip, 0.5f), glm::vec3(0.5f, 0.5f, 0.0f)), 2e-3f);
  EXPECT_LT(glm::distance(foot_at(rig, r.clip, 0.0f), glm::vec3(0.0f, 0.5f, 0.5f)), 2e-3f);
  // Keys differ at the ends: the baked loop does not close.
  EXPECT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0],
            ".anim: ik chain bone \"thigh\" first/last solved rotations differ — loop seam will pop\n");

  // eval_target is called directly. The ease on the second key shapes the segment ending at it,
  // and times outside the keys take the end values.
  const std::vector<PosKey> keys = {{0.0f, {0, 0, 0}, Ease::linear}, {1.0f, {1, 0, 0}, Ease::in}};
  const Target target = keys;
  EXPECT_EQ(eval_target(target, {}, -1.0f).x, 0.0f);
  // Half way through the segment, the "in" ease yields 0.125, which is 0.5 cubed.
  EXPECT_EQ(eval_target(target, {}, 0.5f).x, 0.125f);
  EXPECT_EQ(eval_target(target, {}, 9.0f).x, 1.0f);
}

TEST(AnimIk, DegenerateBonesAreSkippedWithoutNaN) {
  const auto rig = testing::leg_rig();
  // squash has scale 0 and stub sits under it, with a pole given as well, so every frame the
  // solver meets is degenerate.
  const auto r = compile_ok(rig, R"({"ik":[{"chain":["squash","stub"],"effector_offset":[1,0,0],
      "target":[{"t":0,"pos":[0,3,0]}],"pole":[{"t":0,"pos":[0,0,5]}]}]})");
  testing::expect_well_formed(r.clip);
  ASSERT_EQ(r.clip.channels.size(), 2u);
  // squash has no frame to turn; stub under it cannot move the effector.
  EXPECT_EQ(std::vector<float>(r.clip.channels[0].values.begin(), r.clip.channels[0].values.begin() + 4),
            (std::vector<float>{0, 0, 0, 1}));
}

TEST(AnimIk, ClampToLimitsKeepsAnglesInRange) {
  // Limits are indexed by axis 0..2 for x, y and z, in radians relative to the rest rotation; y is
  // left unlimited.
  ik::Limits limits;
  limits[0] = {-0.5f, 0.25f};
  limits[2] = {0.0f, 0.0f};
  const glm::quat rest = rotation::from_euler_xyz({0.0f, 0.3f, 0.0f});
  struct Case {
    glm::vec3 rel;
    glm::vec3 expected;
  };
  const Case cases[] = {{{0.1f, 0.2f, 0.0f}, {0.1f, 0.2f, 0.0f}},
                        {{1.0f, -0.4f, 0.3f}, {0.25f, -0.4f, 0.0f}},
                        {{-2.0f, 0.0f, -1.0f}, {-0.5f, 0.0f, 0.0f}}};
  for (const Case& c : cases) {
    const glm::quat q = ik::clamp_to_limits(rest * rotation::from_euler_xyz(c.rel), rest, limits);
    // Angles are read back in rest's frame, undoing the rest * rel composition used to build the
    // input.
    const glm::vec3 e = rotation::euler_xyz(glm::conjugate(rest) * q);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[k], c.expected[k], 1e-5f) << k;
  }
}

TEST(AnimIk, ErrorTexts) {
  const auto rig = testing::leg_rig();
  // Unknown-bone errors list every node name in rig order.
  const std::string valid = "root, thigh, shin, foot, goal, squash, stub";
  struct Case {
    std::string text;
    std::string error;
  };
  // A valid first entry comes before the case body, so each error must be reported against ik[1].
  auto chain = [](std::string_view body) { return fmt::format(R"({{"ik":[{{"chain":["thigh","shin"],"target":"goal"}},{{{}}}]}})", body); };
  const Case cases[] = {
      {chain(R"("target":"goal")"), R"(.anim: ik[1] needs "chain" [root..tip])"},
      {chain(R"("chain":"thigh","target":"goal")"), R"(.anim: ik[1] needs "chain" [root..tip])"},
      {chain(R"("chain":["thigh",2],"target":"goal")"), ".anim: ik[1] chain entries are bone names"},
      {chain(R"("chain":["thigh"],"target":"goal")"), ".anim: ik[1] chain needs at least 2 bones"},
      {chain(R"("chain":["thigh","knee"],"target":"goal")"),
       ".anim: ik[1]: unknown bone \"knee\" (valid: " + valid + ")"},
      {chain(R"("chain":["shin","thigh"],"target":"goal")"),
       ".anim: ik[1]: \"thigh\" is not a direct child of \"shin\""},
      {chain(R"("chain":["thigh","foot"],"target":"goal")"),
       ".anim: ik[1]: \"foot\" is not a direct child of \"thigh\""},
      {chain(R"("chain":["thigh","shin"],"effector_offset":[0,1],"target":"goal")"),
       ".anim: ik[1] effector_offset needs [x,y,z]"},
      {chain(R"("chain":["thigh","shin"],"effector":"toe","target":"goal")"),
       ".anim: ik[1]: unknown bone \"toe\" (valid: " + valid + ")"},
      {chain(R"("chain":["thigh","shin"])"), R"(.anim: ik[1] needs "target")"},
      {chain(R"("chain":["thigh","shin"],"target":"nowhere")"), R"(.anim: ik[1] target: unknown node "nowhere")"},
      {chain(R"("chain":["thigh","shin"],"target":"goal","pole":"nowhere")"),
       R"(.anim: ik[1] pole: unknown node "nowhere")"},
      {chain(R"("chain":["thigh","shin"],"target":[])"), ".anim: ik[1] target: empty key array"},
      {chain(R"("chain":["thigh","shin"],"target":{"t":0})"),
       ".anim: ik[1] target must be a node name or an array of pos keys"},
      {chain(R"("chain":["thigh","shin"],"target":"goal","pole":5)"),
       ".anim: ik[1] pole must be a node name or an array of pos keys"},
      {chain(R"("chain":["thigh","shin"],"target":[{"pos":[0,0,0]}])"), R"(.anim: ik[1] target key missing "t")"},
      {chain(R"("chain":["thigh","shin"],"target":[{"t":-1,"pos":[0,0,0]}])"), ".anim: ik[1] target key t=-1 < 0"},
      {chain(R"("chain":["thigh","shin"],"target":[{"t":1,"pos":[0,0,0]},{"t":1,"pos":[0,0,0]}])"),
       ".anim: ik[1] target keys must be sorted by increasing t"},
      {chain(R"("chain":["thigh","shin"],"target":[{"t":0.5,"pos":[0,0]}])"),
       R"(.anim: ik[1] target key at t=0.5 needs "pos" [x,y,z])"},
      {chain(R"("chain":["thigh","shin"],"target":[{"t":0.5}])"),
       R"(.anim: ik[1] target key at t=0.5 needs "pos" [x,y,z])"},
      {chain(R"("chain":["thigh","shin"],"target":"goal","pole":[{"t":0,"pos":[0,0,0],"ease":"bounce"}])"),
       "unknown ease \"bounce\" (valid: linear, in, out, in_out, out_back)"},
      {chain(R"("chain":["thigh","shin"],"target":[{"t":7200,"pos":[0,0,0]}])"),
       ".anim: ik[1] target key t=7200 is past the one-hour limit (3600 s)"},
      {chain(R"("chain":["thigh","shin"],"target":[{"t":0,"pos":[0,-1e300,0]}])"),
       ".anim: ik[1] target key at t=0 \"pos\": -1e+300 is not a finite 32-bit number"},
      {chain(R"("chain":["squash","stub"],"effector":"root","target":"goal")"),
       ".anim: ik[1]: the rest frame of \"stub\" is degenerate (zero scale)"},
      {R"({"limits":{"knee":{}},"ik":[]})", ".anim: limits: unknown bone \"knee\" (valid: " + valid + ")"},
      {R"({"limits":{"shin":{"translate":{}}}})", ".anim: limits \"shin\": only \"rotate\" limits are supported"},
      {R"({"limits":{"shin":{"rotate":[0,1]}}})", ".anim: limits \"shin\": only \"rotate\" limits are supported"},
      {R"({"limits":{"shin":{"rotate":{"w":[0,1]}}}})", ".anim: limits \"shin\": unknown axis \"w\""},
      {R"({"limits":{"shin":{"rotate":{"X":[0,1]}}}})", ".anim: limits \"shin\": unknown axis \"X\""},
      {R"({"limits":{"shin":{"rotate":{"x":[0]}}}})", ".anim: limits \"shin\" x: need [min, max]"},
      {R"({"limits":{"shin":{"rotate":{"z":5}}}})", ".anim: limits \"shin\" z: need [min, max]"},
      {R"({"limits":{"shin":{"rotate":{"y":[10,-10]}}}})", ".anim: limits \"shin\" y: min 10 is above max -10"},
      // Limits are read before the tracks: their errors come first.
      {R"({"limits":{"shin":{"rotate":{"y":[10,-10]}}},"tracks":{"knee":[]}})",
       ".anim: limits \"shin\" y: min 10 is above max -10"},
  };
  // Only the error text is compared, and the case's JSON is printed on a mismatch.
  for (const Case& c : cases) EXPECT_EQ(compile_text(rig, c.text).error, c.error) << c.text;
}

TEST(AnimIk, IkOnlyFilesCompile) {
  const auto rig = testing::leg_rig();
  // The chain includes root, and no effector or offset is given.
  const auto r = compile_ok(rig, R"({"name":"reach","ik":[{"chain":["root","thigh","shin"],"target":"goal"}]})");
  EXPECT_EQ(r.clip.name, "reach");
  // A node target adds no key times, so the duration comes out the same 0.001 s as for a single
  // time-0 key.
  EXPECT_EQ(r.clip.duration, 0.001f);
  ASSERT_EQ(r.clip.channels.size(), 3u);
  // The effector is the tip's own origin (the knee) without an offset.
  EXPECT_LT(glm::distance(origin(posed_world(rig, r.clip, 0.0f)[kShin]), glm::vec3(0, 0.5f, 1)), 2e-3f);
}

}  // namespace
}  // namespace morvane::anim
