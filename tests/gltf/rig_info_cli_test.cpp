// --rig-info as a user meets it: both report forms on the Blender-made rig,
// and the exit statuses of the failures.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gltf/glb_builder.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace morvane {
namespace {

// Absolute path from the source tree, so it still resolves while the process runs inside the
// temporary directory.
constexpr const char* kFixture = MORVANE_SOURCE_DIR "/tests/gltf/fixtures/rigged.glb";

// Each test gets its own temporary directory, which is the working directory of every run.
class RigInfoCli : public ::testing::Test {
 protected:
  testing::TempDir dir_;

  // Prepends the flag, so cases list only what follows --rig-info; relative names such as
  // missing.glb resolve in the temp dir.
  process::Finished run(std::vector<std::string> args) {
    args.insert(args.begin(), "--rig-info");
    process::Options options;
    options.cwd = dir_.path().string();
    return testing::run_morvane(args, options);
  }
};

// A missing argument exits 2, while file problems exit 1; in every case standard output stays
// empty and standard error holds exactly one line.
TEST_F(RigInfoCli, FailuresEndWithTheirStatusAndOneLine) {
  // static.glb is a valid GLB with no skin and no animation; text.glb fails the magic check before
  // any parsing.
  testing::one_triangle().write(dir_.path() / "static.glb");
  std::ofstream(dir_.path() / "text.glb") << "not a glb at all";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, 2, "--rig-info <file.glb> [json]: the file path is required\n"},
      {{"missing.glb", "json"}, 1, "--rig-info: missing.glb: No such file or directory\n"},
      {{"text.glb"}, 1, "--rig-info: not a GLB file (magic mismatch)\n"},
      {{"static.glb"}, 1, "--rig-info: static.glb: no skins and no animations, use --hero for static GLBs\n"},
  };
  for (const Case& c : cases) {
    const process::Finished f = run(c.args);
    EXPECT_EQ(f.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(f.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(f.out, "");
  }
}

// Only the lowercase word "json" selects JSON: "JSON" and "jsonx" still get the text report and
// status 0.
TEST_F(RigInfoCli, TextReportUnlessTheExactWordJson) {
  for (std::vector<std::string> args : {std::vector<std::string>{kFixture}, {kFixture, "JSON"}, {kFixture, "jsonx"}}) {
    const process::Finished f = run(args);
    EXPECT_EQ(f.status, 0);
    EXPECT_TRUE(f.out.starts_with("nodes:\n  Rig  t=[0.000, 0.000, 0.000]")) << f.out;
    EXPECT_NE(f.out.find("skins:\n  skin 0: 4 joints, ibm: file\n    root spine head arm\n"), std::string::npos);
    EXPECT_NE(f.out.find("\n  Wave: 1.00s, 12 channels\n    root.translation (25 keys)\n"), std::string::npos);
    // The log line goes to standard error, never into the report.
    EXPECT_NE(f.err.find("rig: 1 skinned prims, 0 rigid, 4 joints, clips: [Bounce, Nod, Wave]"), std::string::npos);
  }
}

// Re-serialising the parsed output with write_pretty and a newline must give the exact bytes
// printed.
TEST_F(RigInfoCli, JsonReportIsPrettySortedAndEndsWithANewline) {
  const process::Finished f = run({kFixture, "json"});
  ASSERT_EQ(f.status, 0) << f.err;
  auto parsed = json::parse(f.out);
  ASSERT_TRUE(std::holds_alternative<json::Value>(parsed)) << f.out;
  const json::Value& report = std::get<json::Value>(parsed);
  // Two-space indentation, keys in ascending order, one trailing newline.
  EXPECT_EQ(f.out, json::write_pretty(report) + "\n");
  // The three top-level keys come out in ascending order.
  ASSERT_EQ(report.members().size(), 3u);
  EXPECT_EQ(report.members()[0].key, "clips");
  EXPECT_EQ(report.members()[1].key, "nodes");
  EXPECT_EQ(report.members()[2].key, "skins");
  // The JSON node list follows file order, not the text report's tree order: the second entry is
  // arm, and its parent is node 2.
  const json::Value& arm = report.find("nodes")->items()[1];
  EXPECT_EQ(arm.find("name")->str(), "arm");
  EXPECT_EQ(arm.find("parent")->number().u, 2u);
  // f32 values widened to f64: 0.15f is 0.15000000596046448.
  EXPECT_EQ(json::write_compact(*arm.find("t")), "[0.15000000596046448,0.5999999642372131,0.0]");
  EXPECT_EQ(json::write_compact(*report.find("skins")), R"([{"ibm":true,"joints":["root","spine","head","arm"]}])");
  const json::Value& wave = report.find("clips")->items()[2];
  EXPECT_EQ(wave.find("name")->str(), "Wave");
  EXPECT_EQ(wave.find("duration")->number().d, 1.0);
  // Channels run bone by bone in the order translation, rotation, scale, so index 10 is the fourth
  // bone (arm, 9 to 11) at its second path, rotation.
  EXPECT_EQ(json::write_compact(wave.find("channels")->items()[10]), R"({"keys":25,"node":"arm","path":"rotation"})");
}

}  // namespace
}  // namespace morvane
