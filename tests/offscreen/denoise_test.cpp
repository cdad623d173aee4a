/*
 * These tests check the denoise hook. The variable named by kEnableVar picks one of three paths:
 * the external tool, the built-in guided filter on the GPU, or nothing. On the external path, the
 * averaged colour is written as a PFM with the bottom row first and handed to the tool. The colour
 * that comes back is turned into sums again by multiplying by each pixel's count. Every failure
 * gives one warning per Hook and leaves the accumulator exactly as it was traced. The fixtures set
 * the environment to the program named by STAND_IN_DENOISER, which STAND_IN_MODE and STAND_IN_COPY
 * steer, and LogCapture records the hook's log lines.
 */
#include "offscreen/denoise.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "support/scoped_env.h"
#include "support/shared_gpu.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace morvane::denoise {
namespace {

using testing::ScopedEnv;

// Collects the hook's log lines while it lives.
class LogCapture {
 public:
  // Adds an ostream sink to the shared "morvane::denoise" logger. The "%l %v" pattern writes each
  // line as "level message", for example "info OIDN pass applied (...)", which is the form the
  // tests match.
  LogCapture() : logger_(log::get("morvane::denoise")) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
  }
  // pop_back removes the last sink added, so captures that overlap must end in the reverse order
  // of their creation.
  ~LogCapture() { logger_->sinks().pop_back(); }
  std::string text() const { return out_.str(); }
  std::size_t count(std::string_view needle) const {
    const std::string t = text();
    std::size_t n = 0;
    // The search starts again one character past each hit, so matches that overlap are all
    // counted. Each logged line ends in a newline, so count("\n") is the number of messages.
    for (std::size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  // The sink writes into out_ by reference. The destructor body detaches the sink before any
  // member is destroyed, so the logger never writes into a dead stream.
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::sink_ptr sink_;
};

// A 3 x 2 accumulator whose pixels all differ, counts 4 except one empty
// pixel (count 0) whose sums are its raw colour.
std::vector<float> frame() {
  std::vector<float> a;
  for (int i = 0; i < 6; ++i) {
    // Pixel 4 has count 0 and is scaled by max(0, 1) = 1, so it holds (4.1, 4.2, 4.3, 0). Pixel 1
    // holds (1.1, 1.2, 1.3) x 4 = (4.4, 4.8, 5.2, 4).
    const float count = i == 4 ? 0.0f : 4.0f;
    const float scale = std::max(count, 1.0f);
    a.insert(a.end(), {(0.1f + i) * scale, (0.2f + i) * scale, (0.3f + i) * scale, count});
  }
  return a;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

float f32_at(const std::string& s, std::size_t at) {
  float v;
  // memcpy reads a float from any byte offset without depending on alignment.
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

class DenoiseHook : public ::testing::Test {
 protected:
  ScopedEnv env_{{{kEnableVar, "1"}, {kToolVar, STAND_IN_DENOISER}, {"STAND_IN_MODE", std::nullopt},
                  {"STAND_IN_COPY", std::nullopt}}};
  Hook hook_;
};

TEST_F(DenoiseHook, OnlyTheExactValueOneTurnsItOn) {
  // Values close to "1" (a trailing space, "11", "true") all leave the hook off. Comparing against
  // a fresh frame() shows the accumulator was not touched.
  for (const char* value : {"true", "11", "1 ", "0", "yes", ""}) {
    ScopedEnv off{{{kEnableVar, value}}};
    std::vector<float> a = frame();
    EXPECT_EQ(maybe(hook_, a, 3, 2), Outcome::off) << '"' << value << '"';
    EXPECT_EQ(a, frame());
  }
  ScopedEnv unset{{{kEnableVar, std::nullopt}}};
  std::vector<float> a = frame();
  EXPECT_EQ(maybe(hook_, a, 3, 2), Outcome::off);
}

// The switch: "1" the external tool, "guided" the built-in filter, any
// other value neither; the external hook stays off under "guided".
TEST_F(DenoiseHook, TheSwitchNamesOneDenoiserOrNone) {
  struct Case {
    std::optional<const char*> value;
    Mode mode;
  };
  const Case cases[] = {{"1", Mode::external},   {"guided", Mode::guided}, {"Guided", Mode::off},
                        {"guided ", Mode::off},  {"true", Mode::off},      {"", Mode::off},
                        {std::nullopt, Mode::off}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // std::nullopt unsets the variable instead of setting it to "", so the empty value and the
    // unset variable are checked as separate cases.
    ScopedEnv set{{{kEnableVar, c.value ? std::optional<std::string>(*c.value) : std::nullopt}}};
    EXPECT_EQ(mode(), c.mode);
    // Only the modes other than external call maybe, because under "1" maybe would run the tool.
    if (c.mode != Mode::external) {
      std::vector<float> a = frame();
      EXPECT_EQ(maybe(hook_, a, 3, 2), Outcome::off);
      EXPECT_EQ(a, frame());
    }
  }
}

TEST_F(DenoiseHook, AppliesTheToolsColourKeepingCounts) {
  testing::TempDir keep;
  // STAND_IN_COPY makes the program keep a copy of its input, so the test can check exactly what
  // the hook sent.
  ScopedEnv copy{{{"STAND_IN_COPY", (keep.path() / "seen.pfm").string()}}};
  LogCapture log;
  std::vector<float> a = frame();
  ASSERT_EQ(maybe(hook_, a, 3, 2), Outcome::applied);

  // The tool saw the averaged colour, bottom row first.
  const std::string seen = slurp(keep.path() / "seen.pfm");
  const std::string header = "PF\n3 2\n-1.0\n";
  // The data holds 6 pixels x 3 floats x 4 bytes = 72 bytes.
  ASSERT_EQ(seen.size(), header.size() + 6 * 12);
  EXPECT_EQ(seen.substr(0, header.size()), header);
  // The first three file positions hold the image's second row. For example, position 1 is pixel
  // 4, and channel 2 is expected as 0.3 + 4 = 4.3. That is the empty pixel's raw colour divided by
  // 1.
  const int file_order[6] = {3, 4, 5, 0, 1, 2};  // image pixel at each file position
  for (int k = 0; k < 6; ++k)
    for (int c = 0; c < 3; ++c)
      EXPECT_FLOAT_EQ(f32_at(seen, header.size() + (k * 3 + c) * 4), 0.1f * (c + 1) + file_order[k]) << k;

  // The stand-in halves the colour; sums follow, counts stay.
  const std::vector<float> before = frame();
  // The colour is halved and the count is unchanged, so each sum is halved. The empty pixel's raw
  // colour is halved too, and its count stays 0.
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(a[i * 4 + c], 0.5f * before[i * 4 + c]) << i;
    EXPECT_EQ(a[i * 4 + 3], before[i * 4 + 3]);
  }
  EXPECT_EQ(log.count(std::string("info OIDN pass applied (") + STAND_IN_DENOISER + ")"), 1u);
  // No working folder is left after a successful pass.
  EXPECT_FALSE(std::filesystem::exists(work_dir()));
}

TEST_F(DenoiseHook, MissingOrFailingToolWarnsOnceAndEveryFrameStillRenders) {
  struct Case {
    const char* tool;
    const char* mode;
  };
  // There are two ways for the tool to fail: the name is not found on PATH, or the program runs in
  // "fail" mode.
  for (const Case& c : {Case{"morvane-no-such-denoiser", nullptr}, Case{STAND_IN_DENOISER, "fail"}}) {
    ScopedEnv env{{{kToolVar, c.tool}, {"STAND_IN_MODE", c.mode ? std::optional<std::string>(c.mode) : std::nullopt}}};
    // A fresh Hook for each case, because the warning is limited to one per Hook.
    Hook hook;
    LogCapture log;
    for (int f = 0; f < 3; ++f) {
      std::vector<float> a = frame();
      EXPECT_EQ(maybe(hook, a, 3, 2), Outcome::tool_failed);
      EXPECT_EQ(a, frame());
      EXPECT_FALSE(std::filesystem::exists(work_dir()));
    }
    const std::string warning =
        std::string("warning MORVANE_DENOISE=1 but `") + c.tool + "` failed/missing; rendering without OIDN";
    EXPECT_EQ(log.count(warning), 1u) << log.text();
    // Exactly one newline means the warning was the only message logged across all three frames.
    EXPECT_EQ(log.count("\n"), 1u) << log.text();
  }
}

// Anything else that goes wrong costs only the denoising: one warning per
// job, the picture as traced, nothing left behind.
TEST_F(DenoiseHook, AnyOtherFailureWarnsOnceAndKeepsThePicture) {
  testing::TempDir scratch;
  const std::filesystem::path a_file = scratch.path() / "file";
  std::ofstream(a_file) << "x";
  struct Case {
    const char* what;
    std::optional<std::string> mode;
    std::optional<std::string> tmpdir;
    const char* warning;
  };
  // The first three cases give the program's output that is cropped, truncated, or a folder. The
  // last three give a TMPDIR that is empty, missing, or a regular file.
  const Case cases[] = {
      {"cropped output", "crop", std::nullopt, "left no 3 x 2 colour PFM"},
      {"short output", "short", std::nullopt, "left no 3 x 2 colour PFM"},
      {"a folder as output", "folder", std::nullopt, "left no 3 x 2 colour PFM"},
      {"TMPDIR empty", std::nullopt, "", "the temporary folder (TMPDIR) is not a usable folder"},
      {"TMPDIR missing", std::nullopt, (scratch.path() / "gone").string(),
       "the temporary folder (TMPDIR) is not a usable folder"},
      {"TMPDIR a file", std::nullopt, a_file.string(), "the temporary folder (TMPDIR) is not a usable folder"},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{{"STAND_IN_MODE", c.mode}, {"TMPDIR", c.tmpdir}}};
    Hook hook;
    LogCapture log;
    for (int f = 0; f < 2; ++f) {
      std::vector<float> a = frame();
      EXPECT_EQ(maybe(hook, a, 3, 2), Outcome::skipped) << c.what;
      EXPECT_EQ(a, frame()) << c.what;
    }
    EXPECT_EQ(log.count("\n"), 1u) << c.what << ": " << log.text();
    EXPECT_EQ(log.count(std::string("warning MORVANE_DENOISE=1 but ")), 1u) << c.what << ": " << log.text();
    EXPECT_EQ(log.count(c.warning), 1u) << c.what << ": " << log.text();
    EXPECT_EQ(log.count("; rendering without OIDN"), 1u) << c.what;
    // The check for leftovers runs only in the cases that keep TMPDIR unchanged.
    if (!c.tmpdir) {
      EXPECT_FALSE(std::filesystem::exists(work_dir())) << c.what;
    }
  }
}

TEST_F(DenoiseHook, DefaultToolNameIsOidnDenoise) {
  // With kToolVar unset and PATH pointing nowhere, the default name `oidnDenoise` is looked up, is
  // not found, and appears in the warning.
  ScopedEnv env{{{kToolVar, std::nullopt}, {"PATH", "/nonexistent"}}};
  LogCapture log;
  std::vector<float> a = frame();
  EXPECT_EQ(maybe(hook_, a, 3, 2), Outcome::tool_failed);
  EXPECT_EQ(log.count("`oidnDenoise` failed/missing"), 1u) << log.text();
}

TEST_F(DenoiseHook, AFolderThatIsNotOursIsNeverUsed) {
  // Something else already sits at the working folder's path: a link to
  // a folder elsewhere. The hook must neither write into it nor remove it.
  testing::TempDir elsewhere;
  const auto dir = work_dir();
  // Clears whatever is at the working path first, then puts a link to an empty folder elsewhere in
  // its place.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory_symlink(elsewhere.path(), dir);
  std::vector<float> a = frame();
  EXPECT_EQ(maybe(hook_, a, 3, 2), Outcome::skipped);
  EXPECT_EQ(a, frame());
  // The other folder stays empty, so nothing was written through the link. The link is still
  // there, so the hook did not remove it.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir));
  std::filesystem::remove(dir);

  // A real folder others can write to is refused as well.
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0777);
  EXPECT_EQ(maybe(hook_, a, 3, 2), Outcome::skipped);
  std::filesystem::remove_all(dir);
}

TEST(Pfm, RoundTripAndSizeChecks) {
  std::vector<float> a = frame();
  const std::string pfm = to_pfm(a, 3, 2);
  // Read back unchanged: sums = colour x count, the empty pixel x 1.
  std::vector<float> b = frame();
  ASSERT_TRUE(from_pfm(pfm, b, 3, 2));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_FLOAT_EQ(b[i], a[i]) << i;

  struct Case {
    std::string file;
    const char* why;
  };
  // The raw pixel data without the header, reused to build each broken file.
  const std::string data = pfm.substr(std::string("PF\n3 2\n-1.0\n").size());
  const Case bad[] = {
      {"PF\n2 2\n-1.0\n" + data, "another width"},
      {"PF\n3 2 \n-1.0\n" + data, "size line not exact"},
      {"Pf\n3 2\n-1.0\n" + data, "grey PFM"},
      {"PF\n3 2\n-1.0\n" + data.substr(0, data.size() - 1), "one byte short"},
      {"PF\n3 2", "no data"},
      {"", "empty"},
  };
  // Every rejected file also leaves the target unchanged, so a failed read never writes only part
  // of the frame.
  for (const Case& c : bad) {
    std::vector<float> untouched = frame();
    EXPECT_FALSE(from_pfm(c.file, untouched, 3, 2)) << c.why;
    EXPECT_EQ(untouched, frame()) << c.why;
  }
  // The magic line is compared trimmed; the scale is not read.
  std::vector<float> c = frame();
  EXPECT_TRUE(from_pfm("PF \n3 2\nanything\n" + data, c, 3, 2));
}

// The guided denoiser through the hook, on the real device.
class GuidedHook : public testing::SharedGpu {
 protected:
  ScopedEnv env_{{{kEnableVar, "guided"}}};
  Hook hook_;
};

// A 3 x 2 frame's guides: one grey surface facing the camera.
std::vector<float> flat_guides() {
  std::vector<float> g;
  // Eight guide floats per pixel, the same for all six pixels.
  for (int i = 0; i < 6; ++i) g.insert(g.end(), {2.0f, 2.0f, 2.0f, 20.0f, 0.0f, 0.0f, 4.0f, 200.0f});
  return g;
}

TEST_F(GuidedHook, FiltersWithTheGuidesKeepingCounts) {
  LogCapture log;
  std::vector<float> a = frame();
  EXPECT_EQ(guided(hook_, gpu(), a, flat_guides(), 3, 2), Outcome::applied);
  EXPECT_NE(a, frame());
  // Only the colour changes. Every fourth value, starting at index 3, is a count and must stay as
  // it was.
  for (size_t i = 3; i < a.size(); i += 4) EXPECT_EQ(a[i], frame()[i]);
  EXPECT_EQ(log.count("guided denoise applied (3x2)"), 1u);
  // Off unless asked for by name.
  ScopedEnv external{{{kEnableVar, "1"}}};
  std::vector<float> b = frame();
  EXPECT_EQ(guided(hook_, gpu(), b, flat_guides(), 3, 2), Outcome::off);
  EXPECT_EQ(b, frame());
}

TEST_F(GuidedHook, WithoutGuidesItWarnsOnceAndKeepsThePicture) {
  LogCapture log;
  for (int i = 0; i < 3; ++i) {
    std::vector<float> a = frame();
    // An empty guide vector is skipped on every call, but the shared hook_ warns only once.
    EXPECT_EQ(guided(hook_, gpu(), a, {}, 3, 2), Outcome::skipped);
    EXPECT_EQ(a, frame());
  }
  EXPECT_EQ(log.count("MORVANE_DENOISE=guided but this renderer kept no guides; rendering without the guided denoise"),
            1u);
}

}  // namespace
}  // namespace morvane::denoise
