// The fixed films as a user runs them: the gem turntable and the rig loop,
// their frame names, log lines, progress file and reruns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::run_morvane;

// An absolute path to the fixture, so it still resolves when each run's working folder is a
// temporary folder.
const std::string kRig = std::string(MORVANE_SOURCE_DIR) + "/tests/gltf/fixtures/rigged.glb";

std::vector<std::string> names_in(const fs::path& folder) {
  // The set sorts the names, so the comparison does not depend on the order the directory listing
  // returns.
  std::set<std::string> sorted;
  for (const auto& e : fs::directory_iterator(folder)) sorted.insert(e.path().filename().string());
  return {sorted.begin(), sorted.end()};
}

std::vector<std::string> frame_names(uint32_t n) {
  std::vector<std::string> out;
  // Only the names for frames 0 to 9 come out as four digits, and these tests ask for at most 3
  // frames.
  for (uint32_t i = 0; i < n; ++i) out.push_back("frame_000" + std::to_string(i) + ".png");
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

image::Image read(const fs::path& p) {
  auto r = png::read_rgba8(p);
  // A decode error is reported as a test failure. std::get then throws bad_variant_access, which
  // ends the test.
  if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
  return std::get<image::Image>(r);
}

bool has_line(const std::string& err, const std::string& tail) {
  std::istringstream in(err);
  // Matching on the line's ending ignores whatever prefix the log adds before the message.
  for (std::string line; std::getline(in, line);)
    if (line.ends_with(tail)) return true;
  return false;
}

TEST(Turntable, FramesLinesAndARerunThatLeavesNoStaleFrame) {
  testing::TempDir dir;
  process::Options here;
  here.cwd = dir.path().string();
  // As the checks below show, "turn" is the output folder, 3 is the frame count and 18 x 14 is the
  // picture size.
  process::Finished r = run_morvane({"--spin", "turn", "3", "1", "18", "14", "5"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(dir.path() / "turn"), frame_names(3));
  for (const char* line : {"turntable GPU: ", "frame 1/3 (", "frame 3/3 (0s left)", "turntable done: 3 frames in turn"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "renders" / "progress.json")) << "the turntable keeps no progress file";
  const image::Image first = read(dir.path() / "turn" / "frame_0000.png");
  EXPECT_EQ(first.width, 18u);
  EXPECT_EQ(first.height, 14u);
  EXPECT_NE(slurp(dir.path() / "turn" / "frame_0000.png"), slurp(dir.path() / "turn" / "frame_0001.png"))
      << "the stone turns";

  // A shorter rerun (draft mode on, which the turntable does not consult):
  // the frames of the longer run are gone, the new ones at the asked size.
  here.env = {{"MORVANE_DRAFT", std::string("1")}};
  process::Finished again = run_morvane({"--spin", "turn", "2", "1", "18", "14", "5"}, here);
  ASSERT_EQ(again.status, 0) << again.err;
  // The message counts all 3 frames of the earlier run, not only the one past the new end.
  EXPECT_TRUE(has_line(again.err, "removed 3 stale frames from turn")) << again.err;
  EXPECT_EQ(names_in(dir.path() / "turn"), frame_names(2));
  EXPECT_EQ(read(dir.path() / "turn" / "frame_0001.png").width, 18u);
}

TEST(RigLoop, FramesProgressAndTheDraftSizeRoundedToEven) {
  testing::TempDir dir;
  process::Options here;
  here.cwd = dir.path().string();
  here.env = {{"MORVANE_DRAFT", std::string("1")}};
  // Draft halves 38 x 70 to 19 x 35; frames are 18 x 34.
  process::Finished r = run_morvane({"--rigloop", kRig, "loop", "Wave", "3", "2", "38", "70"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(dir.path() / "loop"), frame_names(3));
  for (const char* line : {"DRAFT: 2 spp at 19x35", "rig GPU: ", "rig-loop: frame 1/3 (", "rig-loop: frame 3/3 (0s left)",
                           "rig loop: 3 frames in loop"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  const image::Image img = read(dir.path() / "loop" / "frame_0002.png");
  EXPECT_EQ(img.width, 18u);
  EXPECT_EQ(img.height, 34u);
  // rfind at position 0 tests for a prefix. elapsed_s varies from run to run, so only the text
  // before it is compared.
  EXPECT_EQ(slurp(dir.path() / "renders" / "progress.json")
                .rfind(R"({"job":"rig-loop","unit":"frame","done":3,"total":3,"pct":100.0,"eta_s":0,"elapsed_s":)", 0),
            0u);
  EXPECT_NE(slurp(dir.path() / "loop" / "frame_0000.png"), slurp(dir.path() / "loop" / "frame_0001.png"))
      << "the clip moves the rig";
}

TEST(RigLoop, AMotionFileIsTheClip) {
  testing::TempDir dir;
  process::Options here;
  here.cwd = dir.path().string();
  std::ofstream(dir.file("raise.anim")) << R"({"tracks":{"arm":[{"t":0,"rotate":[0,0,30]},{"t":1,"rotate":[0,0,-90]}]}})";
  // With the motion, the frame count follows the output folder.
  process::Finished r = run_morvane({"--rigloop", kRig, "loop", "--motion", "raise.anim", "2", "2", "48", "36"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(dir.path() / "loop"), frame_names(2));
  EXPECT_NE(slurp(dir.path() / "loop" / "frame_0000.png"), slurp(dir.path() / "loop" / "frame_0001.png"))
      << "the motion moves the arm";
  // Not the file's first clip: its first frame differs from the motion's.
  process::Finished plain = run_morvane({"--rigloop", kRig, "plain", "0", "1", "2", "48", "36"}, here);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(slurp(dir.path() / "loop" / "frame_0000.png"), slurp(dir.path() / "plain" / "frame_0000.png"));
}

TEST(RigLoop, RefusalsAndLoadErrors) {
  testing::TempDir dir;
  process::Options here;
  here.cwd = dir.path().string();
  std::ofstream(dir.file("bad.glb")) << "not a glb";
  std::ofstream(dir.file("bad.anim")) << R"({"name":"nothing"})";
  struct Case { std::vector<std::string> args; int status; std::string err_start; };
  const Case cases[] = {
      {{"--rigloop", "missing.glb", "out"}, 101, "--rigloop: "},
      {{"--rigloop", "bad.glb", "out"}, 101, "--rigloop: "},
      {{"--rigloop", kRig, "out", "--motion", "walk.anim"}, 101, "--rigloop: --motion walk.anim: No such file or directory\n"},
      {{"--rigloop", kRig, "out", "--motion", "bad.anim"}, 101,
       "--rigloop: --motion bad.anim: .anim: no tracks and no ik chains\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    process::Finished r = run_morvane(c.args, here);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Putting "\n" in front of the output lets a message on the very first line match as a line
    // start too.
    EXPECT_NE(("\n" + r.err).find("\n" + c.err_start), std::string::npos) << r.err;
    // Every refusal happens before the output folder is created.
    EXPECT_FALSE(fs::exists(dir.path() / "out")) << "nothing written";
  }
}

}  // namespace
}  // namespace morvane
