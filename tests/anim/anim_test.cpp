// The motion compiler's FK half: eases, baking, seams, durations and every
// error a motion file can earn.
#include "anim/anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anim/leg_rig.h"

namespace morvane::anim {
namespace {

using rig_import::Path;
using testing::channel_of;
using testing::compile_ok;
using testing::compile_text;

// Every ease must start at 0 and end at 1, and each is also checked at its midpoint. "out" at half
// is 0.875 = 1 - 0.125, the mirror of "in", while out_back passes 1 at the midpoint.
TEST(AnimEase, CurvesAndNames) {
  struct Case {
    const char* word;
    float at_half;
  };
  const Case cases[] = {{"linear", 0.5f}, {"in", 0.125f}, {"out", 0.875f}, {"in_out", 0.5f}, {"out_back", 1.0876975f}};
  for (const Case& c : cases) {
    auto e = parse_ease(c.word);
    ASSERT_TRUE(std::holds_alternative<Ease>(e)) << c.word;
    const Ease ease_kind = std::get<Ease>(e);
    EXPECT_NEAR(ease(ease_kind, 0.5f), c.at_half, 1e-6f) << c.word;
    EXPECT_NEAR(ease(ease_kind, 0.0f), 0.0f, 1e-6f) << c.word;
    EXPECT_NEAR(ease(ease_kind, 1.0f), 1.0f, 1e-6f) << c.word;
  }
  // Names match exactly: a different case, an alias, the empty string and a trailing space are all
  // rejected. The error text lists every valid name.
  for (const char* bad : {"In", "ease_in", "", "linear "}) {
    auto e = parse_ease(bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(e)) << bad;
    EXPECT_EQ(std::get<std::string>(e),
              fmt::format("unknown ease \"{}\" (valid: linear, in, out, in_out, out_back)", bad));
  }
}

TEST(AnimCompile, EasedSegmentsBakeAt60HzAndLinearOnesDoNot) {
  const auto rig = testing::leg_rig();
  // One second eased with in_out bakes to samples at k/60 for k = 0..59 plus an exact final time
  // of 1, which makes 61 times.
  const auto eased = compile_ok(rig, R"({"tracks":{"shin":[{"t":0,"translate":[0,1,0]},
      {"t":1,"translate":[0,2,0],"ease":"in_out"}]}})");
  ASSERT_EQ(eased.clip.channels.size(), 1u);
  const rig_import::Channel& ch = eased.clip.channels[0];
  // Node 2 is "shin" in the test rig, the third name in its bone list.
  EXPECT_EQ(ch.node, 2u);
  EXPECT_EQ(ch.path, Path::translation);
  ASSERT_EQ(ch.times.size(), 61u);
  // Exact equality requires the baked times to be computed as k/60 added to the segment start.
  for (std::size_t k = 0; k < 60; ++k) EXPECT_EQ(ch.times[k], 0.0f + static_cast<float>(k) / 60.0f) << k;
  EXPECT_EQ(ch.times[60], 1.0f);
  // Each sample holds 3 floats, so index 30 * 3 + 1 is the y of the sample at t = 0.5, half way
  // from 1 to 2.
  EXPECT_EQ(ch.values[30 * 3 + 1], 1.5f);  // in_out is exactly half way at u = 0.5
  EXPECT_EQ(ch.values[60 * 3 + 1], 2.0f);
  testing::expect_well_formed(eased.clip);

  const auto linear = compile_ok(rig, R"({"tracks":{"shin":[{"t":0,"translate":[0,1,0]},{"t":1,"translate":[0,2,0]}]}})");
  ASSERT_EQ(linear.clip.channels.size(), 1u);
  // A segment with no ease keeps only its two authored keys.
  EXPECT_EQ(linear.clip.channels[0].times, (std::vector<float>{0.0f, 1.0f}));

  // out_back passes the target before settling on it.
  const auto back = compile_ok(rig, R"({"tracks":{"shin":[{"t":0,"translate":[0,0,0]},
      {"t":1,"translate":[1,0,0],"ease":"out_back"}]}})");
  const rig_import::Channel& b = back.clip.channels[0];
  EXPECT_NEAR(b.values[30 * 3], 1.0876975f, 1e-6f);
  // The last sample's z is 0 and its x (size - 3) is exactly 1, so the overshoot ends precisely on
  // the key.
  EXPECT_EQ(b.values.back() , 0.0f);
  EXPECT_EQ(b.values[b.values.size() - 3], 1.0f);

  // A segment no longer than one bake step gets no sub-keys.
  const auto short_gap = compile_ok(rig, R"({"tracks":{"shin":[{"t":0,"translate":[0,0,0]},
      {"t":0.01,"translate":[1,0,0],"ease":"in"}]}})");
  // 0.01 s is shorter than one 1/60 s step (about 0.0167 s), so the segment is not baked.
  EXPECT_EQ(short_gap.clip.channels[0].times.size(), 2u);
}

TEST(AnimCompile, RotationsReplaceTheRestRotation) {
  auto rig = testing::leg_rig();
  // glm takes (w, x, y, z), so this rest rotation is a half turn about y.
  rig.nodes[2].rotation = glm::quat(0.0f, 0.0f, 1.0f, 0.0f);  // the shin's rest turned about y
  const auto r = compile_ok(rig, R"({"tracks":{"shin":[{"t":0,"rotate":[90,0,0]},{"t":1,"rotate":[0,0,0]}]}})");
  const rig_import::Channel* ch = channel_of(r.clip, 2, Path::rotation);
  ASSERT_NE(ch, nullptr);
  // Two keys of 4 floats each. Values are stored x, y, z, w, as the quaternion built from v[3],
  // v[0], v[1], v[2] below shows.
  ASSERT_EQ(ch->values.size(), 8u);
  const std::vector<float> first(ch->values.begin(), ch->values.begin() + 4);
  const std::vector<float> second(ch->values.begin() + 4, ch->values.end());
  // 90 degrees about x gives (0.7071, 0, 0, 0.7071) regardless of the half-turn rest, which shows
  // the key replaces the rest rotation rather than composing with it.
  EXPECT_NEAR(first[0], 0.70710677f, 1e-7f);
  EXPECT_EQ(first[1], 0.0f);
  EXPECT_EQ(first[2], 0.0f);
  EXPECT_NEAR(first[3], 0.70710677f, 1e-7f);
  EXPECT_EQ(second, (std::vector<float>{0, 0, 0, 1}));

  // Euler order: z is applied first, then y, then x.
  const auto zyx = compile_ok(rig, R"({"tracks":{"shin":[{"t":0,"rotate":[0,90,90]}]}})");
  const std::vector<float>& v = zyx.clip.channels[0].values;
  const glm::quat q(v[3], v[0], v[1], v[2]);
  const glm::vec3 turned = q * glm::vec3(1, 0, 0);  // x -> y by z, then y stays under y
  EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
  EXPECT_NEAR(turned.y, 1.0f, 1e-6f);
  EXPECT_NEAR(turned.z, 0.0f, 1e-6f);
}

TEST(AnimCompile, PropertiesOfOneKeyShareItsTimeAndChannelsComeInBoneOrder) {
  const auto rig = testing::leg_rig();
  // Bones in byte order of their names: "shin" before "thigh".
  const auto r = compile_ok(rig, R"({"tracks":{
      "thigh":[{"t":0,"scale":[1,1,1],"rotate":[0,0,0]},{"t":2,"scale":[2,2,2]}],
      "shin":[{"t":0.5,"translate":[0,-1,0],"rotate":[10,0,0],"scale":[1,1,1]}]}})");
  ASSERT_EQ(r.clip.channels.size(), 5u);
  const std::pair<uint32_t, Path> order[] = {{2, Path::translation}, {2, Path::rotation}, {2, Path::scale},
                                             {1, Path::rotation},    {1, Path::scale}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r.clip.channels[i].node, order[i].first) << i;
    EXPECT_EQ(r.clip.channels[i].path, order[i].second) << i;
  }
  // The thigh's scale has keys at 0 and 2, but its rotation was only given at t = 0, so each
  // property keeps only the keys that set it.
  EXPECT_EQ(r.clip.channels[4].times, (std::vector<float>{0.0f, 2.0f}));
  EXPECT_EQ(r.clip.channels[3].times, (std::vector<float>{0.0f}));
  // With no "duration" given, the clip lasts until its last key (2). The clip name falls back to
  // "motion".
  EXPECT_EQ(r.clip.duration, 2.0f);
  EXPECT_EQ(r.clip.name, "motion");
}

TEST(AnimCompile, DuplicateBoneKeysKeepTheLastOnly) {
  const auto rig = testing::leg_rig();
  // Repeated JSON keys keep the later value, both for "name" and for the "shin" track, whose last
  // key at t = 3 sets the duration.
  const auto r = compile_ok(rig, R"({"name":"a","name":"twice","tracks":{
      "shin":[{"t":0,"translate":[0,0,0]}],
      "shin":[{"t":0,"translate":[5,0,0]},{"t":3,"translate":[5,0,0]}]}})");
  ASSERT_EQ(r.clip.channels.size(), 1u);
  EXPECT_EQ(r.clip.channels[0].values[0], 5.0f);
  EXPECT_EQ(r.clip.duration, 3.0f);
  EXPECT_EQ(r.clip.name, "twice");
}

TEST(AnimCompile, SeamWarnings) {
  const auto rig = testing::leg_rig();
  struct Case {
    const char* tracks;
    std::vector<std::string> warnings;
  };
  // A looping clip pops when a property's first and last keys differ. Here 1.0005 against 1 passes
  // but 1.01 warns, so the tolerance lies between those gaps.
  const std::string pop = ".anim: \"shin\" first/last keys differ, loop seam will pop\n";
  const Case cases[] = {
      {R"("shin":[{"t":0,"translate":[0,1,0]},{"t":1,"translate":[0,1.0005,0]}])", {}},
      {R"("shin":[{"t":0,"translate":[0,1,0]},{"t":1,"translate":[0,1.01,0]}])", {pop}},
      {R"("shin":[{"t":0,"scale":[1,1,1]}])", {}},
      // 0 and 360 degrees are q and -q: the same orientation.
      {R"("shin":[{"t":0,"rotate":[0,0,0]},{"t":1,"rotate":[0,0,180]},{"t":2,"rotate":[0,0,360]}])", {}},
      {R"("shin":[{"t":0,"rotate":[0,0,0]},{"t":1,"rotate":[0,0,90]}])", {pop}},
      // One warning per property whose ends differ.
      {R"("shin":[{"t":0,"rotate":[0,0,0],"scale":[1,1,1]},{"t":1,"rotate":[0,0,90],"scale":[2,1,1]}])", {pop, pop}},
  };
  for (const Case& c : cases) {
    // The doubled braces are fmt escapes for literal braces around the track text.
    const auto r = compile_ok(rig, fmt::format(R"({{"tracks":{{{}}}}})", c.tracks));
    EXPECT_EQ(r.warnings, c.warnings) << c.tracks;
  }
}

TEST(AnimCompile, Durations) {
  const auto rig = testing::leg_rig();
  struct Case {
    const char* text;
    float duration;
  };
  // A duration of 0 or below, or a clip that ends at t = 0, gets the 0.001 s floor. A non-number
  // duration is ignored in favour of the last key time, and exactly 3600 s is accepted.
  const Case cases[] = {
      {R"({"duration":0,"tracks":{"shin":[{"t":0,"translate":[0,0,0]},{"t":2,"translate":[0,0,0]}]}})", 0.001f},
      {R"({"tracks":{"shin":[{"t":0,"translate":[0,0,0]},{"t":2.5,"translate":[0,0,0]}]}})", 2.5f},
      {R"({"tracks":{"shin":[{"t":0,"translate":[0,0,0]}]}})", 0.001f},
      {R"({"duration":"long","tracks":{"shin":[{"t":0,"translate":[0,0,0]},{"t":1,"translate":[0,0,0]}]}})", 1.0f},
      {R"({"duration":-5,"tracks":{"shin":[{"t":0,"translate":[0,0,0]}]}})", 0.001f},
      {R"({"duration":3600,"tracks":{"shin":[{"t":3600,"translate":[0,0,0]}]}})", 3600.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(compile_ok(rig, c.text).clip.duration, c.duration) << c.text;
}

TEST(AnimCompile, ErrorTexts) {
  const auto rig = testing::leg_rig();
  // The valid-bone list follows the rig's order, not byte order.
  const std::string valid = "root, thigh, shin, foot, goal, squash, stub";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"name":"x"})", ".anim: no tracks and no ik chains"},
      {R"({"tracks":{},"ik":[]})", ".anim: no tracks and no ik chains"},
      {R"({"tracks":[1],"ik":{}})", ".anim: no tracks and no ik chains"},
      {R"([])", ".anim: no tracks and no ik chains"},
      {R"({"tracks":)", ".anim: EOF while parsing a value at line 1 column 11"},
      {R"({"space":"world","tracks":{}})", ".anim: space \"world\" unsupported (only \"armature\")"},
      {R"({"tracks":{"knee":[]}})", ".anim: tracks: unknown bone \"knee\" (valid: " + valid + ")"},
      {R"({"tracks":{"Shin":[]}})", ".anim: tracks: unknown bone \"Shin\" (valid: " + valid + ")"},
      {R"({"tracks":{"shin":{"t":0}}})", ".anim: track \"shin\" must be an array of keys"},
      {R"({"tracks":{"shin":[]}})", ".anim: track \"shin\" has no keys"},
      {R"({"tracks":{"shin":[{"translate":[0,0,0]}]}})", ".anim: \"shin\" key missing \"t\""},
      {R"({"tracks":{"shin":[{"t":"0","translate":[0,0,0]}]}})", ".anim: \"shin\" key missing \"t\""},
      {R"({"tracks":{"shin":[5]}})", ".anim: \"shin\" key missing \"t\""},
      {R"({"tracks":{"shin":[{"t":-0.5,"translate":[0,0,0]}]}})", ".anim: \"shin\" key t=-0.5 < 0"},
      {R"({"tracks":{"shin":[{"t":1,"translate":[0,0,0]},{"t":1,"rotate":[0,0,0]}]}})",
       ".anim: \"shin\" keys must be sorted by increasing t"},
      {R"({"tracks":{"shin":[{"t":1,"translate":[0,0,0]},{"t":0.5,"translate":[0,0,0]}]}})",
       ".anim: \"shin\" keys must be sorted by increasing t"},
      {R"({"tracks":{"shin":[{"t":0,"translate":[0,0,0],"ease":"In"}]}})",
       "unknown ease \"In\" (valid: linear, in, out, in_out, out_back)"},
      {R"({"tracks":{"shin":[{"t":0,"rotate":"90"}]}})", ".anim: \"shin\" \"rotate\" must be an array"},
      {R"({"tracks":{"shin":[{"t":0,"translate":[0,1]}]}})", ".anim: \"shin\" \"translate\" needs 3 numbers, got 2"},
      {R"({"tracks":{"shin":[{"t":0,"scale":[1,1,1,1]}]}})", ".anim: \"shin\" \"scale\" needs 3 numbers, got 4"},
      {R"({"tracks":{"shin":[{"t":0.25,"Translate":[0,1,0]}]}})",
       ".anim: \"shin\" key at t=0.25 has no rotate/translate/scale"},
      // The first failing bone in byte order is reported.
      {R"({"tracks":{"thigh":[],"shin":[{"t":0}]}})", ".anim: \"shin\" key at t=0 has no rotate/translate/scale"},
      // Beyond what a clip may hold: past an hour, or past the f32 range.
      {R"({"tracks":{"shin":[{"t":3600.5,"translate":[0,0,0]}]}})",
       ".anim: \"shin\" key t=3600.5 is past the one-hour limit (3600 s)"},
      {R"({"tracks":{"shin":[{"t":1e300,"translate":[0,0,0]}]}})",
       ".anim: \"shin\" key t=1e+300 is past the one-hour limit (3600 s)"},
      {R"({"duration":1e30,"tracks":{"shin":[{"t":0,"translate":[0,0,0]}]}})",
       ".anim: duration 1e+30 is longer than one hour (3600 s)"},
      {R"({"tracks":{"shin":[{"t":0,"translate":[0,1e39,0]}]}})",
       ".anim: \"shin\" \"translate\": 1e+39 is not a finite 32-bit number"},
  };
  for (const Case& c : cases) EXPECT_EQ(compile_text(rig, c.text).error, c.error) << c.text;
}

// Non-numbers inside a value array read as 0 rather than failing, and a non-string "space" is
// ignored, unlike the rejected string "world".
TEST(AnimCompile, NonNumbersInValueArraysReadZero) {
  const auto rig = testing::leg_rig();
  const auto r = compile_ok(rig, R"({"tracks":{"shin":[{"t":0,"translate":[1,"two",null]}]},"space":7})");
  EXPECT_EQ(r.clip.channels[0].values, (std::vector<float>{1.0f, 0.0f, 0.0f}));
}

}  // namespace
}  // namespace morvane::anim
