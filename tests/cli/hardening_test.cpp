// Nothing outside what the user named is read without limit, written or
// deleted: shot ids that would be paths, outputs that are links, inputs
// that are pipes or devices, frames of another version, the video of an
// earlier run. Each case runs the binary in a folder of its own, with a
// time limit, so a hang fails the case instead of the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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
    EXPECT_EQ(r.status, 0) << r.err;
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
    if (!c.before.empty()) ASSERT_EQ(run_in(dir.path(), c.before).status, 0);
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
      {"document GLB pipe", Kind::pipe, {"--reel-shot", "g.json", "a", "1"}, nullptr, {0}, "not a regular file"},
      {"document GLB device", Kind::zero, {"--reel-shot", "g.json", "a", "1"}, nullptr, {0}, "not a regular file"},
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
      {"scene path", {"--render-scene", evil + ".scene"}, ""},
      {"style name in a log line", {"--reel-shot", "d.json", "a", "1"},
       R"({"meta":{"name":"demo"},"model":{"builtin":"blank"},"style":"x\u001b[2J\nFORGED",)"
       R"("format_inline":{"aspect":"1:64"},"shots":[{"id":"a","dur":0.1,"camera":{"keys":[]}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (!c.document.empty()) write(dir.path() / "d.json", c.document);
    const process::Finished r = run_in(dir.path(), c.args);
    const std::string all = r.err + r.out;
    EXPECT_TRUE(contains(all, "[2J\\nFORGED")) << all;  // quoted, escaped (\x1b or \u001b)
    EXPECT_FALSE(contains(all, "\x1b")) << all;
    EXPECT_FALSE(contains("\n" + all, "\nFORGED")) << all;
  }
}

}  // namespace
}  // namespace morvane
