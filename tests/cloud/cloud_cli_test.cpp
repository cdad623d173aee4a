// --cloud as a user meets it: the arguments, the log lines, draft mode, the
// environment and the refusals, on the built binary at tiny sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::run_morvane;
using testing::TempDir;

// Puts the given variable settings into otherwise default-constructed process options for
// run_morvane.
process::Options with_env(std::vector<std::pair<std::string, std::optional<std::string>>> env) {
  process::Options options;
  options.env = std::move(env);
  return options;
}

// Plain substring test used for every stderr check; an empty `part` always matches, since find of
// an empty string returns 0.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every stderr line that contains `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  // Splits on '\n' and keeps the lines containing `part`, without their newline. For example,
  // "a\nb" gives "a" and "b", and "a\n" gives only "a", because the loop stops once start reaches
  // the size.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may have no newline; taking the rest of the text keeps it from being dropped.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (has(line, part)) out.push_back(line);
    // Steps past the newline; after the last line this passes the size and ends the loop.
    start = end + 1;
  }
  return out;
}

// Checks what the words after --cloud select. A transport whose first character is 'p' gives
// [path] and anything else gives [march]; an unreadable or negative sample count falls back to a
// per-transport count; the last two words give the written image's width and height.
TEST(CloudCommand, ArgumentsPickTransportSamplesAndSize) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the start line after its log prefix
    uint32_t w, h;
  };
  const std::string out = dir.file("c.png");
  const Case cases[] = {
      {{out, "march", "2", "16", "12"}, "cloud [march] 2 spp at 16x12 (sigma 0.7, exposure 1.6)", 16, 12},
      {{out, "p", "3", "16", "8"}, "cloud [path] 3 spp at 16x8 (sigma 0.7, exposure 1.6)", 16, 8},
      {{out, "pmarch", "1", "8", "8"}, "cloud [path] 1 spp at 8x8", 8, 8},  // only the first character counts
      {{out, "Path", "1", "8", "8"}, "cloud [march] 1 spp at 8x8", 8, 8},   // case-sensitive
      {{out, "path", "x", "8", "8"}, "cloud [path] 512 spp at 8x8", 8, 8},  // default spp of the path tracer
      {{out, "march", "-4", "8", "8"}, "cloud [march] 16 spp at 8x8", 8, 8},
  };
  // Every case writes to the same c.png, so each read below sees only that case's output.
  for (const Case& c : cases) {
    // Prints the argument list, so a failure names the case that broke.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--cloud"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Every case runs with the same MORVANE_BATCH, so only the arguments differ between cases.
    const process::Finished r = run_morvane(args, with_env({{"MORVANE_BATCH", "512"}}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Exactly one start line. A second line would mean the arguments were read twice, or the
    // render restarted.
    ASSERT_EQ(lines_with(r.err, "cloud [").size(), 1u) << r.err;
    // A substring check, so a case's `want` may leave out the sigma and exposure tail of the line.
    EXPECT_TRUE(has(r.err, "morvane::cloud: " + c.want)) << r.err;
    // Reading the PNG back shows that the size arguments reached the file, not only the log.
    auto img = png::read_rgba8(out);
    // read_rgba8 yields either an image or an error string; the string is printed when decoding
    // fails.
    ASSERT_TRUE(std::holds_alternative<image::Image>(img)) << std::get<std::string>(img);
    EXPECT_EQ(std::get<image::Image>(img).width, c.w);
    EXPECT_EQ(std::get<image::Image>(img).height, c.h);
  }
}

// A full run's stderr: the device line, the progress lines and the single closing CLOUD_DONE
// summary.
TEST(CloudCommand, LogLinesOfAWholeRender) {
  TempDir dir;
  const std::string out = dir.file("c.png");
  // 130 samples in batches of 7: the count passes 64 at 70 and ends at 130.
  const process::Finished r =
      run_morvane({"--cloud", out, "march", "130", "8", "8"}, with_env({{"MORVANE_BATCH", "7"}}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "morvane::gpu: cloud GPU: ")) << r.err;
  // Compared as a whole vector, so any extra progress line (for example at 63 or 77) fails the
  // test; the two leading spaces tell progress lines from other lines.
  EXPECT_EQ(lines_with(r.err, "  sample "),
            (std::vector<std::string>{"info morvane::cloud:   sample 70/130", "info morvane::cloud:   sample 130/130"}))
      << r.err;
  // The CLOUD_DONE line holds a timing that changes from run to run, so only its fixed start and
  // end are compared.
  const auto done = lines_with(r.err, "CLOUD_DONE");
  ASSERT_EQ(done.size(), 1u) << r.err;
  EXPECT_TRUE(done[0].starts_with("info morvane::cloud: CLOUD_DONE mode=march 130spp 8x8 in ")) << done[0];
  EXPECT_TRUE(done[0].ends_with(" ms/sample) -> " + out)) << done[0];
  // Without --draft or MORVANE_DRAFT, nothing may mention draft mode.
  EXPECT_FALSE(has(r.err, "DRAFT")) << r.err;
}

// With --draft, a path request of 2000 spp at 40x34 is rendered as march at 64 spp and 20x17, half
// of each side. Each change gets its own warning under morvane::draft.
TEST(CloudCommand, DraftMarchesWithFewerSamplesAtHalfSize) {
  TempDir dir;
  const std::string out = dir.file("c.png");
  const process::Finished r = run_morvane({"--cloud", out, "path", "2000", "40", "34", "--draft"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "warning morvane::draft: DRAFT: cloud transport path -> march (ground truth needs a non-draft "
                         "run)\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "warning morvane::draft: DRAFT: 64 spp at 20x17\n")) << r.err;
  EXPECT_TRUE(has(r.err, "cloud [march] 64 spp at 20x17 ")) << r.err;
  EXPECT_TRUE(has(r.err, "CLOUD_DONE mode=march 64spp 20x17 in ")) << r.err;
  // The transport switch comes first, then the clamp, then the device.
  EXPECT_LT(r.err.find("path -> march"), r.err.find("DRAFT: 64 spp"));
  EXPECT_LT(r.err.find("DRAFT: 64 spp"), r.err.find("cloud GPU"));

  // A march request in draft mode says nothing about the transport.
  const process::Finished m = run_morvane({"--cloud", out, "march", "4", "8", "8"}, with_env({{"MORVANE_DRAFT", "1"}}));
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_FALSE(has(m.err, "cloud transport")) << m.err;
  EXPECT_TRUE(has(m.err, "cloud [march] 4 spp at 16x16 ")) << m.err;
}

// Environment values and sample counts that cannot be used fall back to defaults. Sigma must be
// positive and exposure finite. An unparsable exposure falls back silently, and 0 spp becomes 1
// with a warning.
TEST(CloudCommand, UnusableNumbersTakeSafeValues) {
  TempDir dir;
  const std::string out = dir.file("c.png");
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string spp;
    std::string start;                 // the start line's tail
    std::optional<std::string> warns;  // a warning that must be logged
  };
  const Case cases[] = {
      {{{"CLOUD_SIGMA", "0"}}, "1", "1 spp at 8x8 (sigma 0.7, exposure 1.6)", "CLOUD_SIGMA=0 is not a positive number"},
      {{{"CLOUD_SIGMA", "-2"}}, "1", "(sigma 0.7, exposure 1.6)", "CLOUD_SIGMA=-2"},
      {{{"CLOUD_EXPOSURE", "inf"}}, "1", "(sigma 0.7, exposure 1.6)", "CLOUD_EXPOSURE=inf is not a finite number"},
      {{{"CLOUD_EXPOSURE", "bright"}}, "1", "(sigma 0.7, exposure 1.6)", std::nullopt},
      {{{"CLOUD_SIGMA", "2.5"}, {"CLOUD_EXPOSURE", "0.5"}}, "1", "(sigma 2.5, exposure 0.5)", std::nullopt},
      {{}, "0", "1 spp at 8x8", "0 spp requested; rendering 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // Each case sets only its own variables; the transport and size stay fixed, so only the start
    // line's tail varies.
    const process::Finished r = run_morvane({"--cloud", out, "march", c.spp, "8", "8"}, with_env(c.env));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, c.start)) << r.err;
    if (c.warns) {
      EXPECT_TRUE(has(r.err, "warning morvane::cloud: ") && has(r.err, *c.warns)) << r.err;
    } else {
      // Any "warn" text anywhere in stderr fails a silent case, whichever logger wrote it.
      EXPECT_FALSE(has(r.err, "warn")) << r.err;
    }
  }
}

// Output paths that cannot be written are refused with exit status 101 before a device is opened.
// Both a non-.png name and a directory fail with "write cloud png: ", and no "cloud GPU" line may
// appear.
TEST(CloudCommand, RefusalsComeBeforeAnyGpuWork) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--cloud", dir.file("c.txt"), "march", "1", "8", "8"}, "write cloud png: "},
      {{"--cloud", dir.path().string(), "march", "1", "8", "8"}, "write cloud png: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const process::Finished r = run_morvane(c.args);
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_FALSE(has(r.err, "cloud GPU")) << r.err;
  }
  // A zero width is refused by its pixel size, and no file may be created for it.
  const process::Finished empty = run_morvane({"--cloud", dir.file("e.png"), "march", "1", "0", "8"});
  EXPECT_EQ(empty.status, 101);
  EXPECT_TRUE(has(empty.err, "cannot render a cloud image of 0 x 8 pixels")) << empty.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("e.png")));
}

}  // namespace
}  // namespace morvane
