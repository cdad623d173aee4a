// The mesh tracer through the command line: `--render-scene` on `.scene`
// files of the blank recipe, looked at in the PNG it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "output/png.h"
#include "world_knobs.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane::testing {
namespace {

image::Image render_scene(const TempDir& dir, const std::string& scene_text) {
  const std::string scene = dir.file("cube.scene");
  const std::string png = dir.file("cube.png");
  std::ofstream(scene) << scene_text;
  const process::Finished run = run_morvane({"--render-scene", scene, png, "4", "96", "72"});
  EXPECT_EQ(run.status, 0) << run.err;
  auto img = png::read_rgba8(png);
  if (auto* e = std::get_if<std::string>(&img)) {
    ADD_FAILURE() << *e << "\n" << run.err;
    return {};
  }
  return std::get<image::Image>(std::move(img));
}

// The black world prints black; the lit gold cube prints warm in the
// middle of the frame, where it stands.
TEST(RenderSceneCli, BlackWorldPrintsBlackAndGoldPrintsWarm) {
  TempDir dir;
  const image::Image black = render_scene(dir, "recipe=blank\ncube_mat=6\n" + black_world());
  ASSERT_EQ(black.width, 96u);
  ASSERT_EQ(black.height, 72u);
  for (size_t i = 0; i < black.bytes.size(); i += 4)
    ASSERT_EQ(black.bytes[i] | black.bytes[i + 1] | black.bytes[i + 2], 0) << "pixel " << i / 4;

  const image::Image gold = render_scene(dir, "recipe=blank\ncube_mat=6\n");
  ASSERT_EQ(gold.width, 96u);
  int r = 0, g = 0, b = 0;
  for (uint32_t y = 30; y < 42; ++y)
    for (uint32_t x = 42; x < 54; ++x) {
      const size_t i = (size_t{y} * gold.width + x) * 4;
      r += gold.bytes[i];
      g += gold.bytes[i + 1];
      b += gold.bytes[i + 2];
    }
  EXPECT_GT(r, g) << r << " " << g << " " << b;
  EXPECT_GT(g, b) << r << " " << g << " " << b;
}

// How far neighbouring pixels differ, on average over the picture: the
// noise of a picture of smooth surfaces.
double roughness(const image::Image& img) {
  double sum = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 1; x < img.width; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(img.bytes[(size_t{y} * img.width + x) * 4 + c]) -
                        int(img.bytes[(size_t{y} * img.width + x - 1) * 4 + c]));
  return sum / (double(img.height) * (img.width - 1) * 3);
}

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// MORVANE_DENOISE=guided cleans a still and every frame of a sequence;
// other values than the exact name leave the picture as traced.
TEST(RenderSceneCli, TheGuidedDenoiserIsOnByNameForStillsAndSequences) {
  TempDir dir;
  const std::string scene = dir.file("cube.scene");
  std::ofstream(scene) << "recipe=blank\ncube_mat=6\n";
  struct Run {
    image::Image picture;
    std::string log;
  };
  auto still = [&](std::optional<std::string> value, const std::string& name) {
    const std::string png = dir.file(name + ".png");
    const process::Finished run =
        run_morvane({"--render-scene", scene, png, "8", "96", "72"}, {.env = {{"MORVANE_DENOISE", value}}, .cwd = {}});
    EXPECT_EQ(run.status, 0) << run.err;
    auto img = png::read_rgba8(png);
    if (auto* e = std::get_if<std::string>(&img)) {
      ADD_FAILURE() << *e << "\n" << run.err;
      return Run{};
    }
    return Run{std::get<image::Image>(std::move(img)), run.err};
  };
  const Run plain = still(std::nullopt, "plain");
  const Run named_otherwise = still("Guided", "other");
  const Run guided = still("guided", "guided");
  EXPECT_EQ(named_otherwise.picture.bytes, plain.picture.bytes);
  EXPECT_EQ(count_of(plain.log, "guided denoise applied"), 0u);
  EXPECT_EQ(count_of(guided.log, "guided denoise applied (96x72)"), 1u) << guided.log;
  EXPECT_LT(roughness(guided.picture), 0.7 * roughness(plain.picture));

  const process::Finished film = run_morvane({"--canspin", dir.file("can"), "3", "4", "32", "24"},
                                             {.env = {{"MORVANE_DENOISE", "guided"}}, .cwd = {}});
  EXPECT_EQ(film.status, 0) << film.err;
  EXPECT_EQ(count_of(film.err, "guided denoise applied (32x24)"), 3u) << film.err;
}

}  // namespace
}  // namespace morvane::testing
