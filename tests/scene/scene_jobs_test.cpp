// --scene-new and --render-scene as a user meets them: the built binary, the
// files it writes, its messages and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/preset.h"
#include "scene_support.h"
#include "support/run_morvane.h"

namespace morvane::scene {
namespace {

using morvane::testing::run_morvane;

// Reads a written file line by line in binary mode, so the bytes come through untranslated; a file
// that cannot be opened gives an empty list.
std::vector<std::string> file_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Returns the text before the first '='; a line without one, such as the header, is its own key.
std::string key_of(const std::string& line) { return line.substr(0, line.find('=')); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SceneNewCommand, EveryRecipeWritesItsRecordInWalkOrderAndReadsBackBitForBit) {
  test::TempDir dir;
  // The walk's key order, as the library writes it.
  std::vector<std::string> want_keys;
  // The expected key order comes from the library's own writer, so the binary must write the same
  // 251 lines in the same order as preset_text.
  for (const std::string& l : lines_of(preset_text(Recipe::gem, GemScene{}, 8, 0))) want_keys.push_back(key_of(l));

  for (Recipe r : kRecipes) {
    const std::string name(recipe_name(r));
    SCOPED_TRACE(name);
    const std::string path = dir.file("scenes/" + name + ".scene");
    // Runs the built binary with these arguments and collects its status and stderr.
    process::Finished run = run_morvane({"--scene-new", name, path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "wrote " + path)) << run.err;

    const std::vector<std::string> lines = file_lines(path);
    ASSERT_EQ(lines.size(), 251u);
    EXPECT_EQ(lines[1], "recipe=" + name);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(key_of(lines[i]), want_keys[i]) << i;

    LoadResult back = load_preset(path);
    ASSERT_TRUE(std::holds_alternative<LoadedScene>(back)) << std::get<std::string>(back);
    // The record that comes back is the recipe with final samples, chip_t 0 and cube_mat 8.
    const LoadedScene want{r, with_final_samples(recipe_scene(r)), 0.0f, 8};
    EXPECT_EQ(test::differing(std::get<LoadedScene>(back), want), std::vector<std::string>{});
    EXPECT_EQ(std::get<LoadedScene>(back).scene.render.samples, 4000u);
  }
}

TEST(SceneNewCommand, DefaultsToPetrolInScenesOutAndRejectsUnknownRecipes) {
  test::TempDir dir;
  // With no recipe or path, and the working folder set to the temporary one, the binary writes
  // petrol to scenes/out.scene under it.
  process::Finished run = run_morvane({"--scene-new"}, {.env = {}, .cwd = dir.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = file_lines(dir.file("scenes/out.scene"));
  ASSERT_EQ(lines.size(), 251u);
  EXPECT_EQ(lines[1], "recipe=petrol");

  // A case mismatch exits with status 101 and leaves no file behind.
  run = run_morvane({"--scene-new", "Gem", dir.file("gem.scene")});
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(contains(run.err, "unknown recipe")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("gem.scene")));

  // A folder where the file should go.
  run = run_morvane({"--scene-new", "gem", dir.path().string()});
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(contains(run.err, "write preset: ")) << run.err;
}

class RenderSceneCommand : public ::testing::Test {
 protected:
  // Each test starts from a tire scene file written with a fixed render budget of 640x480 at 900
  // samples.
  void SetUp() override { ASSERT_EQ(save_preset(Recipe::tire, tire_record(), 8, scene_path, 0.0f), std::nullopt); }
  static GemScene tire_record() {
    GemScene s = recipe_scene(Recipe::tire);
    s.render = {640, 480, 900, 0.0f};
    return s;
  }
  test::TempDir dir;
  // dir is declared first, so it exists before scene_path is built from it.
  const std::string scene_path = dir.file("work.scene");
};

TEST_F(RenderSceneCommand, LoadsAppliesNumbersAndStopsBeforeRendering) {
  struct Case {
    std::vector<std::string> extra;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string want_budget;  // as logged: "{spp} spp at {w}x{h}"
  };
  // The folder renders/a does not exist yet; the job must create it before stopping.
  const std::string out = dir.file("renders/a/out.png");
  // Trailing arguments are samples, width and height. A width alone is ignored, and '+64' is
  // taken. With '-64' and 'x', none of the three applies. --draft gives 64 spp at 320x240, and
  // MORVANE_DRAFT=1 turns 2000 spp at 40x30 into 64 spp at 20x16.
  const std::vector<Case> cases = {
      {{}, {}, "900 spp at 640x480"},
      {{"500"}, {}, "500 spp at 640x480"},
      {{"500", "1920"}, {}, "500 spp at 640x480"},  // a width without a height
      {{"+64", "100", "50"}, {}, "64 spp at 100x50"},
      {{"-64", "100", "x"}, {}, "900 spp at 640x480"},
      {{"--draft"}, {}, "64 spp at 320x240"},
      {{"2000", "40", "30"}, {{"MORVANE_DRAFT", "1"}}, "64 spp at 20x16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.extra));
    std::vector<std::string> args = {"--render-scene", scene_path, out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The job stops where the GPU would open: everything before it has run.
    auto env = c.env;
    // A library path that does not exist makes the job fail with status 101 where the GPU would
    // open, after the budget is logged and the output folder is made.
    env.emplace_back("MORVANE_WEBGPU_LIB", "/nonexistent/libwebgpu.so");
    process::Finished run = run_morvane(args, {.env = env, .cwd = ""});
    EXPECT_EQ(run.status, 101) << run.err;
    EXPECT_TRUE(contains(run.err, "recipe tire, " + c.want_budget)) << run.err;
    EXPECT_TRUE(contains(run.err, "WebGPU library not found")) << run.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("renders/a")));
  }
}

TEST_F(RenderSceneCommand, DraftClampIsLogged) {
  // No library override here, so the draft render runs and must exit 0 with its clamp in the log.
  process::Finished run = run_morvane({"--render-scene", scene_path, dir.file("o.png"), "--draft"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(contains(run.err, "DRAFT: 64 spp at 320x240")) << run.err;
}

TEST_F(RenderSceneCommand, LoadFailuresAreFatalAndNameTheFile) {
  // Each load failure exits with status 101, and the message is 'load preset: ' followed by the
  // loader's own path-prefixed text.
  process::Finished run = run_morvane({"--render-scene"});
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(contains(run.err, "usage: --render-scene <file.scene> <out.png>")) << run.err;

  const std::string missing = dir.file("missing.scene");
  run = run_morvane({"--render-scene", missing, dir.file("o.png")});
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(contains(run.err, "load preset: " + missing + ": No such file or directory")) << run.err;

  const std::string bad = dir.file("bad.scene");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // run.
  std::ofstream(bad) << "recipe=gem\nglass=crown\n";
  run = run_morvane({"--render-scene", bad, dir.file("o.png")});
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(contains(run.err, "load preset: " + bad + ": unknown glass 'crown'")) << run.err;
  EXPECT_FALSE(contains(run.err, "not available")) << run.err;
}

// --scene-knobs: the knobs as JSON, and edits that are all checked before
// the file is replaced.
TEST(SceneKnobsCommand, PrintsTheKnobsAndAppliesOnlyWholeValidEdits) {
  test::TempDir dir;
  const std::string path = dir.file("a.scene");
  // Writes a fresh tire file with final samples and keeps its lines, to show later that refused
  // edits leave it untouched.
  ASSERT_EQ(run_morvane({"--scene-new", "tire", path}).status, 0);
  const std::vector<std::string> before = file_lines(path);

  // With no edits, the knobs are printed as JSON on stdout, with quoted names, quoted strings, and
  // bare booleans and numbers.
  process::Finished get = run_morvane({"--scene-knobs", path});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(contains(get.out, "\"recipe\": \"tire\",")) << get.out;
  EXPECT_TRUE(contains(get.out, "\"floor_on\": false,")) << get.out;
  EXPECT_TRUE(contains(get.out, "\"render.samples\": 4000,")) << get.out;

  struct Bad {
    std::vector<std::string> edits;
    std::string message;
  };
  // The first row pairs a valid yaw with a bad width, and the whole set is refused, so even the
  // yaw line must stay as it was. An argument without '=' is refused by the command itself.
  const Bad bad[] = {
      {{"camera.yaw=0.5", "render.width=wide"}, "bad value 'wide' for 'render.width'"},
      {{"floor_on=1"}, "bad value '1' for 'floor_on' (true or false)"},
      {{"camera.yawn=1"}, "unknown knob 'camera.yawn'"},
      {{"camera.yaw"}, "--scene-knobs: 'camera.yaw' is not key=value"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args = {"--scene-knobs", path};
    args.insert(args.end(), b.edits.begin(), b.edits.end());
    process::Finished run = run_morvane(args);
    EXPECT_EQ(run.status, 101) << b.message;
    EXPECT_TRUE(contains(run.err, b.message)) << run.err;
    EXPECT_EQ(file_lines(path), before) << b.message;
  }

  // 0.50 is saved as 0.5, and --draft among the edits is not taken as an edit.
  process::Finished set = run_morvane({"--scene-knobs", path, "camera.yaw=0.50", "glass=N-SF11", "--draft"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_TRUE(contains(set.out, "\"key\": \"camera.yaw\"")) << set.out;
  EXPECT_TRUE(contains(set.out, "\"after\": \"0.5\"")) << set.out;
  const std::vector<std::string> after = file_lines(path);
  // The same line count and exactly two changed lines, listed in file order (glass sits above
  // camera.yaw), show that both values were replaced in place.
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(after[i]);
  EXPECT_EQ(changed, (std::vector<std::string>{"glass=N-SF11", "camera.yaw=0.5"}));
}

}  // namespace
}  // namespace morvane::scene
