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

}  // namespace
}  // namespace morvane
