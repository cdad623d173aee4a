/*
 * Runs apply_demo_args over a table of gem-demo argument lists and checks the output name,
 * samples, size and seed each one leaves on a fresh scene. Expected defaults come from a
 * default-built GemScene.
 */
#include "cli/still_args.h"

#include <gtest/gtest.h>

namespace morvane::cli {
namespace {

TEST(DemoArgs, EachNumberOnlyWhenItParsesAndTheSizeOnlyAsAPair) {
  struct Case {
    Args args;
    std::string out;
    uint32_t spp, width, height, seed;
  };
  // Defaults are read from an untouched scene, so the table follows whatever values the scene
  // ships with.
  const scene::GemScene d;
  // '+64' is taken as 64, while '-64', '24x' and '-1' are each rejected and leave their own
  // default.
  const std::vector<Case> cases = {
      {{"morvane", "--gem"}, "gem.png", d.render.samples, d.render.width, d.render.height, d.params.seed},
      {{"morvane", "--gem", "a.png", "+64", "320", "240", "9"}, "a.png", 64, 320, 240, 9},
      // A width without a height leaves the size alone.
      {{"morvane", "--gem", "a.png", "500", "1920"}, "a.png", 500, d.render.width, d.render.height, d.params.seed},
      {{"morvane", "--gem", "a.png", "-64", "320", "24x", "-1"}, "a.png", d.render.samples, d.render.width,
       d.render.height, d.params.seed},
      // Another flag in a number's place simply does not parse.
      {{"morvane", "--gem", "a.png", "--draft", "16", "12"}, "a.png", d.render.samples, 16, 12, d.params.seed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    scene::GemScene s;
    // The last argument is the name used when no output path follows the flag, as the first case
    // shows.
    EXPECT_EQ(apply_demo_args(s, c.args, 1, "gem.png"), c.out);
    EXPECT_EQ(s.render.samples, c.spp);
    EXPECT_EQ(s.render.width, c.width);
    EXPECT_EQ(s.render.height, c.height);
    EXPECT_EQ(s.params.seed, c.seed);
  }
}

}  // namespace
}  // namespace morvane::cli
