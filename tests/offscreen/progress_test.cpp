/*
 * Tests how a render job reports progress. state_line builds one JSON line with done, total,
 * percent, ETA, elapsed time and output folder, and Progress writes that line to
 * renders/progress.json as a job starts, ticks and finishes. The start and done payloads go to
 * tidecall, which posts them with curl when the hook variable is set. Failures to write the file
 * must not stop the job, and a reader polling the file must never see a half-written line. The
 * hook tests put a recording curl first on PATH so the exact arguments can be checked.
 */
#include "offscreen/progress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace morvane::progress {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a job that starts now from its fields in order: name, unit, total, output folder and
// start time.
Progress job(uint32_t total, std::string out = "renders/x") {
  return Progress{"reel demo", "frame", total, std::move(out), Clock::now()};
}

// pct is done over total with one decimal, so 1 of 3 gives 33.3. A total of zero gives 0.0.
TEST(ProgressLine, PercentOfTotalsZeroAndOne) {
  EXPECT_EQ(state_line(job(0), 0, 0, 0),
            R"({"job":"reel demo","unit":"frame","done":0,"total":0,"pct":0.0,"eta_s":0,"elapsed_s":0,"out":"renders/x"})"
            "\n");
  EXPECT_NE(state_line(job(1), 1, 0, 0).find(R"("pct":100.0,)"), std::string::npos);
  EXPECT_NE(state_line(job(3), 1, 0, 0).find(R"("pct":33.3,)"), std::string::npos);
}

// The ETA comes from the pace so far. One frame in 10 s leaves 10 frames, giving 100 s. Done past
// the total gives 0. With nothing done, the pace counts as one frame, so 11 x 10 gives 110 s.
TEST(ProgressLine, EtaFromThePaceSoFar) {
  Progress p = job(11);
  p.started = Clock::now() - 10s;
  EXPECT_NEAR(p.eta_s(1), 100.0, 0.5);
  EXPECT_EQ(p.eta_s(12), 0.0);
  EXPECT_NEAR(p.eta_s(0), 110.0, 0.5);  // no frame yet: paced as if one were done
  // state_line takes the ETA and elapsed seconds as arguments and writes them as whole seconds.
  EXPECT_NE(state_line(p, 1, 100.2, 10.4).find(R"("eta_s":100,"elapsed_s":10,)"), std::string::npos);
}

// Quotes, backslashes and a newline in the folder must be escaped, so parsing the line gives the
// folder back unchanged.
TEST(ProgressLine, FolderFromTheCommandLineIsEscaped) {
  Progress p = job(2, "renders/\"odd\" \\ $dir\n");
  std::string line = state_line(p, 1, 0, 0);
  auto parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["out"], "renders/\"odd\" \\ $dir\n");
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line, whatever the folder holds
}

// The done message rounds its seconds, so 61.6 becomes 62. A quote in the folder must still leave
// valid JSON.
TEST(ProgressPayloads, StartAndDoneMessages) {
  Progress p{"reel demo (2 shots)", "frame", 48, "renders/demo-frames", Clock::now()};
  EXPECT_EQ(start_payload(p),
            R"({"title":"render started","emoji":"🎬","level":"info","message":"reel demo (2 shots) — 48 frames -> renders/demo-frames"})");
  EXPECT_EQ(done_payload(p, 61.6),
            R"({"title":"render done","emoji":"✅","level":"success","message":"reel demo (2 shots) — 48 frames in 62s -> renders/demo-frames"})");
  p.out = "a\"b";
  EXPECT_FALSE(nlohmann::json::parse(start_payload(p), nullptr, false).is_discarded());
}

TEST(ProgressFile, WrittenUnderRendersAndNoTemporaryLeftBehind) {
  testing::InTempDir dir;
  Progress p = Progress::start("spin", "frame", 4, "renders/spin");
  p.tick(2);
  EXPECT_EQ(nlohmann::json::parse(slurp("renders/progress.json"))["done"], 2);
  p.finish();
  auto state = nlohmann::json::parse(slurp("renders/progress.json"));
  EXPECT_EQ(state["done"], 4);
  EXPECT_EQ(state["pct"], 100.0);
  // Every entry in renders must be progress.json, so no temporary used while writing is left
  // behind.
  for (const auto& e : fs::directory_iterator("renders")) EXPECT_EQ(e.path().filename(), "progress.json");
}

// A file named renders blocks the folder, yet start, tick and finish must all return normally.
TEST(ProgressFile, ErrorsNeverStopTheJob) {
  testing::InTempDir dir;
  std::ofstream("renders") << "a file where the folder should be";
  Progress p = Progress::start("spin", "frame", 2, "x");
  p.tick(1);
  p.finish();
  EXPECT_TRUE(fs::is_regular_file("renders"));
}

// One thread rewrites the file up to 3000 times while this loop reads it. Each read must end in a
// newline and parse.
TEST(ProgressFile, PollerNeverSeesAPartialLine) {
  testing::InTempDir dir;
  Progress p = job(1000000, std::string(3000, 'o'));  // long lines widen the window
  p.write_state(0, 0);
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (uint32_t i = 0; i < 3000 && !stop; ++i) p.write_state(i, i);
    stop = true;
  });
  int reads = 0;
  while (!stop) {
    std::string text = slurp("renders/progress.json");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text.substr(0, 80);
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 0);
}

// A stand-in curl on the search path that records its arguments, one per
// line, into a file named after its process id.
class Hook : public ::testing::Test {
 protected:
  // bin holds the recording curl, records receives one .args file per call, and saved_path lets
  // TearDown restore PATH.
  testing::TempDir bin;
  testing::TempDir records;
  std::string saved_path;

  void SetUp() override {
    fs::path curl = bin.path() / "curl";
    // The script writes to a .tmp file named by its process id and then renames it to .args, so
    // recorded() never reads a list that is still being written.
    std::ofstream(curl) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                        << records.path().string() << "/$$.tmp\"\nmv \"" << records.path().string()
                        << "/$$.tmp\" \"" << records.path().string() << "/$$.args\"\n";
    fs::permissions(curl, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
    ::setenv("PATH", (bin.path().string() + ":" + saved_path).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    ::unsetenv(kHookVar);
  }

  // The recorded argument lists, waiting (bounded) for `want` of them.
  std::vector<std::string> recorded(size_t want) {
    std::vector<std::string> out;
    // Polls up to 500 times at 10 ms, because curl can finish after the tested call returns. A
    // short result lets the caller's count check fail.
    for (int i = 0; i < 500; ++i) {
      out.clear();
      for (const auto& e : fs::directory_iterator(records.path()))
        if (e.path().extension() == ".args") out.push_back(slurp(e.path()));
      if (out.size() >= want) break;
      std::this_thread::sleep_for(10ms);
    }
    return out;
  }
};

// Each argument is on its own line, so the record shows the payload arrived as a single argument,
// with $HOME, the backticks and the quotes unexpanded.
TEST_F(Hook, PostsTheExactPayloadWithoutAShell) {
  ::setenv(kHookVar, "http://127.0.0.1:9/hook", 1);
  const std::string payload = R"({"message":"it's $HOME and `x` "quoted"})";
  tidecall(payload);
  auto calls = recorded(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "-s\n-m\n5\n-X\nPOST\n-H\ncontent-type: application/json\n-d\n" + payload +
                          "\nhttp://127.0.0.1:9/hook\n");
}

// Start and finish each post one payload, but the two records can come in either order, so both
// are searched together.
TEST_F(Hook, StartAndFinishNotify) {
  testing::InTempDir dir;
  ::setenv(kHookVar, "http://127.0.0.1:9/hook", 1);
  Progress p = Progress::start("spin", "frame", 2, "renders/spin");
  p.finish();
  auto calls = recorded(2);
  ASSERT_EQ(calls.size(), 2u);
  std::string both = calls[0] + calls[1];
  EXPECT_NE(both.find(start_payload(p)), std::string::npos);
  EXPECT_NE(both.find(R"("title":"render done")"), std::string::npos);
}

// With the variable unset or not valid UTF-8, curl must never run, so the records folder stays
// empty after a wait.
TEST_F(Hook, NothingStartsWithoutAUsableVariable) {
  ::unsetenv(kHookVar);
  tidecall("{}");
  ::setenv(kHookVar, "http://127.0.0.1:9/\xff", 1);  // not valid Unicode
  tidecall("{}");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(fs::is_empty(records.path()));
}

}  // namespace
}  // namespace morvane::progress
