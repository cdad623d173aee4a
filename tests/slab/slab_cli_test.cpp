// The slab, the paper set and the drop as a user runs them: pictures,
// knobs that do not parse, frame names and log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::run_morvane;

// Reads the whole file as raw bytes, so two renders can be compared byte for byte.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// On a read error this records a failure. std::get then throws bad_variant_access, which ends the
// test instead of returning an empty image.
image::Image read(const fs::path& p) {
  auto r = png::read_rgba8(p);
  if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
  return std::get<image::Image>(r);
}

// Runs the binary with the temporary folder as its working folder, so every output and the renders
// folder land inside it.
process::Finished run_in(const testing::TempDir& dir, std::vector<std::string> args,
                         testing::EnvVars env = {}) {
  process::Options o;
  o.cwd = dir.path().string();
  o.env = std::move(env);
  return run_morvane(std::move(args), o);
}

// Knobs that are text, NaN or infinite render exactly as unset ones.
const testing::EnvVars kBadKnobs = {{"SLAB_DROP", std::string("nan")},    {"CONCRETE_TILE", std::string("abc")},
                                    {"SUN_AZ", std::string("inf")},       {"KEY", std::string("NaN")},
                                    {"SET_DIST", std::string("-inf")},    {"SET_PITCH", std::string("1e99")},
                                    {"SLAB_STONE_X", std::string("")},    {"EXPOSURE", std::string("nan")}};

TEST(SlabStill, RendersAndIgnoresKnobsThatAreNotFiniteNumbers) {
  testing::TempDir dir;
  process::Finished r = run_in(dir, {"--slab", "a.png", "1", "24", "30"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The vertex and triangle counts are fixed numbers, so any change to the slab mesh breaks this
  // line.
  EXPECT_NE(r.err.find("slab: 208367 verts, 412128 tris, "), std::string::npos) << r.err;
  const image::Image a = read(dir.path() / "a.png");
  EXPECT_EQ(a.width, 24u);
  EXPECT_EQ(a.height, 30u);

  process::Finished bad = run_in(dir, {"--slab", "b.png", "1", "24", "30"}, kBadKnobs);
  ASSERT_EQ(bad.status, 0) << bad.err;
  EXPECT_NE(bad.err.find("SLAB_DROP=\"nan\" is not a finite number; using 0"), std::string::npos) << bad.err;
  // The byte-for-byte match proves that each bad knob falls back to exactly the value an unset
  // knob gives.
  EXPECT_EQ(slurp(dir.path() / "a.png"), slurp(dir.path() / "b.png"));
}

// The backdrop behind the stone is dark and smooth: no pixel there stands
// out from its eight neighbours as a speck of light (a glossy floor under
// the set once mirrored the softboxes into it).
TEST(SlabStill, TheBackdropHasNoIsolatedBrightSpecks) {
  testing::TempDir dir;
  process::Finished r = run_in(dir, {"--slab", "s.png", "16", "216", "270"});
  ASSERT_EQ(r.status, 0) << r.err;
  const image::Image img = read(dir.path() / "s.png");
  ASSERT_EQ(img.height, 270u);
  // Averages the three colour bytes of a pixel, assuming rows are packed at four bytes per pixel
  // with no padding.
  auto lum = [&](uint32_t x, uint32_t y) {
    const std::size_t i = (std::size_t{y} * img.width + x) * 4;
    return (img.bytes[i] + img.bytes[i + 1] + img.bytes[i + 2]) / 3.0;
  };
  // The outer row and column are skipped, so every tested pixel has all eight neighbours. At 270
  // rows, the scan covers rows 1 to 93.
  std::vector<std::string> specks;
  // The rows above the stone show only the backdrop.
  for (uint32_t y = 1; y < img.height * 35 / 100; ++y)
    for (uint32_t x = 1; x + 1 < img.width; ++x) {
      double around = 0.0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy) around += lum(x + dx, y + dy);
      // A speck is a pixel more than 25 levels above the mean of its eight neighbours.
      if (lum(x, y) > around / 8.0 + 25.0) specks.push_back(std::to_string(x) + "," + std::to_string(y));
    }
  EXPECT_TRUE(specks.empty()) << specks.size() << " specks, the first at " << specks.front();
}

TEST(PaperSet, TheAngleTurnsTheStoneAndBadKnobsChangeNothing) {
  testing::TempDir dir;
  const std::vector<std::string> at0 = {"--set", "a.png", "1", "20", "28", "31", "0"};
  ASSERT_EQ(run_in(dir, at0).status, 0);
  process::Finished turned = run_in(dir, {"--set", "b.png", "1", "20", "28", "31", "90"});
  ASSERT_EQ(turned.status, 0) << turned.err;
  // Turning to 90 degrees must give different bytes, which shows that the angle reaches the
  // render.
  EXPECT_NE(slurp(dir.path() / "a.png"), slurp(dir.path() / "b.png"));
  // A NaN angle leaves the studio's own turn; "nan" knobs are unset.
  ASSERT_EQ(run_in(dir, {"--set", "c.png", "1", "20", "28", "31", "nan"}).status, 0);
  ASSERT_EQ(run_in(dir, {"--set", "d.png", "1", "20", "28", "31", "x"}, kBadKnobs).status, 0);
  // A NaN angle and a non-numeric angle with bad knobs must render identically, so both fall back
  // to the studio's own turn.
  EXPECT_EQ(slurp(dir.path() / "c.png"), slurp(dir.path() / "d.png"));
  EXPECT_EQ(read(dir.path() / "d.png").height, 28u);
}

TEST(Drop, ThreeDigitFramesOffsetsInTheLogAndTheDraftClamp) {
  testing::TempDir dir;
  // The draft setting clamps the job. Although 48 by 60 was asked for, the log and the frames show
  // 1 spp at 24 by 30.
  process::Finished r =
      run_in(dir, {"--drop", "fall", "3", "1", "48", "60"}, {{"MORVANE_DRAFT", std::string("1")}});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each line is searched for anywhere in the error stream. The offsets and rest_y are printed to
  // fixed digits, so a change in the fall shows here.
  for (const char* line : {"drop: 3 frames, rest_y=-0.07, first offsets [2.4972777, 2.4918358, 2.4836771]\n",
                           "DRAFT: 1 spp at 24x30", "drop GPU: ", "drop: wrote 3 frames to fall\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path() / "fall")) names.insert(e.path().filename().string());
  // Frame names are zero-padded to three digits and counted from 000.
  EXPECT_EQ(names, (std::set<std::string>{"frame_000.png", "frame_001.png", "frame_002.png"}));
  const image::Image first = read(dir.path() / "fall" / "frame_000.png");
  EXPECT_EQ(first.width, 24u);
  EXPECT_EQ(first.height, 30u);
  // The progress file follows the job.
  EXPECT_NE(slurp(dir.path() / "renders" / "progress.json").find("\"drop\""), std::string::npos);
}

TEST(Drop, NoFramesStillMakesTheFolder) {
  testing::TempDir dir;
  // Zero frames still log a line with an empty offset list and create the folder, left empty.
  process::Finished none = run_in(dir, {"--drop", "empty", "0"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.err.find("drop: 0 frames, rest_y=-0.07, first offsets []\n"), std::string::npos) << none.err;
  EXPECT_TRUE(fs::is_directory(dir.path() / "empty"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "empty"));
}

}  // namespace
}  // namespace morvane
