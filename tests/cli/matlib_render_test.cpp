// The material library rendered for real, small: every preview written
// under its name, and an unknown name refused before any work.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "cli/carabiner_jobs.h"
#include "output/png.h"
#include "support/temp_dir.h"

namespace morvane::cli {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Matlib, EveryMaterialIsWrittenUnderItsNameAndEachLooksItsOwn) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "a" / "materials";
  const JobEnd end = render_matlib(folder.string(), draft::Budget{2, 20, 24});
  ASSERT_EQ(end.fatal, "");
  ASSERT_EQ(end.status, 0);
  std::set<std::string> pictures;
  for (const matlib::Material& m : matlib::kLibrary) {
    const fs::path png = folder / (std::string(m.name) + ".png");
    auto img = png::read_rgba8(png);
    ASSERT_TRUE(std::holds_alternative<image::Image>(img)) << png;
    EXPECT_EQ(std::get<image::Image>(img).width, 20u);
    EXPECT_EQ(std::get<image::Image>(img).height, 24u);
    pictures.insert(slurp(png));
  }
  EXPECT_EQ(pictures.size(), matlib::kLibrary.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}),
            static_cast<std::ptrdiff_t>(matlib::kLibrary.size()));
}

TEST(Matlib, OneBallByNameAndAnUnknownNameRefused) {
  testing::TempDir dir;
  const JobEnd end = render_matball("gold", dir.file("gold.png"), draft::Budget{1, 12, 16});
  ASSERT_EQ(end.fatal, "");
  EXPECT_TRUE(fs::is_regular_file(dir.file("gold.png")));
  const JobEnd unknown = render_matball("nope", dir.file("nope.png"), draft::Budget{1, 12, 16});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.fatal, "");
  EXPECT_FALSE(fs::exists(dir.file("nope.png")));
  // A folder that cannot be made is a fatal error naming it.
  std::ofstream(dir.file("file")) << "x";
  const JobEnd blocked = render_matlib(dir.file("file") + "/sub", draft::Budget{1, 12, 16});
  EXPECT_EQ(blocked.status, kFatalStatus);
  EXPECT_EQ(blocked.fatal.rfind("--matlib: create " + dir.file("file") + "/sub: ", 0), 0u) << blocked.fatal;
}

// The concrete ball reads as concrete: mid-grey and neutral where the ball
// faces the camera, not the black of a material without its tint.
TEST(Matlib, TheConcreteSwatchIsMidGrey) {
  testing::TempDir dir;
  const std::string out = dir.file("concrete.png");
  ASSERT_EQ(render_matball("concrete", out, draft::Budget{16, 36, 48}).fatal, "");
  auto read = png::read_rgba8(out);
  ASSERT_TRUE(std::holds_alternative<image::Image>(read));
  const image::Image& img = std::get<image::Image>(read);
  double sum[3] = {0, 0, 0};
  int count = 0;
  // The ball's middle, away from its shaded rim.
  for (uint32_t y = 21; y < 27; ++y)
    for (uint32_t x = 15; x < 21; ++x, ++count)
      for (int c = 0; c < 3; ++c) sum[c] += img.bytes[(std::size_t{y} * img.width + x) * 4 + c];
  for (int c = 0; c < 3; ++c) {
    const double mean = sum[c] / count;
    EXPECT_GT(mean, 100.0) << "channel " << c;
    EXPECT_LT(mean, 220.0) << "channel " << c;
  }
  EXPECT_LT(std::fabs(sum[2] - sum[0]) / count, 20.0) << "not neutral";
}

}  // namespace
}  // namespace morvane::cli
