// The alpha key on hand-made sums, and the encoder's arguments and failures
// with stand-in programs on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "offscreen/alpha.h"
#include "offscreen/encode.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvane::offscreen {
namespace {

namespace fs = std::filesystem;

// One pixel's sums of a mean radiance (r, g, b) over n samples.
std::vector<float> px(float r, float g, float b, float n = 4.0f) { return {r * n, g * n, b * n, n}; }

TEST(AlphaKey, BackdropPixelsAreClearAndSubjectPixelsKeepTheirColour) {
  struct Case {
    const char* name;
    std::vector<float> black, white, backdrop;
    std::vector<uint8_t> graded;  // the black render's graded RGB
    std::vector<uint8_t> want;    // RGBA
  };
  const Case cases[] = {
      // The backdrop alone, wherever its shading or vignette left it: clear.
      {"bright backdrop", px(0, 0, 0), px(1, 1, 1), px(1, 1, 1), {0, 0, 0}, {0, 0, 0, 0}},
      {"vignetted corner", px(0, 0, 0), px(0.72f, 0.72f, 0.72f), px(0.72f, 0.72f, 0.72f), {3, 3, 3}, {0, 0, 0, 0}},
      // A subject that looks the same over both keys: opaque, its colour.
      {"opaque subject", px(0.3f, 0.2f, 0.1f), px(0.3f, 0.2f, 0.1f), px(0.8f, 0.8f, 0.8f), {90, 60, 30},
       {90, 60, 30, 255}},
      // Half the backdrop shows through: alpha 0.5, colour un-premultiplied.
      {"half see-through", px(0.25f, 0.25f, 0.25f), px(0.625f, 0.625f, 0.625f), px(1, 1, 1), {40, 100, 200},
       {80, 200, 255, 127}},
      // Brighter than the backdrop (a caustic): clamped to clear.
      {"brighter than the backdrop", px(0, 0, 0), px(2, 2, 2), px(1, 1, 1), {9, 9, 9}, {0, 0, 0, 0}},
      // No backdrop difference at all (nothing to key against): opaque.
      {"no backdrop", px(0.2f, 0.2f, 0.2f), px(0.2f, 0.2f, 0.2f), px(0.2f, 0.2f, 0.2f), {50, 50, 50},
       {50, 50, 50, 255}},
      {"no samples", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const image::Image graded{1, 1, 3, c.graded};
    const image::Image out = compose_alpha(graded, c.black, c.white, c.backdrop);
    EXPECT_EQ(out.channels, 4u);
    EXPECT_EQ(out.bytes, c.want);
  }
}

TEST(AlphaKey, KeyedRecordsShowAFlatBackdropOfTheKeyWithoutFloorOrGradeNoise) {
  scene::GemScene s;
  s.grade_black = 0.3f;
  s.grade_grain = 0.2f;
  s.grade_glow = 0.5f;
  s.grade_vignette = 0.4f;
  key_record(s, {1, 1, 1});
  EXPECT_EQ(s.back_lo, (scene::Vec3{1, 1, 1}));
  EXPECT_EQ(s.back_hi, (scene::Vec3{1, 1, 1}));
  EXPECT_EQ(s.bg_vertical, 1.0f);
  EXPECT_FALSE(s.floor_on);
  EXPECT_EQ(s.grade_black + s.grade_grain + s.grade_glow, 0.0f);
  EXPECT_EQ(s.grade_vignette, 0.4f) << "the look's vignette stays; the key absorbs it";
}

TEST(Encode, ArgumentsInOrderWithPercentSignsOfTheFolderEscaped) {
  EXPECT_EQ(encode_args(12, "renders/demo-frames", "renders/demo.mp4"),
            (std::vector<std::string>{"-y", "-framerate", "12", "-i", "renders/demo-frames/frame_%04d.png", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", "-crf", "18", "renders/demo.mp4"}));
  EXPECT_EQ(frame_pattern("renders/100%-frames"), "renders/100%%-frames/frame_%04d.png");
  EXPECT_EQ(frame_pattern("a%%b"), "a%%%%b/frame_%04d.png");
}

// A stand-in encoder: writes part of a video, then exits with `status`.
void stand_in(const fs::path& bin, int status) {
  fs::create_directories(bin);
  const fs::path prog = bin / "ffmpeg";
  std::ofstream(prog) << "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\necho 'encoder failed' >&2\nexit "
                      << status << "\n";
  ::chmod(prog.c_str(), 0755);
}

// The encoder writes a temporary file that replaces the video only when
// it succeeded: a missing or failing encoder leaves the earlier video as it
// was and no temporary behind; a link named as the video is replaced, not
// followed; a folder by that name is refused before the encoder runs.
TEST(Encode, TheEarlierVideoIsReplacedOnlyByAFinishedEncode) {
  testing::TempDir dir;
  const std::string frames = dir.file("reel-frames");
  stand_in(dir.path() / "failing", 3);
  stand_in(dir.path() / "working", 0);
  struct Case {
    const char* name;
    const char* bin;      // PATH
    const char* output;   // in dir; "link.mp4" is a link to victim.txt, "folder.mp4" a folder
    std::string said;     // "" for success, else the start of the message
    std::string video;    // what the output holds afterwards
  } cases[] = {
      {"no encoder", "empty-bin", "reel.mp4", "ffmpeg not run (", "an earlier run's video"},
      {"encoder fails", "failing", "reel.mp4", "ffmpeg exited 3; frames left in " + frames, "an earlier run's video"},
      {"encoder succeeds", "working", "reel.mp4", "", "partial\n"},
      {"link as the video", "working", "link.mp4", "", "partial\n"},
      {"folder as the video", "working", "folder.mp4", dir.file("folder.mp4") + " is a folder", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir.file("reel.mp4")) << "an earlier run's video";
    std::ofstream(dir.file("victim.txt")) << "precious";
    fs::remove(dir.file("link.mp4"));
    fs::create_symlink(dir.file("victim.txt"), dir.file("link.mp4"));
    fs::create_directories(dir.file("folder.mp4"));
    testing::ScopedEnv path({{"PATH", dir.file(c.bin)}});
    const auto said = encode_reel(12, frames, dir.file(c.output));
    if (c.said.empty()) {
      EXPECT_EQ(said, std::nullopt);
    } else {
      ASSERT_TRUE(said.has_value());
      EXPECT_EQ(said->rfind(c.said, 0), 0u) << *said;
      EXPECT_TRUE(said->ends_with("frames left in " + frames)) << *said;
    }
    if (!c.video.empty()) {
      std::ifstream in(dir.file(c.output));
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.video);
    }
    EXPECT_FALSE(fs::is_symlink(dir.file(c.output)) && c.said.empty()) << "the link was followed";
    std::ifstream victim(dir.file("victim.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "precious");
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace morvane::offscreen
