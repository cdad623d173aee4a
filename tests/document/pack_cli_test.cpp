// --pack as a user runs it: the packed file's exact text, the lines it
// prints, and every failure it can meet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/run_morvane.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace morvane {
namespace {

using testing::run_morvane;

// Each test gets a fresh temporary folder. Inputs go in through write(), the binary runs there
// through pack(), and results come back through read() and files_in().
class Pack : public ::testing::Test {
 protected:
  // Creates the missing parent folders first, so names like "styles/warm.md" work. Binary mode
  // keeps the bytes exact, with no newline translation.
  void write(const std::string& name, std::string_view text) {
    const std::filesystem::path p = dir_.path() / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Lists only the direct entries' file names, as a sorted set, so a test can assert that nothing
  // beyond the expected files was left in a folder.
  std::set<std::string> files_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / folder))
      names.insert(e.path().filename().string());
    return names;
  }
  // Puts "--pack" in front of the arguments and runs with the temporary folder as the working
  // directory. Relative paths in the arguments and in the printed lines are therefore relative to
  // it.
  process::Finished pack(std::vector<std::string> args) {
    args.insert(args.begin(), "--pack");
    process::Options here;
    here.cwd = dir_.path().string();
    return run_morvane(args, here);
  }

  testing::TempDir dir_;
};

// With no arguments, the usage line goes to stderr, yet the exit status is still 0.
TEST_F(Pack, WithoutAPathPrintsUsage) {
  const process::Finished r = pack({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "usage: morvane --pack <scene.json> [out.morv]\n");
}

// Front matter is read between the "---" lines, and "# Warm" and "notes" outside them are ignored.
// A repeated key keeps its last value (exposure 2.5, then 3, gives "3"). A format file with no
// closing "---" still yields both keys. Every value is stored as a string ("24", not 24).
TEST_F(Pack, InlinesStyleAndFormatWithKeysSorted) {
  write("styles/warm.md", "# Warm\n---\nexposure: 2.5\ngrade_wb: 1, 0.9, 0.8\nexposure: 3\n---\nnotes\n");
  write("formats/tall.md", "---\naspect: 9:16\nfps: 24\n");
  write("docs/film.json",
        R"({"shots":[{"id":"a","camera":{"keys":[{"yaw":1.2,"t":0}]}}],"style":"warm","format":"tall",)"
        R"("model":{"builtin":"gem"},"meta":{"name":"demo","fps":24},"zeta":[{"b":1,"a":[]}]})");
  // With no output path, scene.morv is written beside the input, in docs/. Keys come out sorted at
  // every depth, including inside arrays, and "morv": 1 is added.
  const process::Finished r = pack({"docs/film.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "packed docs/scene.morv (style 'warm', format 'tall' inlined)\n");
  EXPECT_EQ(read("docs/scene.morv"), R"({
  "format": "tall",
  "format_inline": {
    "aspect": "9:16",
    "fps": "24"
  },
  "meta": {
    "fps": 24,
    "name": "demo"
  },
  "model": {
    "builtin": "gem"
  },
  "morv": 1,
  "shots": [
    {
      "camera": {
        "keys": [
          {
            "t": 0,
            "yaw": 1.2
          }
        ]
      },
      "id": "a"
    }
  ],
  "style": "warm",
  "style_inline": {
    "exposure": "3",
    "grade_wb": "1, 0.9, 0.8"
  },
  "zeta": [
    {
      "a": [],
      "b": 1
    }
  ]
})");
  // Written through a temporary: nothing else is left beside it.
  EXPECT_EQ(files_in("docs"), (std::set<std::string>{"film.json", "scene.morv"}));
}

// The input repeats keys; the last one wins ("n": 2). "morv" becomes 1 whatever was given, and
// both inline maps are replaced by freshly read ones, not merged with "old" or "older". An
// explicit output path creates its folder, out/.
TEST_F(Pack, ExistingInlineMapsAndMarkAreReplacedNotRepeated) {
  write("styles/warm.md", "---\nexposure: 2\n---\n");
  write("formats/tall.md", "---\naspect: 9:16\n---\n");
  write("film.json",
        R"({"morv":5,"style":"warm","style_inline":{"old":"1"},"format":"tall","format_inline":{"old":"2"},)"
        R"("morv":6,"style_inline":{"older":"3"},"n":1,"n":2})");
  const process::Finished r = pack({"film.json", "out/packed.morv"});
  EXPECT_EQ(r.out, "packed out/packed.morv (style 'warm', format 'tall' inlined)\n");
  EXPECT_EQ(read("out/packed.morv"), R"({
  "format": "tall",
  "format_inline": {
    "aspect": "9:16"
  },
  "morv": 1,
  "n": 2,
  "style": "warm",
  "style_inline": {
    "exposure": "2"
  }
})");
  // Packing a packed document again gives the same text.
  const std::string once = read("out/packed.morv");
  // A second pack of the packed file must reproduce it byte for byte.
  pack({"out/packed.morv", "out/again.morv"});
  EXPECT_EQ(read("out/again.morv"), once);
}

TEST_F(Pack, NamesThatGiveNothing) {
  write("secret.md", "---\nexposure: 9\n---\n");
  write("styles/plain.md", "no front matter\n");
  struct Case {
    std::string doc;
    std::string err;
    std::string out;
    std::string text;
  };
  const Case cases[] = {
      {R"({"style":"nope","style_inline":{"kept":"1"}})", "pack: WARNING style 'nope' not found; not inlined\n",
       "packed scene.morv (style 'nope', format '-' inlined)\n",
       "{\n  \"morv\": 1,\n  \"style\": \"nope\",\n  \"style_inline\": {\n    \"kept\": \"1\"\n  }\n}"},
      {R"({"style":"plain","format":"nope"})", "pack: WARNING style 'plain' not found; not inlined\n",
       "packed scene.morv (style 'plain', format 'nope' inlined)\n",
       "{\n  \"format\": \"nope\",\n  \"morv\": 1,\n  \"style\": \"plain\"\n}"},
      {R"({"style":"../secret"})", "pack: WARNING style '../secret' not found; not inlined\n",
       "packed scene.morv (style '../secret', format '-' inlined)\n",
       "{\n  \"morv\": 1,\n  \"style\": \"../secret\"\n}"},
      {R"({"style":"a\u001b[2Jb"})", "pack: WARNING style 'a\\u001b[2Jb' not found; not inlined\n",
       "packed scene.morv (style 'a\\u001b[2Jb', format '-' inlined)\n",
       "{\n  \"morv\": 1,\n  \"style\": \"a\\u001b[2Jb\"\n}"},
      {R"({"style":7,"format":["tall"]})", "", "packed scene.morv (style '-', format '-' inlined)\n",
       "{\n  \"format\": [\n    \"tall\"\n  ],\n  \"morv\": 1,\n  \"style\": 7\n}"},
      {R"([{"style":"warm","b":1,"a":2.50}, 3])", "", "packed scene.morv (style '-', format '-' inlined)\n",
       "[\n  {\n    \"a\": 2.5,\n    \"b\": 1,\n    \"style\": \"warm\"\n  },\n  3\n]"},
  };
  // Each case overwrites doc.json and scene.morv, so read() sees this run's output. Streaming
  // c.doc into each check names the failing case.
  for (const Case& c : cases) {
    write("doc.json", c.doc);
    const process::Finished r = pack({"doc.json"});
    EXPECT_EQ(r.status, 0) << c.doc;
    EXPECT_EQ(r.err, c.err) << c.doc;
    EXPECT_EQ(r.out, c.out) << c.doc;
    EXPECT_EQ(read("scene.morv"), c.text) << c.doc;
  }
}

// Every failure still exits 0. It prints "pack:", the step (read, parse or write) and the path,
// and writes nothing.
TEST_F(Pack, FailuresSayWhatAndWhere) {
  write("bad.json", "{\"a\": [1, 2,]}");
  write("ok.json", "{}");
  std::filesystem::create_directories(dir_.path() / "folder.morv");

  const process::Finished missing = pack({"missing.json"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "pack: read missing.json: No such file or directory\n");

  const process::Finished bad = pack({"bad.json"});
  // The same text is parsed in-process, so the expected message is the parser's own error text
  // rather than a copy that could drift.
  const auto parsed = json::parse("{\"a\": [1, 2,]}");
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.err, "pack: parse bad.json: " + std::get<json::Error>(parsed).text() + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "scene.morv"));

  const process::Finished folder = pack({"ok.json", "folder.morv"});
  EXPECT_EQ(folder.status, 0);
  EXPECT_EQ(folder.out, "");
  EXPECT_TRUE(folder.err.starts_with("pack: write folder.morv: ")) << folder.err;
  EXPECT_TRUE(folder.err.ends_with("\n"));
  // Writing onto a folder fails without leaving any file inside it.
  EXPECT_TRUE(files_in("folder.morv").empty());
}

}  // namespace
}  // namespace morvane
