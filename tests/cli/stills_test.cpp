// The stills as a user runs them: the binary, a scene or demo flag, a PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::run_morvane;

// Reads the whole file as bytes so renders can be compared exactly; a missing file gives an empty
// string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GemStill, ZeroSamplesGiveABlackPictureOfTheAskedSize) {
  testing::TempDir dir;
  const std::string out = dir.file("o.png");
  // Zero samples still writes a PNG of the asked 16x12, and every pixel's colour channels must be
  // zero; alpha is not checked.
  process::Finished r = run_morvane({"--gem", out, "0", "16", "12"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto img = png::read_rgba8(out);
  ASSERT_TRUE(std::holds_alternative<image::Image>(img)) << std::get<std::string>(img);
  const image::Image& i = std::get<image::Image>(img);
  EXPECT_EQ(i.width, 16u);
  EXPECT_EQ(i.height, 12u);
  for (size_t p = 0; p < i.bytes.size(); p += 4) {
    ASSERT_EQ(i.bytes[p], 0);
    ASSERT_EQ(i.bytes[p + 1], 0);
    ASSERT_EQ(i.bytes[p + 2], 0);
  }
}

TEST(GemStill, SameInputsSameBytesWhateverTheBatch) {
  testing::TempDir dir;
  const std::vector<std::string> args = {"3", "24", "18"};
  auto render = [&](const std::string& name, std::optional<std::string> batch) {
    process::Options o;
    // The batch variable is unset for the first two runs and set to 16 for the third; all three
    // byte strings must match, so the batch size must not change the picture.
    o.env = {{"MORVANE_BATCH", batch}};
    std::vector<std::string> a = {"--gem", dir.file(name)};
    a.insert(a.end(), args.begin(), args.end());
    process::Finished r = run_morvane(a, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // Each run must also log the device line, the trace size and the final sample count.
    EXPECT_NE(r.err.find("gem GPU: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tracing 3 samples at 24x18 ..."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  sample 3/3"), std::string::npos) << r.err;
    return slurp(dir.file(name));
  };
  std::string a = render("a.png", std::nullopt);
  std::string b = render("b.png", std::nullopt);
  std::string c = render("c.png", std::string("16"));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

TEST(GemStill, UnwritableOutputFailsBeforeTracing) {
  testing::TempDir dir;
  std::ofstream(dir.file("file")) << "x";
  // One path lies under a regular file, so its folder can never be made, and the other has a .jpg
  // name; both must exit 101 with the PNG write message at the very start of stderr.
  for (const std::string& out : {dir.file("file") + "/o.png", dir.file("o.jpg")}) {
    process::Finished r = run_morvane({"--gem", out, "1", "8", "8"});
    EXPECT_EQ(r.status, 101) << out;
    EXPECT_EQ(r.err.rfind("failed to write PNG: ", 0), 0u) << r.err;  // before the mesh and the GPU
  }
}

TEST(RenderScene, EveryRecipeRenders) {
  testing::TempDir dir;
  // Each recipe name is first turned into a scene file by --scene-new, then that file is rendered
  // at 2 samples, 8x8.
  const char* built[] = {"blank", "petrol", "emerald", "gem",  "avatar", "carabiner",
                         "tire",  "tide",   "mark",    "can",  "jelly", "slab"};
  for (const char* recipe : built) {
    SCOPED_TRACE(recipe);
    const std::string scene = dir.file(std::string(recipe) + ".scene");
    const std::string out = dir.file(std::string(recipe) + ".png");
    ASSERT_EQ(run_morvane({"--scene-new", recipe, scene}).status, 0);
    process::Finished r = run_morvane({"--render-scene", scene, out, "2", "8", "8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(out));
  }
}

}  // namespace
}  // namespace morvane
