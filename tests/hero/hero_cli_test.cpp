// --hero and --hero-spin as a user runs them: sample models, the fast
// preview clamp, refusals, frame names and log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "hero_glbs.h"
#include "output/png.h"
#include "support/run_morvane.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::run_morvane;

// Debian's assimp-testmodels: a textured box and a two-cylinder engine.
const std::string kSamples = "/usr/share/assimp/models/glTF2";
// HeroCli::SetUp checks that both sample files exist, so every HeroCli test stops at once with the
// package named, rather than failing later on a --hero refusal.
const std::string kBox = kSamples + "/BoxTextured-glTF-Binary/BoxTextured.glb";
const std::string kEngine = kSamples + "/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// Reads the whole file in binary mode. The tests use it to compare rendered PNGs byte for byte and
// to edit the exported avatar in place.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Decodes to 8-bit RGBA. A reader error is recorded as a non-fatal failure that carries the
// reader's own message.
image::Image read(const fs::path& p) {
  auto r = png::read_rgba8(p);
  if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
  return std::get<image::Image>(r);
}

// Runs with the temporary directory as the working directory, so relative outputs such as
// "out.png" or "spin" land inside it and the test can inspect them there.
process::Finished run_in(const testing::TempDir& dir, std::vector<std::string> args, testing::EnvVars env = {}) {
  process::Options o;
  o.cwd = dir.path().string();
  o.env = std::move(env);
  return run_morvane(std::move(args), o);
}

// Only TEST_F cases use this fixture. The avatar test below makes its own model, so it runs
// without the sample files.
class HeroCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kBox) || !fs::exists(kEngine))
      GTEST_FAIL() << kSamples << " is missing: install the Debian package assimp-testmodels (scripts/setup.sh does)";
  }
};

// The hero camera looks at a -Z front; for our avatar (it carries the role
// marker) the studio's key, fill and back lights turn round to light that
// front as they light a conventional asset's, so its face is brighter than
// the same file's without the marker, which the key lights from behind.
TEST(HeroAvatar, OurAvatarIsLitFromItsFront) {
  testing::TempDir dir;
  // The exported avatar carries the role marker in its JSON chunk.
  ASSERT_EQ(run_in(dir, {"--avatar-export", "avatar.glb"}).status, 0);
  std::string bytes = slurp(dir.path() / "avatar.glb");
  const std::string marker = R"("farholdRole":"avatar")";
  const std::size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // "statue" has as many bytes as "avatar". The JSON chunk's length and every later offset in the
  // GLB therefore stay valid, and only the role changes.
  bytes.replace(at, marker.size(), R"("farholdRole":"statue")");
  std::ofstream(dir.path() / "unmarked.glb", std::ios::binary) << bytes;

  // Renders 4 samples at 192x108 and averages the three colour channels over a head window. That
  // window covers rows 16 to 53 (108 * 15 / 100 up to 108 / 2) and columns 64 to 127, which is
  // 2432 pixels.
  auto head_brightness = [&](const std::string& glb) {
    const process::Finished r = run_in(dir, {"--hero", glb, glb + ".png", "4", "192", "108"});
    EXPECT_EQ(r.status, 0) << r.err;
    const image::Image img = read(dir.path() / (glb + ".png"));
    double sum = 0.0;
    int count = 0;
    for (uint32_t y = img.height * 15 / 100; y < img.height / 2; ++y)
      for (uint32_t x = img.width / 3; x < img.width * 2 / 3; ++x, ++count) {
        const std::size_t i = (std::size_t{y} * img.width + x) * 4;
        sum += img.bytes[i] + img.bytes[i + 1] + img.bytes[i + 2];
      }
    return sum / (3.0 * count);
  };
  const double ours = head_brightness("avatar.glb");
  const double unmarked = head_brightness("unmarked.glb");
  // Lighting from the front must make the face at least 20% brighter than the unmarked copy.
  EXPECT_GT(ours, unmarked * 1.2) << ours << " against " << unmarked;
}

// With MORVANE_FAST set, a request for 500 samples at 100x40 must become 64 samples at 50x20. Both
// log lines and the written image's size have to show the clamp.
TEST_F(HeroCli, FastPreviewClampsSamplesAndSize) {
  testing::TempDir dir;
  process::Finished r =
      run_in(dir, {"--hero", kEngine, "out.png", "500", "100", "40"}, {{"MORVANE_FAST", std::string("1")}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("FAST PREVIEW: 64 spp at 50x20 — do not ship"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tracing 64 samples at 50x20"), std::string::npos) << r.err;
  const image::Image img = read(dir.path() / "out.png");
  EXPECT_EQ(img.width, 50u);
  EXPECT_EQ(img.height, 20u);
}

// a.png is the baseline. b.png adds three non-finite angle arguments plus non-finite HERO_TARGET
// and HERO_APERTURE, and it must match byte for byte. This also needs the same render to be
// identical from run to run.
TEST_F(HeroCli, KnobsAndAnglesThatAreNotFiniteChangeNothing) {
  testing::TempDir dir;
  ASSERT_EQ(run_in(dir, {"--hero", kBox, "a.png", "1", "24", "16"}).status, 0);
  process::Finished r = run_in(dir, {"--hero", kBox, "b.png", "1", "24", "16", "nan", "inf", "-inf"},
                               {{"HERO_TARGET", std::string("nan,0,0")}, {"HERO_APERTURE", std::string("nan")}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir.path() / "a.png"), slurp(dir.path() / "b.png"));
}

// Every refusal must exit with status 101, name its cause in stderr and leave no x.png behind. The
// missing-file case checks only the "--hero: " prefix, because the rest of its message comes from
// the loader.
TEST_F(HeroCli, RefusalsNameTheirCause) {
  testing::TempDir dir;
  testing::write_empty(dir.file("empty.glb"));
  struct Case { std::vector<std::string> args; std::string prefix; };
  const Case cases[] = {
      {{"--hero", "empty.glb", "x.png", "1", "16", "16"}, "--hero: the model has no triangles\n"},
      {{"--hero", "missing.glb", "x.png"}, "--hero: "},
      {{"--hero-spin", "empty.glb", "f", "1", "1", "16", "16"}, "--hero: the model has no triangles\n"},
      {{"--hero", kBox, "x.png", "1", "16", "16"}, "--hero: HERO_TEX: "},
  };
  for (const Case& c : cases) {
    testing::EnvVars env;
    // HERO_TEX is set only for the case whose prefix expects it, and it points at a file that was
    // never written.
    if (c.prefix.starts_with("--hero: HERO_TEX")) env.emplace_back("HERO_TEX", dir.file("nope.png"));
    process::Finished r = run_in(dir, c.args, env);
    EXPECT_EQ(r.status, 101) << c.args[1];
    EXPECT_NE(r.err.find(c.prefix), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "x.png"));
  }
}

TEST_F(HeroCli, SpinFramesAndLogLines) {
  testing::TempDir dir;
  // The spin model's path is padded with spaces, and the run must still succeed.
  process::Finished r = run_in(dir, {"--hero-spin", kBox, "spin", "3", "1", "20", "16"},
                               {{"HERO_SPIN_GLB", "  " + kEngine + " "}, {"HERO_ROLL", std::string("30")}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path() / "spin")) names.insert(e.path().filename().string());
  // Exactly three frames, numbered from zero with four digits.
  EXPECT_EQ(names, (std::set<std::string>{"frame_0000.png", "frame_0001.png", "frame_0002.png"}));
  // Frame counters in the log start at 1, and the last frame reports "0s left".
  for (const char* line : {"hero GPU: ", "hero frame 1/3 (", "hero frame 3/3 (0s left)"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(r.err.find(" frames in spin"), std::string::npos) << "the hero spin has no closing line";
  EXPECT_FALSE(fs::exists(dir.path() / "renders" / "progress.json"));
  EXPECT_EQ(read(dir.path() / "spin" / "frame_0002.png").width, 20u);
  // The first and last frames differ, so the subject or camera moves between frames.
  EXPECT_NE(slurp(dir.path() / "spin" / "frame_0000.png"), slurp(dir.path() / "spin" / "frame_0002.png"));
}

}  // namespace
}  // namespace morvane
