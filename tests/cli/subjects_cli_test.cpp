// The studio subjects as a user meets them: --tide, --tideloop,
// --markbuild, --canspin, --jellyloop and --jellybuild at tiny sizes on
// the real device, with their files, log lines and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads the whole file through stream iterators; a missing file yields an empty string.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fixture whose every run starts in its temp folder, so relative outputs such as a.png and the
// frame folders land inside it.
class SubjectsCli : public ::testing::Test {
 public:
  testing::TempDir dir_;

  process::Finished run(std::vector<std::string> args, process::Options options = {}) {
    options.cwd = dir_.path().string();
    return testing::run_morvane(std::move(args), options);
  }

  // Lists one folder's file names, sorted because directory order is unspecified; a folder that
  // does not exist makes the iterator throw.
  std::vector<std::string> frames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path() / folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SubjectsCli, TideStillRepeatsEveryWholeTurnOfTheLoop) {
  // The two times, 0.375 and 1.375, are one whole turn apart, so the PNGs must be byte-identical.
  const process::Finished a = run({"--tide", "a.png", "1", "48", "36", "0.375"});
  ASSERT_EQ(a.status, 0) << a.err;
  const process::Finished b = run({"--tide", "b.png", "1", "48", "36", "1.375"});
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string pa = bytes_of(dir_.path() / "a.png");
  EXPECT_FALSE(pa.empty());
  EXPECT_EQ(pa, bytes_of(dir_.path() / "b.png"));
  auto img = png::read_rgba8(dir_.path() / "a.png");
  ASSERT_TRUE(std::holds_alternative<image::Image>(img));
  EXPECT_EQ(std::get<image::Image>(img).width, 48u);
  // A path that cannot take the picture stops before any work.
  const process::Finished bad = run({"--tide", "x.jpg", "1", "8", "8"});
  // A .jpg output is refused with status 101 before any rendering, as with the gem still.
  EXPECT_EQ(bad.status, 101);
  EXPECT_TRUE(has(bad.err, "failed to write PNG")) << bad.err;
}

TEST_F(SubjectsCli, TideLoopWritesNumberedFramesWithItsLogLines) {
  // Arguments are folder, frame count, samples, width and height: 2 frames at 1 sample of 32x24
  // give frame_0000 and frame_0001.
  const process::Finished r = run({"--tideloop", "tl", "2", "1", "32", "24"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(frames("tl"), (std::vector<std::string>{"frame_0000.png", "frame_0001.png"}));
  EXPECT_TRUE(has(r.err, "tide GPU: ")) << r.err;
  EXPECT_TRUE(has(r.err, "frame 2/2 (")) << r.err;
  EXPECT_TRUE(has(r.err, "tide loop done: 2 frames in tl\n")) << r.err;
}

TEST_F(SubjectsCli, MarkBuildWarnsOnceForAnUnknownThemeAndRendersTheTyreTheme) {
  const process::Finished r = run({"--markbuild", "--mark-theme", "neon", "mk", "2", "1", "32", "32"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warning = "mark: unknown clip theme 'neon', falling back to the tyre endcard";
  ASSERT_TRUE(has(r.err, warning)) << r.err;
  // find and rfind landing on the same offset proves the warning is printed exactly once.
  EXPECT_EQ(r.err.find(warning), r.err.rfind(warning));
  EXPECT_EQ(frames("mk"), (std::vector<std::string>{"frame_0000.png", "frame_0001.png"}));
  EXPECT_TRUE(has(r.err, "mark build: 2 frames in mk\n")) << r.err;
  // The build also leaves a progress file under renders in the working folder.
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "renders" / "progress.json"));

  // A trailing option without a value is the tyre theme, without a warning.
  const process::Finished plain = run({"--markbuild", "m2", "1", "1", "16", "16", "--mark-theme"});
  // --mark-theme last with no value is not an error; a frame count of 1 gives a single frame.
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(has(plain.err, "unknown clip theme")) << plain.err;
  EXPECT_EQ(frames("m2"), (std::vector<std::string>{"frame_0000.png"}));
}

TEST_F(SubjectsCli, CanSpinWithTheBuiltInLabelOrALabelFile) {
  const process::Finished r = run({"--canspin", "can", "2", "1", "32", "24"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(frames("can"), (std::vector<std::string>{"frame_0000.png", "frame_0001.png"}));
  EXPECT_TRUE(has(r.err, "can spin: 2 frames in can\n")) << r.err;
  // The two frames of the spin must differ, so the can moves between them.
  EXPECT_NE(bytes_of(dir_.path() / "can" / "frame_0000.png"), bytes_of(dir_.path() / "can" / "frame_0001.png"));

  // A 2x1 image of six bytes, one red pixel and one black, is written and passed as the label
  // through the environment; the spin it makes must differ from the built-in label's.
  ASSERT_EQ(png::write(dir_.path() / "red.png", image::Image{2, 1, 3, {255, 0, 0, 255, 0, 0}}), std::nullopt);
  process::Options red;
  red.env = {{"MORVANE_CAN_LABEL", "red.png"}};
  const process::Finished custom = run({"--canspin", "red", "1", "1", "32", "24"}, red);
  ASSERT_EQ(custom.status, 0) << custom.err;
  EXPECT_NE(bytes_of(dir_.path() / "red" / "frame_0000.png"), bytes_of(dir_.path() / "can" / "frame_0000.png"));
}

TEST_F(SubjectsCli, AnUnreadableLabelStopsBeforeAnyWorkNamingThePath) {
  // The file starts like a PNG but is cut short, so it opens but cannot be decoded.
  std::ofstream(dir_.path() / "torn.png") << "\x89PNG torn";
  // Both a missing path and a torn file must stop the spin and the scene still alike: status 101,
  // the path named, no GPU line and no output written.
  for (const char* path : {"nowhere/label.png", "torn.png"}) {
    SCOPED_TRACE(path);
    process::Options env;
    env.env = {{"MORVANE_CAN_LABEL", path}};
    const process::Finished spin = run({"--canspin", "out", "1", "1", "16", "16"}, env);
    EXPECT_EQ(spin.status, 101);
    EXPECT_TRUE(has(spin.err, path)) << spin.err;
    EXPECT_FALSE(has(spin.err, "GPU")) << spin.err;
    EXPECT_FALSE(fs::exists(dir_.path() / "out"));
    // The can scene is made again on each pass, before its still is rendered with the bad label.
    ASSERT_EQ(run({"--scene-new", "can", "can.scene"}).status, 0);
    const process::Finished still = run({"--render-scene", "can.scene", "can.png", "1", "16", "16"}, env);
    EXPECT_EQ(still.status, 101);
    EXPECT_TRUE(has(still.err, path)) << still.err;
    EXPECT_FALSE(fs::exists(dir_.path() / "can.png"));
  }
}

TEST_F(SubjectsCli, JellyLoopAndBuildWriteTheirFrames) {
  const struct {
    const char* flag;
    const char* dir;
    const char* log;
  } cases[] = {{"--jellyloop", "jl", "jelly loop: 2 frames in jl\n"},
               {"--jellybuild", "jb", "jelly build: 2 frames in jb\n"}};
  // Both films take the same folder, frames, samples, width and height order, and each logs its
  // own frame count line.
  for (const auto& c : cases) {
    const process::Finished r = run({c.flag, c.dir, "2", "1", "32", "24"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frames(c.dir), (std::vector<std::string>{"frame_0000.png", "frame_0001.png"})) << c.flag;
    EXPECT_TRUE(has(r.err, c.log)) << r.err;
  }
}

TEST_F(SubjectsCli, AMarkStillWithoutASurfaceIsRefused) {
  ASSERT_EQ(run({"--scene-new", "mark", "m.scene"}).status, 0);
  // The appended line sets striation to a million; the render must then refuse with status 101 and
  // write no PNG.
  std::ofstream(dir_.path() / "m.scene", std::ios::app) << "params.striation=1000000\n";
  const process::Finished r = run({"--render-scene", "m.scene", "m.png", "1", "16", "16"});
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(has(r.err, "mark: the field has no surface")) << r.err;
  EXPECT_FALSE(fs::exists(dir_.path() / "m.png"));
}

}  // namespace
}  // namespace morvane
