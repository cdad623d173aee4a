/*
 * Tests the motion checker's helpers and its whole run. brief shortens lists of frame indices,
 * deltas_from reads luma averages out of ffmpeg's signalstats text, and report turns per-frame
 * deltas into a summary, a bar graph and lists of stalled and spiking frames. A fixture builds
 * real PNG sequences with ffmpeg so that run can be tested end to end, including a missing folder
 * and a PATH without ffmpeg.
 */
#include "anim/motioncheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "util/process.h"

namespace morvane::motioncheck {
namespace {

namespace fs = std::filesystem;

TEST(MotioncheckBrief, SixteenIndicesThenTheRemainder) {
  std::vector<std::size_t> twenty;
  for (std::size_t i = 1; i <= 20; ++i) twenty.push_back(i);
  // At most sixteen indices are listed and the rest are counted; exactly sixteen gets no suffix.
  EXPECT_EQ(brief(twenty), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16 … (+4 more)");
  EXPECT_EQ(brief({3, 7}), "3,7");
  std::vector<std::size_t> sixteen(twenty.begin(), twenty.begin() + 16);
  EXPECT_EQ(brief(sixteen), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
}

TEST(MotioncheckDeltas, OnlyYavgLinesThatReadAsNumbers) {
  const char* text =
      "frame:0    pts:1       pts_time:1\n"
      "lavfi.signalstats.YMIN=0\n"
      "  lavfi.signalstats.YAVG=12.5  \n"
      "lavfi.signalstats.YAVG=\n"
      "lavfi.signalstats.YAVG=abc\n"
      "lavfi.signalstats.YAVG=0.25\r\n"
      "lavfi.signalstats.YAVGX=3\n";
  // Only lines whose key is exactly YAVG and whose value parses survive. Surrounding spaces and
  // the trailing CR are ignored, while an empty value, "abc" and the YAVGX key are rejected.
  EXPECT_EQ(deltas_from(text), (std::vector<double>{12.5, 0.25}));
}

TEST(MotioncheckReport, TwoDeltasGiveATwoColumnGraph) {
  // Bars scale to the largest delta: 2.0 gets the full block and 1.0 gets ▅.
  Output r = report("f", {1.0, 2.0});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "motioncheck f\n"
            "  2 frame-deltas  min=1.0000 mean=1.5000 max=2.0000\n"
            "  ▅█\n"
            "  stalled: none\n"
            "  spikes: none\n");
}

TEST(MotioncheckReport, IdenticalFramesAreNeitherStalledNorSpikes) {
  // When every delta is 0, each bar takes the lowest block.
  Output r = report("same", {0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(r.out,
            "motioncheck same\n"
            "  4 frame-deltas  min=0.0000 mean=0.0000 max=0.0000\n"
            "  ▁▁▁▁\n"
            "  stalled: none\n"
            "  spikes: none\n");
}

TEST(MotioncheckReport, SpikeMustAlsoExceedTheMean) {
  // Index 2 is ten times index 1 but below the mean: no spike. Index 4 is
  // both: a spike. Indices 1 and 2 are under 2% of the largest delta:
  // stalled. Index 0 is never reported.
  std::vector<double> d = {100.0, 0.5, 5.0, 100.0, 400.0};
  // The mean is 605.5 / 5 = 121.1, so index 3's 100, twenty times index 2, is not a spike either.
  // The stall cut is 2% of 400, which is 8.
  Output r = report("s", d);
  EXPECT_NE(r.out.find("  SPIKES (cut/jump) at frames: 4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  STALLED (motion ~0) at frames: 1,2\n"), std::string::npos) << r.out;
}

TEST(MotioncheckReport, LongSequenceSamplesSeventyTwoColumns) {
  // 300 frames give 299 deltas; column c samples d[c * 299 / 72] (0, 4,
  // 8, ...). Only the sampled deltas are non-zero, alternating levels.
  std::vector<double> d(299, 0.0);
  // Integer division picks the sampled slots: c = 1 gives 4, c = 2 gives 8, and c = 71 gives 294.
  for (std::size_t c = 0; c < 72; ++c) d[c * 299 / 72] = (c % 2) ? 7.0 : 1.0;
  Output r = report("long", d);
  std::string expected_graph;
  // 7 is the maximum and fills the block, while 1/7 of it draws ▂.
  for (std::size_t c = 0; c < 72; ++c) expected_graph += (c % 2) ? "█" : "▂";
  EXPECT_NE(r.out.find("  " + expected_graph + "\n"), std::string::npos) << r.out;
}

TEST(MotioncheckReport, FewerThanTwoDeltas) {
  // Both an empty list and a single delta must fail on stderr with nothing on stdout.
  for (const std::vector<double>& d : {std::vector<double>{}, std::vector<double>{3.0}}) {
    Output r = report("renders/x", d);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "motioncheck: not enough frames in renders/x\n");
  }
}

// Frame sequences made by ffmpeg: each frame a flat grey level, repeated
// levels copied so that "the same frame" is byte-identical.
class MotioncheckFrames : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  // Each grey level is rendered once and cached by level.
  std::map<int, fs::path> made;

  fs::path level_png(int level) {
    auto it = made.find(level);
    if (it != made.end()) return it->second;
    fs::path p = tmp.path() / fmt::format("level_{}.png", level);
    // The lavfi color source draws a flat 16x16 frame; {0:02x} repeats the level as the red, green
    // and blue bytes.
    auto r = process::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           fmt::format("color=c=0x{0:02x}{0:02x}{0:02x}:s=16x16", level), "-frames:v", "1",
                           p.string()});
    EXPECT_TRUE(r.finished && r.finished->status == 0) << r.error << (r.finished ? r.finished->err : "");
    return made[level] = p;
  }

  std::string sequence(const std::string& name, const std::vector<int>& levels) {
    fs::path dir = tmp.path() / name;
    fs::create_directories(dir);
    for (std::size_t i = 0; i < levels.size(); ++i)
      fs::copy_file(level_png(levels[i]), dir / fmt::format("frame_{:04d}.png", i));
    return dir.string();
  }
};

TEST_F(MotioncheckFrames, IdenticalFrames) {
  // Four frames give three deltas, all zero.
  std::string dir = sequence("same", {90, 90, 90, 90});
  Output r = run(dir);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "motioncheck " + dir +
                       "\n"
                       "  3 frame-deltas  min=0.0000 mean=0.0000 max=0.0000\n"
                       "  ▁▁▁\n"
                       "  stalled: none\n"
                       "  spikes: none\n");
}

TEST_F(MotioncheckFrames, StallAndSpike) {
  // Steady steps of 10, a held frame (stall at delta 3), then a jump of 120
  // (spike at delta 6).
  std::string dir = sequence("moves", {0, 10, 20, 30, 30, 40, 50, 170, 180});
  Output r = run(dir);
  EXPECT_EQ(r.err, "");
  // Nine frames give eight deltas.
  EXPECT_NE(r.out.find("  8 frame-deltas  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  STALLED (motion ~0) at frames: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  SPIKES (cut/jump) at frames: 6\n"), std::string::npos) << r.out;
}

TEST_F(MotioncheckFrames, MoreThanSixteenStalls) {
  // Twenty held frames after two steps: stalls at deltas 2 to 21.
  std::vector<int> levels = {0, 40, 80};
  // Three steps plus twenty copies make 23 frames and 22 deltas, of which deltas 2 to 21 are
  // stalls: sixteen are shown, then "+4 more".
  levels.insert(levels.end(), 20, 80);
  std::string dir = sequence("stuck", levels);
  Output r = run(dir);
  EXPECT_NE(r.out.find("  STALLED (motion ~0) at frames: 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17 … (+4 more)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(MotioncheckFrames, MissingFolder) {
  std::string dir = (tmp.path() / "no such folder").string();
  Output r = run(dir);
  EXPECT_EQ(r.out, "");
  // A missing folder reports the same message as too few frames.
  EXPECT_EQ(r.err, "motioncheck: not enough frames in " + dir + "\n");
}

TEST(MotioncheckRun, WithoutFfmpegSaysSo) {
  const char* old = std::getenv("PATH");
  // PATH is saved and restored straight after run, so later tests still find ffmpeg; rfind at
  // position 0 checks the prefix only.
  std::string saved = old ? old : "";
  ::setenv("PATH", "/nonexistent", 1);
  Output r = run("anything");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("motioncheck: ffmpeg not run (", 0), 0u) << r.err;
}

}  // namespace
}  // namespace morvane::motioncheck
