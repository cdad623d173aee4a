// The mesh tracer through the command line: `--render-scene` on `.scene`
// files of the blank recipe, looked at in the PNG it writes.
#include <gtest/gtest.h>

#include <fstream>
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

}  // namespace
}  // namespace morvane::testing
