/*
 * Checks how the rig still and rig loop commands read their arguments after the flag at the given
 * index, and how take_motion lifts a --motion option out of the tail first. The still helper
 * unwraps a parse that must succeed. The cases then show three things: the motion option is
 * removed before the positions are counted, each missing or unparsable number falls back to its
 * own default, and a bare --motion is refused with a message naming the command.
 */
#include "cli/rig_args.h"

#include <gtest/gtest.h>

namespace morvane::cli {
namespace {

RigStill still(const Args& args) {
  auto r = parse_rig_still(args, 1);
  // The streamed message is only evaluated when the check fails, so the error string is read only
  // when the parse really returned one.
  EXPECT_TRUE(std::holds_alternative<RigStill>(r)) << std::get<std::string>(r);
  // On a failed parse this get throws std::bad_variant_access, which gtest reports as an exception
  // and which ends the test.
  return std::get<RigStill>(r);
}

TEST(RigStillArgs, MotionIsRemovedBeforePositionsAreCounted) {
  // Once --motion and its value are taken out, the remaining 0.5 400 800 600 read as time,
  // samples, width and height, exactly as if the option were absent.
  RigStill s = still({"morvane", "--rig", "e.glb", "out.png", "--motion", "walk.anim", "0.5", "400", "800", "600"});
  EXPECT_EQ(s.glb, "e.glb");
  EXPECT_EQ(s.out, "out.png");
  EXPECT_EQ(s.motion, "walk.anim");
  EXPECT_EQ(s.t, 0.5);
  EXPECT_EQ(s.spp, 400u);
  EXPECT_EQ(s.width, 800u);
  EXPECT_EQ(s.height, 600u);
}

TEST(RigStillArgs, WithoutMotionTheThirdEntryIsTheClip) {
  // Without --motion the entry after the output, walk, is stored as the clip and motion stays
  // unset.
  RigStill s = still({"morvane", "--rig", "e.glb", "out.png", "walk", "0.5", "400", "800", "600"});
  EXPECT_EQ(s.motion, std::nullopt);
  EXPECT_EQ(s.clip, "walk");
  EXPECT_EQ(s.t, 0.5);
  EXPECT_EQ(s.spp, 400u);
  EXPECT_EQ(s.width, 800u);
  EXPECT_EQ(s.height, 600u);
}

TEST(RigStillArgs, DefaultsWhenAbsentOrUnparsable) {
  RigStill s = still({"morvane", "--rig", "e.glb"});
  EXPECT_EQ(s.out, "rig.png");
  EXPECT_EQ(s.clip, "");
  EXPECT_EQ(s.t, 0.0);
  EXPECT_EQ(s.spp, 500u);
  EXPECT_EQ(s.width, 1200u);
  EXPECT_EQ(s.height, 900u);
  // Each bad entry keeps only its own default: 'soon' leaves t at 0 and '-4' leaves samples at
  // 500, while 800 still sets the width; the clip takes '0' as plain text.
  RigStill bad = still({"morvane", "--rig", "e.glb", "o.png", "0", "soon", "-4", "800"});
  EXPECT_EQ(bad.clip, "0");
  EXPECT_EQ(bad.t, 0.0);
  EXPECT_EQ(bad.spp, 500u);
  EXPECT_EQ(bad.width, 800u);
}

TEST(RigLoopArgs, MotionAndClipForms) {
  // The loop takes a folder second; its default samples are 400 where the still's are 500, and
  // without --motion the entry after the folder is the clip.
  auto with = std::get<RigLoop>(parse_rig_loop({"morvane", "--rigloop", "e.glb", "d", "--motion", "m.anim", "12"}, 1));
  EXPECT_EQ(with.motion, "m.anim");
  EXPECT_EQ(with.frames, 12u);
  EXPECT_EQ(with.spp, 400u);
  auto without = std::get<RigLoop>(parse_rig_loop({"morvane", "--rigloop", "e.glb", "d", "2", "12", "100"}, 1));
  EXPECT_EQ(without.clip, "2");
  EXPECT_EQ(without.frames, 12u);
  EXPECT_EQ(without.spp, 100u);
  EXPECT_EQ(without.dir, "d");
}

TEST(TakeMotion, NeedsAValueAndNamesTheCommand) {
  auto r = parse_rig_still({"morvane", "--rig", "e.glb", "out.png", "--motion"}, 1);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "--rig: --motion file.anim");

  // Only the first --motion pair is removed; the second stays in the tail in its place.
  Tail tail = {"a.glb", "--motion", "m1.anim", "--motion", "m2.anim"};
  MotionTaken m = take_motion(tail, "--view");
  EXPECT_EQ(m.path, "m1.anim");
  EXPECT_EQ(tail, (Tail{"a.glb", "--motion", "m2.anim"}));
}

}  // namespace
}  // namespace morvane::cli
