// Nothing outside what the user named is read without limit, written or
// deleted: shot ids that would be paths, outputs that are links, inputs
// that are pipes or devices, frames of another version, the video of an
// earlier run. Each case runs the binary in a folder of its own, with a
// time limit, so a hang fails the case instead of the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The binary under a time limit: a run that would hang ends with status
// 124 after `seconds`.
process::Finished run_in(const fs::path& dir, std::vector<std::string> args, int seconds = 60,
                         std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  args.insert(args.begin(), {"timeout", "-s", "KILL", std::to_string(seconds), testing::morvane_bin()});
  env.insert(env.end(), {{"MORVANE_DRAFT", std::nullopt},
                         {"MORVANE_FAST", std::nullopt},
                         {"MORVANE_LOG", std::nullopt},
                         {"MORVANE_BATCH", std::nullopt},
                         {"MORVANE_LOG_STYLE", std::string("never")}});
  process::RunResult r = process::run(args, process::Options{env, dir.string()});
  if (!r.finished) {
    ADD_FAILURE() << "cannot run morvane: " << r.error;
    return {};
  }
  return *r.finished;
}

// A one-shot document with this shot id and model, as JSON text. The
// format's aspect 1:64 makes draft frames 16 x 540, cheap to trace.
std::string document_with_shot(const std::string& id_json, const std::string& model = R"({"builtin":"blank"})") {
  return R"({"meta":{"name":"demo"},"model":)" + model + R"(,"format_inline":{"aspect":"1:64"},"shots":[{"id":)" +
         id_json + R"(,"dur":0.1,"camera":{"keys":[]}}]})";
}

const std::string kRigged = std::string(MORVANE_SOURCE_DIR) + "/tests/gltf/fixtures/rigged.glb";

// A shot id is one plain folder name: an id that would climb out of
// renders/ is refused, naming the id, whether it comes from the document
// or the command line, and the frames of a folder it would have reached
// are untouched.
TEST(Hardening, ShotIdsNeverBecomePaths) {
  struct Case {
    const char* name;
    std::string id_json;  // the id in the document
    std::string id_arg;   // the id on the command line
    std::string said;     // part of the refusal
  };
  const Case cases[] = {
      {"climbs out", R"("/../../x")", "/../../x", R"(shot id "/../../x" cannot name a folder: it contains '/')"},
      {"parent", R"("..")", "..", R"(shot id ".." cannot name a folder)"},
      {"backslash", R"("a\\b")", "a\\b", R"(cannot name a folder: it contains '\')"},
      {"escape sequence", R"("a\u001b[2Jb")", "a\x1b[2Jb", R"(shot id "a\u001b[2Jb" cannot name a folder)"},
      {"only on the command line", R"("fine")", "/../../x", R"(shot id "/../../x" cannot name a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    write(dir.path() / "d.json", document_with_shot(c.id_json));
    // Where "renders/scene-/../../x" leads: the run's own folder's x/.
    write(dir.path() / "x" / "frame_0000.png", "keep me");
    const process::Finished r = run_in(dir.path(), {"--reel-shot", "d.json", c.id_arg, "1"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, c.said)) << r.err;
    EXPECT_FALSE(contains(r.err, "\x1b")) << "a control character reached the terminal";
    EXPECT_EQ(slurp(dir.path() / "x" / "frame_0000.png"), "keep me");
    EXPECT_FALSE(fs::exists(dir.path() / "x" / "frame_0001.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "renders")) << "a refused job made a folder";
  }
}

// Every output replaces its name: a link by that name becomes the new
// file, and the file the link pointed at is left as it was.
TEST(Hardening, OutputsReplaceLinksAndNeverWriteThroughThem) {
  struct Case {
    const char* name;
    std::string output;  // relative to the run's folder; a link to victim.txt
    std::vector<std::string> args;
    std::vector<std::string> before = {};  // a run before the link is made
  };
  const Case cases[] = {
      {"still", "o.png", {"--tire", "o.png", "1", "32", "24"}},
      {"scene file", "o.scene", {"--scene-new", "tire", "o.scene"}},
      {"op file", "o.ops.json", {"--tire-ops", "o.ops.json"}},
      {"GLB", "o.glb", {"--export-glb", "ops.json", "o.glb"}},
      {"packed document", "o.morv", {"--pack", "d.json", "o.morv"}},
      {"frame of a range run",
       "renders/scene-a/frame_0001.png",
       {"--reel-shot", "d.json", "a", "2", "--frames", "1:2"},
       {"--reel-shot", "d.json", "a", "2", "--frames", "0:1"}},
      {"progress file", "renders/progress.json", {"--reel-shot", "d.json", "a", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    write(dir.path() / "victim.txt", "precious");
    write(dir.path() / "ops.json", R"([{"Cube":{"size":1,"mat":0}}])");
    write(dir.path() / "d.json", document_with_shot(R"("a")"));
    if (!c.before.empty()) {
      ASSERT_EQ(run_in(dir.path(), c.before).status, 0);
    }
    const fs::path link = dir.path() / c.output;
    fs::create_directories(link.parent_path());
    fs::create_symlink(dir.path() / "victim.txt", link);
    const process::Finished r = run_in(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir.path() / "victim.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(link)) << "the link was kept";
    EXPECT_TRUE(fs::is_regular_file(link));
  }
}

// What an output cannot replace by a file (a folder, a pipe) is refused
// with its name before any work, and left as it was.
TEST(Hardening, OutputsThatAreNotFilesAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* output;
    int status;
  };
  const Case cases[] = {
      {"still", {"--tire", "o.png", "1", "32", "24"}, "o.png", 101},
      {"scene file", {"--scene-new", "tire", "o.scene"}, "o.scene", 101},
      {"GLB", {"--export-glb", "ops.json", "o.glb"}, "o.glb", 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    write(dir.path() / "ops.json", R"([{"Cube":{"size":1,"mat":0}}])");
    ASSERT_EQ(::mkfifo((dir.path() / c.output).c_str(), 0600), 0);
    const process::Finished r = run_in(dir.path(), c.args, 30);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.output)) << r.err;
    EXPECT_TRUE(contains(r.err, "pipe, device or socket")) << r.err;
  }
}

// Every file the program reads is a regular file within its limit: a pipe
// (which would block an open or a read for ever), a device that never runs
// dry and a folder are refused by name before any read.
TEST(Hardening, InputsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  enum class Kind { pipe, zero, folder };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<std::string> args;  // "IN" stands for the input
    const char* env;                // the variable that names the input, or nullptr
    std::vector<int> statuses;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"--rig-info pipe", Kind::pipe, {"--rig-info", "IN"}, nullptr, {1}, "not a regular file"},
      {"--rig-info device", Kind::zero, {"--rig-info", "IN"}, nullptr, {1}, "not a regular file"},
      {"--rig-info folder", Kind::folder, {"--rig-info", "IN"}, nullptr, {1}, "is a folder"},
      {"--hero pipe", Kind::pipe, {"--hero", "IN", "o.png", "1", "16", "16"}, nullptr, {101}, "not a regular file"},
      {"--rig-export pipe", Kind::pipe, {"--rig-export", "IN", "o.glb", "--motion", "m.anim"}, nullptr, {101},
       "not a regular file"},
      {"document GLB pipe", Kind::pipe, {"--reel-shot", "g.json", "a", "1"}, nullptr, {1}, "not a regular file"},
      {"document GLB device", Kind::zero, {"--reel-shot", "g.json", "a", "1"}, nullptr, {1}, "not a regular file"},
      {"HERO_TEX device", Kind::zero, {"--hero", kRigged, "o.png", "1", "16", "16"}, "HERO_TEX", {101},
       "not a regular file"},
      {"HERO_TEX pipe", Kind::pipe, {"--hero", kRigged, "o.png", "1", "16", "16"}, "HERO_TEX", {101},
       "not a regular file"},
      {"can label device", Kind::zero, {"--canspin", "can", "1", "1", "16", "16"}, "MORVANE_CAN_LABEL", {0, 101},
       "not a regular file"},
      {"session report pipe", Kind::pipe, {"--session-report"}, nullptr, {0}, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::string in = "in.glb";
    if (c.args.size() == 1) in = "renders/.telemetry.jsonl";  // the session report reads its log
    switch (c.kind) {
      case Kind::pipe:
        fs::create_directories((dir.path() / in).parent_path());
        ASSERT_EQ(::mkfifo((dir.path() / in).c_str(), 0600), 0);
        break;
      case Kind::zero: in = "/dev/zero"; break;
      case Kind::folder: fs::create_directories(dir.path() / in); break;
    }
    write(dir.path() / "g.json", document_with_shot(R"("a")", R"({"glb":")" + in + R"("})"));
    write(dir.path() / "m.anim", "clip walk\n");
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "IN") a = in;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    if (c.env) env.push_back({c.env, in});
    const process::Finished r = run_in(dir.path(), args, 30, env);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
        << "status " << r.status << "\n" << r.err << r.out;
    EXPECT_TRUE(contains(r.err + r.out, in)) << r.err << r.out;
    EXPECT_TRUE(contains(r.err + r.out, c.reason)) << r.err << r.out;
  }
}

// A tiny whole PNG (1 x 1, grey): a picture from elsewhere.
const std::string kOnePixelPng = std::string(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00\x00\x00\x0a\x49\x44\x41\x54\x78\x9c\x63\x68\x00\x00\x00"
    "\x82\x00\x81\x77\xcd\x72\xb6\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    67);

// Frames are reused, counted and encoded only under the folder's record of
// the document and options they were rendered from; better frames of
// another record are never removed by a lesser run (they are moved aside).
TEST(Hardening, FramesOfAnotherRenderAreNeitherReusedNorDestroyed) {
  struct Case {
    const char* name;
    // Before the run: what the folder holds. "rendered": frames 0 and 1 of
    // the original document; "foreign": 1 x 1 PNGs; "final": a frame under
    // a record of the final tier.
    const char* before;
    bool edit;  // the document changes after the folder was filled
    std::vector<std::string> args;
    int status;
    std::string said;         // on standard error or output
    bool first_frame_kept;    // frame 0's bytes unchanged
  };
  const std::string shot_folder = "renders/scene-a";
  const Case cases[] = {
      {"range run after an edit", "rendered", true, {"--reel-shot", "d.json", "a", "2", "--frames", "0:2"}, 1,
       "frames of another render", true},
      {"range run over foreign frames", "foreign", false,
       {"--reel-shot", "d.json", "a", "2", "--frames", "0:2"}, 1, "no record of what they were rendered from", true},
      {"range run, same document", "rendered", false, {"--reel-shot", "d.json", "a", "2", "--frames", "0:2"}, 0,
       "0 rendered, 2 already there", true},
      {"draft run over final frames", "final", false, {"--reel-shot", "d.json", "a", "2"}, 0,
       "a draft run does not replace them: they were moved to renders/scene-a/kept-final-0123456789abcdef", false},
      {"whole run after an edit", "rendered", true, {"--reel-shot", "d.json", "a", "2"}, 0, "done: 2 frames", false},
      // At 20 fps the reel is 2 frames, so the folder holds nothing past its end.
      {"check of foreign frames", "foreign", false, {"--reel", "d.json", "--fps", "20", "--check"}, 1,
       "0 of 2 frames", true},
      {"encode of foreign frames", "foreign", false, {"--reel", "d.json", "--fps", "20", "--encode-only"}, 1,
       "not encoded", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    write(dir.path() / "d.json", document_with_shot(R"("a")"));
    const bool reel = c.args[0] == "--reel";
    const fs::path folder = dir.path() / (reel ? "renders/demo-frames" : shot_folder);
    if (std::string(c.before) == "rendered") {
      const process::Finished first = run_in(dir.path(), {"--reel-shot", "d.json", "a", "2"});
      ASSERT_EQ(first.status, 0) << first.err;
    } else if (std::string(c.before) == "foreign") {
      write(folder / "frame_0000.png", kOnePixelPng);
      write(folder / "frame_0001.png", kOnePixelPng);
    } else {
      write(folder / "frame_0000.png", kOnePixelPng);
      write(folder / ".morvane-frames.json",
            R"({"fingerprint":"0123456789abcdef","job":"scene shot=a frames=2 spp=900","tier":"final"})");
    }
    if (c.edit) write(dir.path() / "d.json", document_with_shot(R"("a")", R"({"builtin":"gem"})"));
    const std::string frame0 = slurp(folder / "frame_0000.png");
    const process::Finished r = run_in(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    EXPECT_TRUE(contains(r.err + r.out, c.said)) << r.err << r.out;
    EXPECT_EQ(slurp(folder / "frame_0000.png") == frame0, c.first_frame_kept);
    if (std::string(c.before) == "final") {
      EXPECT_EQ(slurp(folder / "kept-final-0123456789abcdef" / "frame_0000.png"), frame0) << "the final frame was lost";
      EXPECT_TRUE(fs::exists(folder / "kept-final-0123456789abcdef" / ".morvane-frames.json"));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "renders/demo.mp4"));
  }
}

// Text from inputs quoted in messages and log lines cannot move the cursor
// or forge a line: its control characters are escaped.
TEST(Hardening, ControlCharactersInQuotedTextAreEscaped) {
  const std::string evil = "x\x1b[2J\nFORGED";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string document;  // d.json, when the case needs one
  };
  const Case cases[] = {
      {"unknown material", {"--matball", evil}, ""},
      {"frame range text", {"--reel-shot", "d.json", "a", "1", "--frames", evil}, document_with_shot(R"("a")")},
      {"document path", {"--pack", evil + ".json"}, ""},
      {"missing scene path", {"--render-scene", evil + ".json"}, ""},
      {"scene path in a log line", {"--render-scene", evil + ".scene", "o.png", "1", "16", "16"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (!c.document.empty()) write(dir.path() / "d.json", c.document);
    write(dir.path() / (evil + ".scene"), "recipe=blank\n");  // found: its load is logged
    const process::Finished r = run_in(dir.path(), c.args);
    const std::string all = r.err + r.out;
    EXPECT_TRUE(contains(all, "[2J\\nFORGED")) << all;  // quoted, escaped (\x1b or \u001b)
    EXPECT_FALSE(contains(all, "\x1b")) << all;
    EXPECT_FALSE(contains("\n" + all, "\nFORGED")) << all;
  }
}

// The process id of a child that has ended and been reaped: no process runs
// with it (until the system hands it out again, which takes a while).
pid_t gone_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Loose ends: temporaries of killed runs are removed when a job opens the
// folder, and options never stand in for positional arguments.
TEST(Hardening, KilledRunsTemporariesGoAndOptionsAreNeverPositional) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> present;  // afterwards
    std::vector<std::string> absent;   // afterwards
  };
  const std::string gone = std::to_string(gone_pid());
  const std::string leftover = "renders/scene-lathe/frame_0001.png.tmp-" + gone;
  const std::string users = "renders/scene-lathe/notes.txt.tmp-" + gone;  // looks alike, is not the job's
  const Case cases[] = {
      {"whole run", {"--reel-shot", "d.json", "lathe", "1"}, {"renders/scene-lathe/frame_0000.png", users}, {leftover}},
      {"range run",
       {"--reel-shot", "d.json", "lathe", "2", "--frames", "1:2"},
       {"renders/scene-lathe/frame_0001.png"},
       {leftover}},
      {"range option before the shot", {"--reel-shot", "d.json", "--frames", "0:1"},
       {"renders/scene-lathe/frame_0000.png"}, {"renders/scene---frames"}},
      {"flag between the positionals", {"--reel-shot", "d.json", "--clay", "lathe", "1"},
       {"renders/scene-lathe/frame_0000.png"}, {"renders/scene---clay"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    write(dir.path() / "d.json", document_with_shot(R"("lathe")"));
    for (const std::string& old : {leftover, users}) {
      write(dir.path() / old, "half a frame");
      fs::last_write_time(dir.path() / old, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const process::Finished r = run_in(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& p : c.present) EXPECT_TRUE(fs::exists(dir.path() / p)) << p << "\n" << r.err;
    for (const std::string& p : c.absent) EXPECT_FALSE(fs::exists(dir.path() / p)) << p;
  }
}

}  // namespace
}  // namespace morvane
