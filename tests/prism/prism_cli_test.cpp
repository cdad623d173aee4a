// --render, --darkside and --caustic as a user meets them: exact log lines,
// the draft clamp, byte-identical repeats, the warning of a caustic that
// receives no photon, and refused sizes, on the built binary at tiny sizes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::run_morvane;
using testing::TempDir;

process::Options shape(const char* value) {
  process::Options o;
  o.env = {{"MORVANE_SHAPE", value ? std::optional<std::string>(value) : std::nullopt}};
  return o;
}
process::Options no_shape() { return shape(nullptr); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string bytes_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

image::Image read(const std::string& path) {
  auto img = png::read_rgba8(path);
  if (auto* e = std::get_if<std::string>(&img)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<image::Image>(img);
}

TEST(CausticCommand, LogLinesAndByteIdenticalRepeats) {
  TempDir dir;
  const std::string a = dir.file("a.png"), b = dir.file("b.png");
  const process::Finished r = run_morvane({"--caustic", a, "4", "40", "30"}, no_shape());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::gpu: caustic GPU: ")) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::prism:   4000000/4000000 photons\n")) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::prism: caustic peak energy ")) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::prism: wrote " + a + "\n")) << r.err;
  EXPECT_FALSE(has(r.err, "warn")) << r.err;
  ASSERT_EQ(run_morvane({"--caustic", b, "4", "40", "30"}, no_shape()).status, 0);
  EXPECT_EQ(bytes_of_file(a), bytes_of_file(b));
  const image::Image img = read(a);
  EXPECT_EQ(img.width, 40u);
  EXPECT_EQ(img.height, 30u);
  int lit = 0;
  for (std::size_t i = 0; i < img.bytes.size(); i += 4) lit += img.bytes[i] + img.bytes[i + 1] + img.bytes[i + 2] > 0;
  EXPECT_GT(lit, 10);
}

TEST(CausticCommand, TetrahedronReceivesNoPhotonAndSaysSo) {
  TempDir dir;
  const std::string out = dir.file("t.png");
  const process::Finished r = run_morvane({"--caustic", out, "1", "20", "20"}, shape("tet"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "warning morvane::prism: no photon reached the wall: the caustic image is black\n")) << r.err;
  EXPECT_TRUE(has(r.err, "caustic peak energy 1e-06\n")) << r.err;
}

TEST(CausticCommand, RefusedSizesAndUnwritablePaths) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--caustic", dir.file("x.png"), "0", "100000", "100000"}, "too large for this GPU"},
      {{"--caustic", dir.file("x.png"), "0", "0", "10"}, "is empty"},
      {{"--caustic", dir.file("x.txt"), "0", "10", "10"}, "write caustic png"},
      {{"--darkside", dir.file("x.png"), "1", "0", "10"}, "is empty"},
      {{"--render", dir.path().string(), "1", "10", "10"}, "failed to write PNG"},
  };
  for (const Case& c : cases) {
    const process::Finished r = run_morvane(c.args);
    EXPECT_EQ(r.status, 101) << c.args[0] << " " << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
  }
}

TEST(DarksideCommand, DraftClampAndLogLines) {
  TempDir dir;
  const std::string out = dir.file("d.png");
  const process::Finished r = run_morvane({"--darkside", out, "100", "40", "30", "--draft"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lines[] = {
      "warning morvane::draft: DRAFT: 64 spp at 20x16\n",
      "info morvane::gpu: prism GPU: ",
      "info morvane::prism: firing 150M photons for caustic ...\n",
      "info morvane::prism: rendering 64 samples at 20x16 ...\n",
      "info morvane::prism:   sample 64/64\n",
      "info morvane::prism: wrote " + out + "\n",
  };
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = r.err.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << "\n---\n" << r.err;
    from = at + line.size();
  }
  const image::Image img = read(out);
  EXPECT_EQ(img.width, 20u);
  EXPECT_EQ(img.height, 16u);
}

TEST(DarksideCommand, RepeatsAreByteIdenticalAndThePyramidDiffers) {
  TempDir dir;
  const std::string a = dir.file("a.png"), b = dir.file("b.png"), c = dir.file("c.png");
  ASSERT_EQ(run_morvane({"--darkside", a, "8", "48", "32"}).status, 0);
  ASSERT_EQ(run_morvane({"--darkside", b, "8", "48", "32"}).status, 0);
  const process::Finished p = run_morvane({"--darkside", c, "8", "48", "32", "pyramid", "20"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(bytes_of_file(a), bytes_of_file(b));
  EXPECT_NE(bytes_of_file(a), bytes_of_file(c));
}

}  // namespace
}  // namespace morvane
