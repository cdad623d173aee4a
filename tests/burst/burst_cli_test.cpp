// --burst and --burstanim as a user meets them: arguments, log lines, frame
// names, unusable times and refused films, on the built binary with few
// particles and small films.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::run_morvane;
using testing::TempDir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Splits the text on newlines and keeps, in order, each line that contains part. A last line
// without a newline is kept too, and a trailing newline adds no empty line because the loop stops
// once start reaches the end.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (has(line, part)) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// A PNG that cannot be read is reported as a test failure, and an empty image is returned so the
// test can go on.
image::Image read(const std::string& path) {
  auto img = png::read_rgba8(path);
  if (auto* e = std::get_if<std::string>(&img)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<image::Image>(img);
}

TEST(BurstCommand, StillLogLinesAndRepeatability) {
  TempDir dir;
  const std::string a = dir.file("a.png"), b = dir.file("b.png"), c = dir.file("c.png");
  // The arguments are output, particle count, width, height, seed and time. The log reports 131
  // steps at t = 3.5.
  const process::Finished r = run_morvane({"--burst", a, "3000", "36", "64", "7", "3.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "morvane::gpu: burst headless GPU: ")) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::burst: integrating 3000 particles, 131 steps, t=3.5 at 36x64 ...\n")) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::burst: wrote " + a + "\n")) << r.err;
  ASSERT_EQ(run_morvane({"--burst", b, "3000", "36", "64", "7"}).status, 0);  // t defaults to 3.5
  // Leaving the time out gives the same bytes as passing 3.5, while seed 8 instead of 7 changes
  // the picture.
  ASSERT_EQ(run_morvane({"--burst", c, "3000", "36", "64", "8", "3.5"}).status, 0);
  const image::Image ia = read(a), ib = read(b), ic = read(c);
  EXPECT_EQ(ia.width, 36u);
  EXPECT_EQ(ia.height, 64u);
  EXPECT_TRUE(ia == ib);
  EXPECT_FALSE(ia == ic);
}

TEST(BurstCommand, ZeroParticlesGiveADitherOnlyPicture) {
  TempDir dir;
  const std::string out = dir.file("z.png");
  const process::Finished r = run_morvane({"--burst", out, "0", "40", "30"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "integrating 0 particles, 131 steps, t=3.5 at 40x30 ...")) << r.err;
  const image::Image img = read(out);
  ASSERT_EQ(img.width, 40u);
  bool some_one = false;
  // With no particles only dither is left: every colour byte is 0 or 1, and at least one byte is
  // 1. Every fourth byte is alpha and is skipped.
  for (std::size_t i = 0; i < img.bytes.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha
    ASSERT_LE(img.bytes[i], 1);
    some_one |= img.bytes[i] == 1;
  }
  EXPECT_TRUE(some_one);
}

TEST(BurstCommand, TimesThatCannotBeIntegrated) {
  TempDir dir;
  const std::string out = dir.file("t.png");
  struct Case {
    std::string t;
    std::string line;
    bool warns;
  };
  // NaN and inf fall back to 3.5 with a warning. -2 is raised to 0 with a warning, but -0 passes
  // silently. A word that is not a number takes the default without any warning. The step count
  // reads 40 at t = 0, 131 at 3.5 and 180 at 1e9.
  const Case cases[] = {
      {"nan", "integrating 10 particles, 131 steps, t=3.5 at 8x8 ...", true},
      {"inf", "integrating 10 particles, 131 steps, t=3.5 at 8x8 ...", true},
      {"-2", "integrating 10 particles, 40 steps, t=0 at 8x8 ...", true},
      {"-0", "integrating 10 particles, 40 steps, t=0 at 8x8 ...", false},
      {"1e9", "integrating 10 particles, 180 steps, t=1000000000 at 8x8 ...", false},
      {"soon", "integrating 10 particles, 131 steps, t=3.5 at 8x8 ...", false},  // not a number: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const process::Finished r = run_morvane({"--burst", out, "10", "8", "8", "7", c.t});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, c.line)) << r.err;
    EXPECT_EQ(has(r.err, "warning morvane::burst: burst: t="), c.warns) << r.err;
  }
}

TEST(BurstCommand, FilmsThatCannotBeDrawnAreRefusedBeforeTheGpu) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--burst", dir.file("a.png"), "10", "1", "64"}, "a burst film of 1 x 64 pixels is too small"},
      {{"--burst", dir.file("a.png"), "10", "64", "0"}, "a burst film of 64 x 0 pixels is too small"},
      {{"--burst", dir.file("a.png"), "10", "60000", "60000"}, "is too large for this GPU"},
      {{"--burst", dir.file("a.txt"), "10", "8", "8"}, "failed to write PNG: "},
      {{"--burstanim", dir.file("frames"), "2", "10", "1", "1"}, "a burst film of 1 x 1 pixels is too small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const process::Finished r = run_morvane(c.args);
    // Each refusal exits with status 101.
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    // Only the oversized film gets as far as the GPU check. The small films and the .txt path are
    // refused before any GPU line is logged.
    if (!has(c.message, "too large")) {
      EXPECT_FALSE(has(r.err, "GPU: ")) << r.err;
    }
  }
  // No refused run leaves a.png behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));
}

TEST(BurstCommand, AnimationFramesAndLogLines) {
  TempDir dir;
  const std::string frames = dir.file("deep/frames");
  // The arguments are frame folder, frame count, particle count, width, height and seed. The
  // folder is nested two levels deep below the temporary directory.
  const process::Finished r = run_morvane({"--burstanim", frames, "17", "300", "16", "24", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "morvane::gpu: burst-anim GPU: ")) << r.err;
  // Every 15th frame and the last, with its time.
  EXPECT_EQ(lines_with(r.err, "  frame "), (std::vector<std::string>{"info morvane::burst:   frame 0/17  t=0.12",
                                                                      "info morvane::burst:   frame 15/17  t=3.99",
                                                                      "info morvane::burst:   frame 16/17  t=4.00"}))
      << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::burst: wrote 17 frames to " + frames + "/\n")) << r.err;
  // Frames are numbered from frame_0000 to frame_0016, and nothing is written past the frame
  // count.
  for (int i = 0; i < 17; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.png", i);
    ASSERT_TRUE(std::filesystem::exists(frames + name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(frames + "/frame_0017.png"));
  EXPECT_EQ(read(frames + "/frame_0016.png").width, 16u);
  // The bloom grows: the first frame holds less light than the last.
  auto light = [](const image::Image& img) {
    // Sums every byte, alpha included, as a rough measure of how much light a frame holds.
    long sum = 0;
    for (uint8_t b : img.bytes) sum += b;
    return sum;
  };
  EXPECT_LT(light(read(frames + "/frame_0000.png")), light(read(frames + "/frame_0016.png")));
}

TEST(BurstCommand, AFrameThatCannotBeWrittenStopsTheSequence) {
  TempDir dir;
  const std::string file = dir.file("taken");
  // A regular file sits where the frame folder should go, so the first frame write fails, the run
  // exits with 101, and the final "wrote" line is never logged.
  std::FILE* f = std::fopen(file.c_str(), "w");  // a file where the folder should be
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const process::Finished r = run_morvane({"--burstanim", file, "3", "10", "8", "8"});
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(has(r.err, "failed to write frame: ")) << r.err;
  EXPECT_FALSE(has(r.err, "wrote")) << r.err;
}

TEST(BurstCommand, AnimationOfNoneOrOneFrame) {
  TempDir dir;
  const std::string none = dir.file("none");
  // Zero frames still creates the folder and leaves it empty.
  const process::Finished r0 = run_morvane({"--burstanim", none, "0", "100", "16", "16"});
  ASSERT_EQ(r0.status, 0) << r0.err;
  EXPECT_TRUE(has(r0.err, "wrote 0 frames to " + none + "/\n")) << r0.err;
  EXPECT_TRUE(std::filesystem::is_directory(none));
  EXPECT_TRUE(std::filesystem::is_empty(none));

  const std::string one = dir.file("one");
  // A single frame is drawn at t = 4.00, the time of the last frame of the 17-frame film.
  const process::Finished r1 = run_morvane({"--burstanim", one, "1", "100", "16", "16"});
  ASSERT_EQ(r1.status, 0) << r1.err;
  EXPECT_EQ(lines_with(r1.err, "  frame "), (std::vector<std::string>{"info morvane::burst:   frame 0/1  t=4.00"}))
      << r1.err;
  EXPECT_TRUE(std::filesystem::exists(one + "/frame_0000.png"));
}

}  // namespace
}  // namespace morvane
