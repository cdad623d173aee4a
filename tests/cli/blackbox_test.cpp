// The command line as a user meets it: the built binary, its output streams
// and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::run_morvane;

// Compared byte for byte with standard output for -h and --help, so any change to the binary's
// help text must be copied here exactly.
constexpr const char* kHelp =
    "morvane 0.3.0 — a CLI-native spectral path tracer. Scenes are programs.\n"
    "\n"
    "USAGE\n"
    "  morvane --view [file.scene]        live viewport, hot-reloads on save\n"
    "  morvane --scene-new <recipe> <f>   write a starting scene file\n"
    "  morvane --render-scene <f> <out.png> [spp] [w h]\n"
    "                                     the final frame, headless\n"
    "\n"
    "RECIPES\n"
    "  blank petrol emerald gem slab carabiner tide mark can jelly tire avatar\n"
    "\n"
    "GETTING STARTED\n"
    "  morvane --scene-new tire work.scene\n"
    "  morvane --view work.scene          # edit work.scene, the view follows\n"
    "\n"
    "MORE\n"
    "  morvane --help-ai                  full manual (scene format, socket, modes)\n"
    "  https://morvane.dev/releases       releases and docs\n"
    "\n"
    "Renders on any GPU: Metal on macOS, Vulkan on Linux, DX12 on Windows.\n";

// Only the manual's opening line is pinned here; its body is checked by size and section order
// further down.
constexpr const char* kManualFirstLine = "MORVANE ENGINE (binary: morvane). Machine manual for AI agents.\n";

// Which answer a case expects. The cases below rank them Manual over Version over Help, wherever
// the flags stand.
enum class Answer { Manual, Version, Help };

// Each case needs status 0, an empty standard error and the exact output. A help or version flag
// also stops any command flag from running, so "--bake-strike -h" prints help and no usage error.
TEST(HelpFlags, PrecedenceWhereverTheyStandAndNoCommandRuns) {
  struct Case { std::vector<std::string> args; Answer want; };
  const std::vector<Case> cases = {
      {{"--help"}, Answer::Help},
      {{"-h"}, Answer::Help},
      {{"-V"}, Answer::Version},
      {{"--version"}, Answer::Version},
      {{"--help-ai"}, Answer::Manual},
      {{"--help", "--version"}, Answer::Version},
      {{"-h", "-V", "--help-ai"}, Answer::Manual},
      {{"--bake-strike", "-h"}, Answer::Help},
      {{"--render-scene", "a.scene", "--version", "--draft"}, Answer::Version},
      {{"--export-glb", "--help-ai", "-h"}, Answer::Manual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    process::Finished r = run_morvane(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // no command ran, no draft warning
    switch (c.want) {
      case Answer::Help: EXPECT_EQ(r.out, kHelp); break;
      case Answer::Version: EXPECT_EQ(r.out, "morvane 0.3.0\n"); break;
      // rfind with position 0 returns 0 only when the output starts with the manual's first line.
      case Answer::Manual: EXPECT_EQ(r.out.rfind(kManualFirstLine, 0), 0u); break;
    }
  }
}

TEST(HelpFlags, ManualHasItsSectionsInOrder) {
  process::Finished r = run_morvane({"--help-ai"});
  ASSERT_EQ(r.status, 0);
  // The byte bounds catch a manual that was cut short or printed twice.
  EXPECT_GT(r.out.size(), 8000u);
  EXPECT_LT(r.out.size(), 14000u);
  const char* sections[] = {
      "WHAT",
      "QUICKSTART (one loop)",
      "WORLDS (every recipe brings its own; see rules/worlds.md)",
      "SCENE FILES (.scene)",
      "AVATAR",
      "VIEWPORT",
      "RENDERS (headless)",
      "ASSET EXPORT (geometry out, not pixels)",
      "ANIM AUTHORING (.anim — full spec in docs/anim-format.md)",
      "QUALITY POLICY",
  };
  // from moves past each heading found. A heading that appears only before the previous one is
  // then missed and reported out of order. Each heading must fill a whole line between newlines.
  size_t from = 0;
  for (const char* s : sections) {
    size_t at = r.out.find("\n" + std::string(s) + "\n", from);
    ASSERT_NE(at, std::string::npos) << "section missing or out of order: " << s;
    from = at + 1;
  }
}

// Points the library lookup at a path that does not exist and blanks LD_LIBRARY_PATH. The three
// informational flags must still exit 0 with output.
TEST(HelpFlags, AnswerWithoutTheGpuLibrary) {
  process::Options no_gpu;
  no_gpu.env = {{"MORVANE_WEBGPU_LIB", std::string("/nonexistent/libwebgpu_wrapper.so")},
                {"LD_LIBRARY_PATH", std::string("/nonexistent")}};
  for (const char* flag : {"--help", "--version", "--help-ai"}) {
    process::Finished r = run_morvane({flag}, no_gpu);
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_FALSE(r.out.empty()) << flag;
  }
}

// The warning expected on standard error whenever draft mode is on.
constexpr const char* kDraftWarning =
    "DRAFT MODE: spp capped at 64, resolution halved, volumes go march. Validate, never ship.";

// --draft anywhere in the arguments turns draft on, but "--Draft" does not. MORVANE_DRAFT turns it
// on only when it equals "1" exactly, and nullopt removes the variable from the child's
// environment.
TEST(DraftSwitch, ArgumentAnywhereOrExactEnvironmentValue) {
  struct Case { std::vector<std::string> args; std::optional<std::string> env; bool warned; };
  const std::vector<Case> cases = {
      {{"--bake-strike", "--draft"}, std::nullopt, true},
      {{"--draft", "--bake-strike"}, std::nullopt, true},
      {{"--bake-strike"}, std::string("1"), true},
      {{"--bake-strike"}, std::string("yes"), false},
      {{"--bake-strike"}, std::nullopt, false},
      {{"--bake-strike", "--Draft"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    process::Options o;
    o.env = {{"MORVANE_DRAFT", c.env}};
    process::Finished r = run_morvane(c.args, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find(kDraftWarning) != std::string::npos, c.warned) << r.err;
  }
}

// One refusal case: the arguments, the expected exit status and a line that must appear on
// standard error.
struct Expect {
  std::vector<std::string> args;
  int status;
  std::string err_line;  // a whole line expected on standard error
};

// Putting a newline before both the captured error and the expected line, plus one after the line,
// makes the search match only a whole line, including the first. Standard output must stay empty
// for every refusal.
void expect_runs(const std::vector<Expect>& cases, const process::Options& options = {}) {
  for (const Expect& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    process::Finished r = run_morvane(c.args, options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(("\n" + r.err).find("\n" + c.err_line + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The pinned statuses differ by command: 0 for the first group of usage and internal-recipe
// messages, 2 for --rig-info, and 101 for the rest. A command with a missing --motion file is
// refused with 101.
TEST(Refusals, MessagesAndStatuses) {
  expect_runs({
      {{"--bake-strike"}, 0, "--bake-strike <out.json> <dir>: the output path is required"},
      {{"--bake-strike", "out.json"}, 0, "--bake-strike is an internal recipe; not in a public build"},
      {{"--aerial-scene"}, 0, "--aerial-scene is an internal recipe; not in a public build"},
      {{"--pack"}, 0, "usage: morvane --pack <scene.json> [out.morv]"},
      {{"--open"}, 0, "usage: morvane --open <file.morv>"},
      {{"--reel-shot"}, 0, "--reel-shot <scene.json> [shot] [frames]: the scene path is required"},
      {{"--reel"}, 0, "--reel <scene.json>: the scene path is required"},
      {{"--rig-info"}, 2, "--rig-info <file.glb> [json]: the file path is required"},
      {{"--render-scene"}, 101, "usage: --render-scene <file.scene> <out.png>"},
      {{"--export-glb", "ops.json"}, 101, "usage: --export-glb <file.json> <out.glb> [--pick <json-pointer>]"},
      {{"--hero"}, 101, "--hero needs a .glb path"},
      {{"--hero-spin"}, 101, "--hero-spin needs a .glb path"},
      {{"--rig-export", "in.glb"}, 101, "--rig-export in.glb out.glb --motion x.anim [fps]"},
      {{"--rig-export", "in.glb", "out.glb"}, 101, "--rig-export: --motion x.anim is required"},
      {{"--rig-export", "in.glb", "out.glb", "--motion"}, 101, "--rig-export: --motion x.anim"},
      {{"--rig", "e.glb", "out.png", "--motion"}, 101, "--rig: --motion file.anim"},
      {{"--rigloop", "e.glb", "--motion"}, 101, "--rigloop: --motion file.anim"},
      {{"--view", "e.glb", "--motion"}, 101, "--view: --motion file.anim"},
  });
}

// With several command flags present, the one the dispatcher checks first wins, whatever the
// argument order; each case names the winner by its message.
TEST(Dispatch, EarlierCommandInTheTableRunsWhateverTheOrder) {
  expect_runs({
      // --bake-strike is tested before --gem.
      {{"--gem", "--bake-strike"}, 0, "--bake-strike <out.json> <dir>: the output path is required"},
      // --hero comes before --caustic among the demos; its path is missing.
      {{"--caustic", "x.png", "--hero"}, 101, "--hero needs a .glb path"},
      // --reel is a production command and beats every demo.
      {{"--tide", "--reel"}, 0, "--reel <scene.json>: the scene path is required"},
  });
}

// An unknown flag is skipped, and a later command still runs. With no command flag at all and both
// display variables removed, opening the window fails with status 101. Standard error then starts
// with "window: ".
TEST(Dispatch, UnknownFlagsAreIgnored) {
  process::Finished r = run_morvane({"--frobnicate", "--bake-strike", "o.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("--bake-strike is an internal recipe"), std::string::npos);
  // With no command flag left the prism window opens: without a display
  // that is a fatal error naming the window.
  process::Options no_display;
  no_display.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  process::Finished none = run_morvane({"--frobnicate"}, no_display);
  EXPECT_EQ(none.status, 101);
  EXPECT_EQ(none.err.rfind("window: ", 0), 0u) << none.err;
}

// An empty temporary folder as working directory has no telemetry and no frames. Both commands
// still exit 0: the report writes to standard output, motioncheck to standard error.
TEST(Reports, SessionReportAndMotioncheckInAFreshFolder) {
  testing::TempDir dir;
  process::Options here;
  here.cwd = dir.path().string();
  process::Finished report = run_morvane({"--session-report"}, here);
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out, "session-report: no telemetry yet (No such file or directory)\n");
  process::Finished check = run_morvane({"--motioncheck"}, here);
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "motioncheck: not enough frames in renders/tire-reel-frames\n");
}

// Under MORVANE_FAST=1, the numbers four or more places after the flag give spp, width and height.
// "+40" parses as 40, while "-40", "-80", "60x" and "" fall back to 64 spp at 640x360. The
// reported size is half the given one, rounded down: 34 x 33 gives 17x16. A second --aerial-scene
// is ignored.
TEST(FastClamp, NumbersParseAsUnsignedAndTheFirstFlagDecides) {
  process::Options fast;
  fast.env = {{"MORVANE_FAST", std::string("1")}};
  struct Case { std::vector<std::string> args; std::string want; };
  const std::vector<Case> cases = {
      {{"--aerial-scene"}, "64 spp at 640x360"},
      {{"--aerial-scene", "p", "x", "d", "+40", "+80", "60"}, "40 spp at 40x30"},
      {{"--aerial-scene", "p", "x", "d", "-40", "-80", "60x"}, "64 spp at 640x360"},
      {{"--aerial-scene", "p", "x", "d", "", "34", "33"}, "64 spp at 17x16"},
      {{"--aerial-scene", "p", "x", "d", "10", "100", "100", "--aerial-scene", "q", "y", "e", "20", "500", "500"},
       "10 spp at 50x50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    process::Finished r = run_morvane(c.args, fast);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("FAST PREVIEW: " + c.want + " — do not ship"), std::string::npos) << r.err;
    // MORVANE_FAST also turns draft mode on.
    EXPECT_NE(r.err.find(kDraftWarning), std::string::npos);
  }
  // Without MORVANE_FAST the preview line must not appear.
  process::Finished off = run_morvane({"--aerial-scene"});
  EXPECT_EQ(off.err.find("FAST PREVIEW"), std::string::npos);
}

}  // namespace
}  // namespace morvane
