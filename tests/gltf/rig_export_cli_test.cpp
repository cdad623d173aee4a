// --rig-export as a user meets it: a motion file compiled against the
// Blender-made rig, appended to a copy of it, read back with --rig-info
// and checked by the reference glTF validator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gltf/glb_support.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace morvane {
namespace {

constexpr const char* kFixture = MORVANE_SOURCE_DIR "/tests/gltf/fixtures/rigged.glb";
// The fixture's node names, in file order, as the unknown-bone message
// lists them.
constexpr const char* kNodes = "head, arm, spine, root, Body, Rig";

// The validator's report split into per-file error counts and warning
// lines (code and pointer).
struct Validation {
  // Raw stdout followed by stderr, kept only as context for failure messages.
  std::string report;
  // Taken from each line that does not start with two spaces and contains ": ". The text between
  // ": " and the next comma is kept, so "x.glb: 0 error(s), 1 warning(s)" gives "0 error(s)".
  std::vector<std::string> error_counts;  // "0 error(s)" per file
  // A set, so a warning repeated within one run counts once, and expect_valid needs only
  // membership tests.
  std::set<std::string> warnings;
};

// Runs the validator script under node with the source directory and then the files, and parses
// only stdout; stderr goes into report alone. If node is not on PATH, skipped is set and an empty
// Validation comes back. If the process does not finish, a non-fatal failure is recorded and the
// result is also empty. An empty error_counts then fails the per-file check in expect_valid.
Validation validate(const std::vector<std::string>& files, bool& skipped) {
  Validation v;
  const auto node = process::find_on_path("node");
  skipped = !node;
  if (skipped) return v;
  std::vector<std::string> argv = {*node, MORVANE_SOURCE_DIR "/tests/gltf/validate.mjs", MORVANE_SOURCE_DIR};
  argv.insert(argv.end(), files.begin(), files.end());
  process::RunResult r = process::run(argv);
  if (!r.finished) {
    ADD_FAILURE() << r.error;
    return v;
  }
  v.report = r.finished->out + r.finished->err;
  std::istringstream lines(r.finished->out);
  for (std::string line; std::getline(lines, line);) {
    // The colon search starts at 10, the length of "  warning ", so the kept key runs from the
    // prefix to the first colon after it. A line with no such colon is kept whole, because substr
    // with npos takes the rest.
    if (line.starts_with("  warning ")) v.warnings.insert(line.substr(0, line.find(':', 10)));
    else if (auto at = line.find(": "); at != std::string::npos && !line.starts_with("  "))
      v.error_counts.push_back(line.substr(at + 2, line.find(',', at) - at - 2));
  }
  return v;
}

// Every morvane run uses this fixture's temporary directory as its working directory. Relative
// paths such as "out.glb" or "rig.glb" therefore resolve there, and existence checks go through
// dir_.path().
class RigExportCli : public ::testing::Test {
 protected:
  testing::TempDir dir_;

  // Takes the arguments by value and sets the working directory to the temporary directory before
  // starting the command.
  process::Finished run(std::vector<std::string> args) {
    process::Options options;
    options.cwd = dir_.path().string();
    return testing::run_morvane(args, options);
  }

  std::string motion(const std::string& name, const std::string& text) {
    // The ofstream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before its path is returned. Reusing a name overwrites the earlier text.
    std::ofstream(dir_.file(name)) << text;
    return dir_.file(name);
  }

  // Exports the motion and returns the new clip of the --rig-info JSON
  // report of the result.
  json::Value export_and_report(const std::string& text, process::Finished* run_out = nullptr) {
    // The output is removed first so that a leftover out.glb cannot pass for a fresh export.
    // Removing a file that does not exist simply returns false.
    const std::string out = dir_.file("out.glb");
    std::filesystem::remove(out);
    // The motion always goes to m.anim, replacing any earlier one.
    const process::Finished f = run({"--rig-export", kFixture, out, "--motion", motion("m.anim", text)});
    // Callers that check warnings or the summary line on stderr get the export's result through
    // this pointer.
    if (run_out) *run_out = f;
    EXPECT_EQ(f.status, 0) << f.err;
    // The "json" argument makes --rig-info print a report that is parsed from stdout.
    const process::Finished info = run({"--rig-info", out, "json"});
    EXPECT_EQ(info.status, 0) << info.err;
    auto parsed = json::parse(info.out);
    // The parse result is a variant, and anything other than a Value means the report was not
    // JSON. The output is logged and a default Value is returned.
    if (!std::holds_alternative<json::Value>(parsed)) {
      ADD_FAILURE() << info.out;
      return {};
    }
    const json::Value report = std::get<json::Value>(parsed);
    // The fixture has three clips, so a successful append gives four.
    EXPECT_EQ(report.find("clips")->items().size(), 4u);  // Bounce, Nod, Wave and the new one
    // The export appends, so the new clip is the last item.
    return report.find("clips")->items().back();
  }

  // Every written file passes with no errors and no warnings the fixture
  // does not have itself.
  void expect_valid(const std::vector<std::string>& files) {
    bool skipped = false;
    // The fixture is validated first, both to find out whether node exists and to collect the
    // warnings the untouched file already has.
    const Validation fixture = validate({kFixture}, skipped);
    // GTEST_SKIP returns from this helper and marks the test skipped, so each test calls
    // expect_valid as its last step.
    if (skipped) GTEST_SKIP() << "node is not installed: the glTF validator cannot run";
    const Validation written = validate(files, skipped);
    // Expects exactly one "0 error(s)" per file, in order. A validator that failed to run leaves
    // the vector empty, which fails here.
    EXPECT_EQ(written.error_counts, std::vector<std::string>(files.size(), "0 error(s)")) << written.report;
    // A warning in a written file is allowed only if the fixture produces the same code and
    // pointer.
    for (const std::string& w : written.warnings) EXPECT_TRUE(fixture.warnings.contains(w)) << written.report;
  }
};

// Builds "node.path:keys " for each channel, in report order and with a trailing space. The
// expected strings in the tests end with that space.
std::string channels_text(const json::Value& clip) {
  std::string out;
  for (const json::Value& ch : clip.find("channels")->items())
    out += fmt::format("{}.{}:{} ", ch.find("node")->str(), ch.find("path")->str(), ch.find("keys")->number().u);
  return out;
}

TEST_F(RigExportCli, FkTracksWithAndWithoutEases) {
  process::Finished f;
  const json::Value clip = export_and_report(R"({"name":"wave2","tracks":{
      "arm":[{"t":0,"rotate":[0,0,0]},{"t":0.5,"rotate":[0,0,80],"ease":"in_out"},{"t":1,"rotate":[0,0,0]}],
      "head":[{"t":0,"translate":[0,0.7,0],"scale":[1,1,1]},{"t":1,"translate":[0,0.8,0],"scale":[1.2,1,1]}]}})",
                                             &f);
  EXPECT_EQ(clip.find("name")->str(), "wave2");
  EXPECT_EQ(clip.find("duration")->number().d, 1.0);
  // 1 + 29 sub-keys + 1, then a linear segment: 32 keys on the arm.
  EXPECT_EQ(channels_text(clip), "arm.rotation:32 head.translation:2 head.scale:2 ");
  // Both head tracks end away from their start; the arm loops.
  EXPECT_EQ(f.err.find("\"arm\" first/last"), std::string::npos) << f.err;
  // The seam warning for "head" must appear twice, once for its translate track and once for its
  // scale track. The second search starts just past the first match.
  const std::string seam = ".anim: \"head\" first/last keys differ, loop seam will pop\n";
  const auto first = f.err.find(seam);
  ASSERT_NE(first, std::string::npos) << f.err;
  EXPECT_NE(f.err.find(seam, first + 1), std::string::npos) << f.err;
  // The summary line gives the clip name, the channel count, the duration to two decimals and the
  // output path.
  EXPECT_NE(f.err.find("rig-export: clip \"wave2\" (3 channels, 1.00s) -> " + dir_.file("out.glb")), std::string::npos)
      << f.err;
  expect_valid({dir_.file("out.glb")});
}

TEST_F(RigExportCli, IkReachReplacesTheChainsFkRotations) {
  process::Finished f;
  const json::Value clip = export_and_report(R"({"name":"reach","duration":2,
      "tracks":{"spine":[{"t":0,"rotate":[0,0,0],"translate":[0,0.3,0]},{"t":2,"rotate":[0,0,0],"translate":[0,0.3,0]}],
                "root":[{"t":0,"rotate":[0,0,0]},{"t":2,"rotate":[0,0,0]}]},
      "limits":{"spine":{"rotate":{"z":[-10,10]}}},
      "ik":[{"chain":["spine","arm"],"effector_offset":[0,0.4,0],
             "target":[{"t":0,"pos":[0.4,0.8,0.2]},{"t":1,"pos":[0.1,1.2,0.3],"ease":"out"},{"t":2,"pos":[0.4,0.8,0.2]}]}]})",
                                             &f);
  // FK: root rotation and the spine's translation stay; the spine's FK
  // rotation gives way to the IK channel; 121 frames over 2 s.
  EXPECT_EQ(channels_text(clip), "root.rotation:2 spine.translation:2 spine.rotation:121 arm.rotation:121 ");
  // The FK keys, and the IK target's first and last positions, are equal, so no seam warning is
  // expected.
  EXPECT_EQ(f.err.find("loop seam"), std::string::npos) << f.err;
  expect_valid({dir_.file("out.glb")});
}

TEST_F(RigExportCli, LimitViolationsWarnAndKeepTheKey) {
  process::Finished f;
  const json::Value clip = export_and_report(R"({"limits":{"head":{"rotate":{"x":[-175,0]}}},
      "tracks":{"head":[{"t":0,"rotate":[0,0,0]},{"t":0.5,"rotate":[30,0,0]},{"t":1,"rotate":[0,0,0]}]}})",
                                             &f);
  // The key at t=0.5 breaks the x limit but is kept, so all three keys are exported.
  EXPECT_EQ(channels_text(clip), "head.rotation:3 ");
  // The warning gives the key time, the axis, the value and the bounds, each to one decimal and in
  // degrees.
  EXPECT_NE(f.err.find(".anim: \"head\" key t=0.5 violates limit x: 30.0° outside [-175.0, 0.0]\n"), std::string::npos)
      << f.err;
}

TEST_F(RigExportCli, IkClipsOfAwkwardDurationsAreValidGltf) {
  std::vector<std::string> written;
  // The durations are spliced into the JSON as written, so short and non-round values such as
  // 0.001 and 0.0166 reach the compiler unchanged.
  for (const char* d : {"0.05", "0.001", "0.1", "1.7", "0.0166", "0.35"}) {
    const std::string out = dir_.file(fmt::format("ik-{}.glb", d));
    // Doubled braces are fmt escapes for literal JSON braces. d.anim is rewritten on each pass,
    // which is fine because each run finishes before the next write.
    const std::string anim = motion("d.anim", fmt::format(R"({{"duration":{},"ik":[{{"chain":["root","spine","head"],
        "effector_offset":[0,0.2,0],"target":[{{"t":0,"pos":[0.3,0.9,0.1]}}],"pole":"arm"}}]}})",
                                                          d));
    const process::Finished f = run({"--rig-export", kFixture, out, "--motion", anim});
    // ASSERT stops at the first duration that fails, and the failure message names that duration.
    ASSERT_EQ(f.status, 0) << d << f.err;
    written.push_back(out);
  }
  // All outputs are checked in one validator run, which expects one "0 error(s)" per file.
  expect_valid(written);
}

TEST_F(RigExportCli, FpsAfterTheMotionIsLoggedAndChangesNothing) {
  const std::string anim = motion("m.anim", R"({"tracks":{"arm":[{"t":0,"rotate":[0,0,0]}]}})");
  // The three runs differ only in the trailing argument: none, the number 30, or a word.
  const process::Finished plain = run({"--rig-export", kFixture, "a.glb", "--motion", anim});
  const process::Finished fps = run({"--rig-export", kFixture, "b.glb", "--motion", anim, "30"});
  const process::Finished word = run({"--rig-export", kFixture, "c.glb", "--motion", anim, "fast"});
  for (const auto* f : {&plain, &fps, &word}) EXPECT_EQ(f->status, 0) << f->err;
  const std::string line = "rig-export: fps 30 ignored (channels baked LINEAR at compile time)";
  EXPECT_NE(fps.err.find(line), std::string::npos) << fps.err;
  // A word in the fps position is neither logged nor rejected; that run exits 0 like the others.
  EXPECT_EQ(word.err.find("fps"), std::string::npos) << word.err;
  // The outputs are byte-identical, so the fps number has no effect on what is written.
  EXPECT_EQ(testing::file_bytes(dir_.path() / "a.glb"), testing::file_bytes(dir_.path() / "b.glb"));
  EXPECT_EQ(testing::file_bytes(dir_.path() / "a.glb"), testing::file_bytes(dir_.path() / "c.glb"));
}

TEST_F(RigExportCli, ExportingOntoTheInputKeepsEveryClip) {
  // The fixture is copied so that the source tree's file is never overwritten. Input and output
  // below are then the same relative path.
  std::filesystem::copy_file(kFixture, dir_.path() / "rig.glb");
  const std::string anim = motion("m.anim", R"({"name":"extra","tracks":{"arm":[{"t":0,"rotate":[0,0,0]}]}})");
  const process::Finished f = run({"--rig-export", "rig.glb", "rig.glb", "--motion", anim});
  ASSERT_EQ(f.status, 0) << f.err;
  const process::Finished info = run({"--rig-info", "rig.glb"});
  // Without "json", --rig-info prints a summary that includes the clip list on stderr.
  EXPECT_NE(info.err.find("clips: [Bounce, Nod, Wave, extra]"), std::string::npos) << info.err;
}

// Each message a user can earn, through the command: the motion path, then
// the compiler's text; nothing is written.
TEST_F(RigExportCli, MotionErrorsAreFatalAndWriteNothing) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A valid first IK entry followed by an opened second object. Each case completes that object,
  // so every IK error is reported for ik[1].
  const std::string ik = R"({"ik":[{"chain":["spine","head"],"target":"arm"},{)";
  const std::vector<Case> cases = {
      {R"({"tracks":)", ".anim: EOF while parsing a value at line 1 column 11"},
      {R"({"name":"only"})", ".anim: no tracks and no ik chains"},
      {R"({"space":"local","tracks":{}})", ".anim: space \"local\" unsupported (only \"armature\")"},
      {R"({"tracks":{"knee":[]}})", fmt::format(".anim: tracks: unknown bone \"knee\" (valid: {})", kNodes)},
      {R"({"tracks":{"arm":{}}})", ".anim: track \"arm\" must be an array of keys"},
      {R"({"tracks":{"arm":[]}})", ".anim: track \"arm\" has no keys"},
      {R"({"tracks":{"arm":[{"rotate":[0,0,0]}]}})", ".anim: \"arm\" key missing \"t\""},
      {R"({"tracks":{"arm":[{"t":-0.5,"rotate":[0,0,0]}]}})", ".anim: \"arm\" key t=-0.5 < 0"},
      {R"({"tracks":{"arm":[{"t":0,"rotate":[0,0,0]},{"t":0,"rotate":[0,0,0]}]}})",
       ".anim: \"arm\" keys must be sorted by increasing t"},
      {R"({"tracks":{"arm":[{"t":0,"rotate":[0,0,0],"ease":"In"}]}})",
       "unknown ease \"In\" (valid: linear, in, out, in_out, out_back)"},
      {R"({"tracks":{"arm":[{"t":0,"rotate":5}]}})", ".anim: \"arm\" \"rotate\" must be an array"},
      {R"({"tracks":{"arm":[{"t":0,"translate":[0,1]}]}})", ".anim: \"arm\" \"translate\" needs 3 numbers, got 2"},
      {R"({"tracks":{"arm":[{"t":2}]}})", ".anim: \"arm\" key at t=2 has no rotate/translate/scale"},
      {R"({"tracks":{"arm":[{"t":4000,"rotate":[0,0,0]}]}})",
       ".anim: \"arm\" key t=4000 is past the one-hour limit (3600 s)"},
      {R"({"duration":86400,"tracks":{"arm":[{"t":0,"rotate":[0,0,0]}]}})",
       ".anim: duration 86400 is longer than one hour (3600 s)"},
      {R"({"limits":{"elbow":{}}})", fmt::format(".anim: limits: unknown bone \"elbow\" (valid: {})", kNodes)},
      {R"({"limits":{"arm":{"twist":1}}})", ".anim: limits \"arm\": only \"rotate\" limits are supported"},
      {R"({"limits":{"arm":{"rotate":{"q":[0,1]}}}})", ".anim: limits \"arm\": unknown axis \"q\""},
      {R"({"limits":{"arm":{"rotate":{"x":[0,1,2]}}}})", ".anim: limits \"arm\" x: need [min, max]"},
      {R"({"limits":{"arm":{"rotate":{"z":[45,-45]}}}})", ".anim: limits \"arm\" z: min 45 is above max -45"},
      {ik + R"("target":"arm"}]})", R"(.anim: ik[1] needs "chain" [root..tip])"},
      {ik + R"("chain":["spine",{}],"target":"arm"}]})", ".anim: ik[1] chain entries are bone names"},
      {ik + R"("chain":["spine"],"target":"arm"}]})", ".anim: ik[1] chain needs at least 2 bones"},
      {ik + R"("chain":["spine","elbow"],"target":"arm"}]})",
       fmt::format(".anim: ik[1]: unknown bone \"elbow\" (valid: {})", kNodes)},
      {ik + R"("chain":["head","spine"],"target":"arm"}]})", ".anim: ik[1]: \"spine\" is not a direct child of \"head\""},
      {ik + R"("chain":["spine","head"],"effector_offset":[],"target":"arm"}]})",
       ".anim: ik[1] effector_offset needs [x,y,z]"},
      {ik + R"("chain":["spine","head"]}]})", R"(.anim: ik[1] needs "target")"},
      {ik + R"("chain":["spine","head"],"target":"hand"}]})", R"(.anim: ik[1] target: unknown node "hand")"},
      {ik + R"("chain":["spine","head"],"target":[]}]})", ".anim: ik[1] target: empty key array"},
      {ik + R"("chain":["spine","head"],"target":true}]})",
       ".anim: ik[1] target must be a node name or an array of pos keys"},
      {ik + R"("chain":["spine","head"],"target":"arm","pole":[{"pos":[0,0,0]}]}]})",
       R"(.anim: ik[1] pole key missing "t")"},
      {ik + R"("chain":["spine","head"],"target":[{"t":-2,"pos":[0,0,0]}]}]})", ".anim: ik[1] target key t=-2 < 0"},
      {ik + R"("chain":["spine","head"],"target":[{"t":1,"pos":[0,0,0]},{"t":0.5,"pos":[0,0,0]}]}]})",
       ".anim: ik[1] target keys must be sorted by increasing t"},
      {ik + R"("chain":["spine","head"],"target":[{"t":1,"pos":[0,0,0,0]}]}]})",
       R"(.anim: ik[1] target key at t=1 needs "pos" [x,y,z])"},
  };
  // All cases reuse bad.anim and out.glb, and each case's own text is logged on failure.
  for (const Case& c : cases) {
    const std::string anim = motion("bad.anim", c.text);
    const process::Finished f = run({"--rig-export", kFixture, "out.glb", "--motion", anim});
    // Every motion error is expected to exit with status 101.
    EXPECT_EQ(f.status, 101) << c.text;
    // The error must be the last thing on stderr: the command prefix, the motion file's path, then
    // the case's text.
    EXPECT_TRUE(f.err.ends_with(fmt::format("--rig-export: {}: {}\n", anim, c.error))) << c.text << "\n" << f.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out.glb")) << c.text;
  }
}

TEST_F(RigExportCli, CommandFailures) {
  const std::string anim = motion("m.anim", R"({"tracks":{"arm":[{"t":0,"rotate":[0,0,0]}]}})");
  // A directory with a motion-like name gives a path that exists but cannot be read as a file.
  std::filesystem::create_directory(dir_.path() / "folder.anim");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Matches are found with find rather than by comparing whole lines, so cases whose OS message
  // may vary pin only their prefix.
  const std::vector<Case> cases = {
      {{"--rig-export", "in.glb"}, "--rig-export in.glb out.glb --motion x.anim [fps]"},
      {{"--rig-export", kFixture, "out.glb"}, "--rig-export: --motion x.anim is required"},
      {{"--rig-export", kFixture, "out.glb", "--motion"}, "--rig-export: --motion x.anim"},
      {{"--rig-export", "missing.glb", "out.glb", "--motion", anim},
       "--rig-export: missing.glb: No such file or directory"},
      {{"--rig-export", kFixture, "out.glb", "--motion", "none.anim"},
       "--rig-export: none.anim: No such file or directory"},
      {{"--rig-export", kFixture, "out.glb", "--motion", "folder.anim"}, "--rig-export: folder.anim: "},
      {{"--rig-export", kFixture, "folder.anim/x/../", "--motion", anim}, "--rig-export: folder.anim/x/../: "},
  };
  for (const Case& c : cases) {
    const process::Finished f = run(c.args);
    EXPECT_EQ(f.status, 101) << ::testing::PrintToString(c.args);
    // A newline is added in front of both sides so that the expected text must start a line,
    // including the first line of stderr.
    EXPECT_TRUE(("\n" + f.err).find("\n" + c.error) != std::string::npos) << ::testing::PrintToString(c.args) << f.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out.glb"));
  }
}

}  // namespace
}  // namespace morvane
