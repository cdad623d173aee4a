// --render, --darkside and --caustic as a user meets them: exact log lines,
// the draft clamp, byte-identical repeats, the warning of a caustic that
// receives no photon, and refused sizes, on the built binary at tiny sizes.
#include <gtest/gtest.h>

#include <algorithm>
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

// Builds run options whose only environment entry is MORVANE_SHAPE. A string sets it, and a null
// pointer stores std::nullopt for it instead of a string.
process::Options shape(const char* value) {
  process::Options o;
  o.env = {{"MORVANE_SHAPE", value ? std::optional<std::string>(value) : std::nullopt}};
  return o;
}
process::Options no_shape() { return shape(nullptr); }

// Matches anywhere in the text, so an expected log line that ends in "\n" must also end at that
// point in the output.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads the file as raw bytes for exact comparison. A file that cannot be opened yields an empty
// string.
std::string bytes_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// On a decode error this records a non-fatal failure with the decoder's message and returns a
// value-initialised Image, so the test goes on to its size checks instead of stopping here.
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
  // The log below expects 4000000 photons for the argument "4", so here the first number counts
  // millions of photons; 40 x 30 is the image size checked further down.
  const process::Finished r = run_morvane({"--caustic", a, "4", "40", "30"}, no_shape());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::gpu: caustic GPU: ")) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::prism:   4000000/4000000 photons\n")) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::prism: caustic peak energy ")) << r.err;
  EXPECT_TRUE(has(r.err, "info morvane::prism: wrote " + a + "\n")) << r.err;
  // "warn" also matches "warning", so this rules out any warning line at all.
  EXPECT_FALSE(has(r.err, "warn")) << r.err;
  // A second run with the same arguments, written to another file, must give the same bytes. This
  // shows the caustic output depends only on its arguments.
  ASSERT_EQ(run_morvane({"--caustic", b, "4", "40", "30"}, no_shape()).status, 0);
  EXPECT_EQ(bytes_of_file(a), bytes_of_file(b));
  const image::Image img = read(a);
  EXPECT_EQ(img.width, 40u);
  EXPECT_EQ(img.height, 30u);
  int lit = 0;
  // Steps 4 bytes per RGBA pixel and ignores alpha. A pixel counts as lit when R+G+B is above
  // zero, so more than 10 of the 1200 pixels must have received light.
  for (std::size_t i = 0; i < img.bytes.size(); i += 4) lit += img.bytes[i] + img.bytes[i + 1] + img.bytes[i + 2] > 0;
  EXPECT_GT(lit, 10);
}

// Hue in degrees of a saturated colour, red near 0 (a red just below 360
// reads as negative), running through yellow, green and blue to violet.
float hue_of(int r, int g, int b) {
  // Standard HSV hue, with the sector chosen by the largest channel. Callers pass only pixels
  // whose max minus min is at least 150, so span is never zero here. Example: (0, 0, 255) gives
  // 60*(4+0) = 240. (255, 0, 10) gives -2.35, which becomes 357.6 and, being above 330, is
  // returned as -2.35 again.
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  const float span = static_cast<float>(hi - lo);
  float h = 0.0f;
  if (hi == r)
    h = 60.0f * static_cast<float>(g - b) / span;
  else if (hi == g)
    h = 60.0f * (2.0f + static_cast<float>(b - r) / span);
  else
    h = 60.0f * (4.0f + static_cast<float>(r - g) / span);
  if (h < 0.0f) h += 360.0f;
  return h > 330.0f ? h - 360.0f : h;
}

// The default still frames the prism's spectrum on the wall: one band of
// strongly coloured pixels whose hue runs from red at the top to violet at
// the bottom, as the glass bends short waves the most. (The glass's own
// coloured sparkle at a few samples lies in other columns.)
TEST(RenderCommand, TheDefaultStillShowsTheSpectrumOnTheWallInHueOrder) {
  TempDir dir;
  const std::string out = dir.file("r.png");
  // 8 samples at 160x100, with MORVANE_SHAPE not given a value.
  const process::Finished r = run_morvane({"--render", out, "8", "160", "100"}, no_shape());
  ASSERT_EQ(r.status, 0) << r.err;
  const image::Image img = read(out);
  ASSERT_EQ(img.width, 160u);
  // A pixel is "colourful" when its strongest and weakest channels differ by at least 150, which
  // greys and dim pixels never reach.
  auto colourful = [&](uint32_t x, uint32_t y) {
    const std::size_t i = (std::size_t{y} * img.width + x) * 4;
    const int cr = img.bytes[i], cg = img.bytes[i + 1], cb = img.bytes[i + 2];
    return std::max({cr, cg, cb}) - std::min({cr, cg, cb}) >= 150;
  };
  std::vector<int> per_column(img.width, 0);
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) per_column[x] += colourful(x, y);
  // The band is the column with the most colourful pixels; on a tie, max_element returns the
  // leftmost.
  const auto band = static_cast<uint32_t>(std::max_element(per_column.begin(), per_column.end()) - per_column.begin());
  ASSERT_GE(per_column[band], 12) << "no spectrum in the frame";

  std::vector<float> row_hues;
  for (uint32_t y = 0; y < img.height; ++y) {
    float sum = 0.0f;
    int count = 0;
    // Scans the five columns centred on the band. Because x is unsigned, the left edge is guarded
    // by band > 2 and the right edge by the width.
    for (uint32_t x = band > 2 ? band - 2 : 0; x <= band + 2 && x < img.width; ++x) {
      if (!colourful(x, y)) continue;
      const std::size_t i = (std::size_t{y} * img.width + x) * 4;
      sum += hue_of(img.bytes[i], img.bytes[i + 1], img.bytes[i + 2]);
      ++count;
    }
    // Rows with no colourful pixel in the window are skipped, so row_hues holds, from top to
    // bottom, only the rows the spectrum crosses.
    if (count > 0) row_hues.push_back(sum / static_cast<float>(count));
  }
  ASSERT_GE(row_hues.size(), 12u);
  EXPECT_LT(row_hues.front(), 30.0f) << "red at the top";
  EXPECT_GT(row_hues.back(), 240.0f) << "violet at the bottom";
  // Hue climbs down the band; a row may dip a little where colours blend.
  std::string hues;
  for (float h : row_hues) hues += std::to_string(static_cast<int>(h)) + " ";
  // Each row may fall by less than 15 degrees from the row above. For example, 100 followed by 86
  // passes, but 100 followed by 85 fails.
  for (std::size_t i = 1; i < row_hues.size(); ++i) EXPECT_GT(row_hues[i], row_hues[i - 1] - 15.0f) << hues;
}

TEST(CausticCommand, TetrahedronReceivesNoPhotonAndSaysSo) {
  TempDir dir;
  const std::string out = dir.file("t.png");
  // With MORVANE_SHAPE set to "tet" and one million photons, every photon stays inside the solid.
  const process::Finished r = run_morvane({"--caustic", out, "1", "20", "20"}, shape("tet"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "warning morvane::prism: no photon reached the wall: the caustic image is black\n")) << r.err;
  // Even with a black image, the reported peak is 1e-06 rather than zero.
  EXPECT_TRUE(has(r.err, "caustic peak energy 1e-06\n")) << r.err;
}

TEST(CausticCommand, RefusedSizesAndUnwritablePaths) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case must make the binary exit with status 101 and print its message. These calls pass no
  // options, unlike the earlier runs.
  const Case cases[] = {
      {{"--caustic", dir.file("x.png"), "0", "100000", "100000"}, "too large for this GPU"},
      {{"--caustic", dir.file("x.png"), "0", "0", "10"}, "is empty"},
      {{"--caustic", dir.file("x.txt"), "0", "10", "10"}, "write caustic png"},
      {{"--darkside", dir.file("x.png"), "1", "0", "10"}, "is empty"},
      {{"--render", dir.path().string(), "1", "10", "10"}, "failed to write PNG"},
  };
  for (const Case& c : cases) {
    const process::Finished r = run_morvane(c.args);
    // The flag is printed so that a failing case can be identified.
    EXPECT_EQ(r.status, 101) << c.args[0] << " " << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
  }
}

TEST(DarksideCommand, DraftClampAndLogLines) {
  TempDir dir;
  const std::string out = dir.file("d.png");
  // The request asks for 100 samples at 40x30 with --draft, but the log and the image expect 64
  // samples at 20x16 instead.
  const process::Finished r = run_morvane({"--darkside", out, "100", "40", "30", "--draft"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lines[] = {
      "warning morvane::draft: DRAFT: 64 spp at 20x16\n",
      "info morvane::gpu: prism GPU: ",
      "info morvane::prism: caustic off: no photons fired\n",
      "info morvane::prism: rendering 64 samples at 20x16 ...\n",
      "info morvane::prism:   sample 64/64\n",
      "info morvane::prism: wrote " + out + "\n",
  };
  // Each search starts where the previous match ended, so the lines must appear in this order;
  // swapping two of them fails the test.
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = r.err.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << "\n---\n" << r.err;
    from = at + line.size();
  }
  // A darkside run logs that its caustic is off and must not mention firing photons.
  EXPECT_FALSE(has(r.err, "firing")) << r.err;
  const image::Image img = read(out);
  EXPECT_EQ(img.width, 20u);
  EXPECT_EQ(img.height, 16u);
}

TEST(DarksideCommand, RepeatsAreByteIdenticalAndThePyramidDiffers) {
  TempDir dir;
  const std::string a = dir.file("a.png"), b = dir.file("b.png"), c = dir.file("c.png");
  ASSERT_EQ(run_morvane({"--darkside", a, "8", "48", "32"}).status, 0);
  ASSERT_EQ(run_morvane({"--darkside", b, "8", "48", "32"}).status, 0);
  // The trailing "pyramid" "20" arguments must change the image relative to the two plain runs,
  // which must match each other byte for byte.
  const process::Finished p = run_morvane({"--darkside", c, "8", "48", "32", "pyramid", "20"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(bytes_of_file(a), bytes_of_file(b));
  EXPECT_NE(bytes_of_file(a), bytes_of_file(c));
}

}  // namespace
}  // namespace morvane
