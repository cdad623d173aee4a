// What a person would see in small pictures of the blank recipe's cube,
// traced on the real device: the black world is black, metals keep their
// colour, glass disperses, the floor mirrors, the set's gobo throws
// stripes, and the clay studio shows its grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render_harness.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 72;

float luma(glm::vec3 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The chroma of a colour: (max - min) / max, 0 for black.
float saturation(glm::vec3 c) {
  const float hi = std::max({c.r, c.g, c.b});
  const float lo = std::min({c.r, c.g, c.b});
  return hi > 0.0f ? (hi - lo) / hi : 0.0f;
}

class GemImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto e = Renderer::get().open_error()) GTEST_SKIP() << "no GPU adapter: " << *e;
  }

  static Frame render(uint32_t cube_mat, const std::string& knobs, uint32_t samples, uint32_t w = kW,
                      uint32_t h = kH) {
    auto f = Renderer::get().render(blank_scene(cube_mat, knobs), w, h, samples);
    if (!f) throw std::runtime_error("render failed");
    return *f;
  }

  // The pixels the cube covers completely: in the black world a hot white
  // emitter (23) is the only thing that is not black, so a pixel all of
  // whose samples saw it holds exactly its radiance.
  static std::vector<bool> cube_mask(uint32_t w = kW, uint32_t h = kH) {
    const Frame f = render(23, black_world(), 4, w, h);
    std::vector<bool> mask(size_t{w} * h);
    size_t covered = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        covered += mask[size_t{y} * w + x] = f.at(x, y) == glm::vec3(3.4f, 3.5f, 3.7f);
    EXPECT_GT(covered, size_t{w} * h / 10) << "the cube should fill a good part of the frame";
    return mask;
  }

  // The mean linear colour over the masked pixels.
  static glm::vec3 mean_in(const Frame& f, const std::vector<bool>& mask) {
    glm::vec3 sum(0.0f);
    size_t n = 0;
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x)
        if (mask[size_t{y} * f.width + x]) {
          sum += f.at(x, y);
          ++n;
        }
    return n ? sum / static_cast<float>(n) : sum;
  }
};

// With every light, the tent, the backdrop glow and the floor off, nothing
// in the studio gives light, whatever the cube reflects or refracts.
TEST_F(GemImage, BlackWorldIsExactlyBlack) {
  struct Case {
    uint32_t mat;
    const char* what;
  };
  for (const Case c : {Case{0, "glass"}, Case{1, "brushed carbon"}, Case{3, "steel"}, Case{4, "velvet"},
                       Case{6, "gold"}, Case{12, "obsidian"}}) {
    const Frame f = render(c.mat, black_world(), 4);
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x) {
        ASSERT_EQ(f.at(x, y), glm::vec3(0.0f)) << c.what << " cube, pixel " << x << ", " << y;
        ASSERT_EQ(f.count_at(x, y), 4.0f);
      }
  }
}

// Polished steel reflects the white studio without colour; yellow gold
// reflects it warm, red above green above blue.
TEST_F(GemImage, SteelIsNeutralAndGoldIsWarm) {
  const auto mask = cube_mask();
  const glm::vec3 steel = mean_in(render(3, "", 16), mask);
  const glm::vec3 gold = mean_in(render(6, "", 16), mask);
  ASSERT_GT(luma(steel), 0.01f) << "the lit steel cube should not be black";
  EXPECT_LT(saturation(steel), 0.12f) << "steel " << steel.r << ", " << steel.g << ", " << steel.b;
  EXPECT_GT(gold.r, 1.2f * gold.g) << "gold " << gold.r << ", " << gold.g << ", " << gold.b;
  EXPECT_GT(gold.g, 1.5f * gold.b) << "gold " << gold.r << ", " << gold.g << ", " << gold.b;
}

// Every path through the glass carries one wavelength and takes its colour
// when it refracts, so a diamond cube is full of saturated spectral colour
// at a few samples; clay under the same white light has none at all.
TEST_F(GemImage, DiamondDispersesAndClayDoesNot) {
  const auto mask = cube_mask();
  const Frame diamond = render(0, "glass=diamond\n", 4);
  const Frame clay = render(8, "", 4);
  size_t inside = 0, coloured = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      if (!mask[size_t{y} * kW + x]) continue;
      ++inside;
      const glm::vec3 d = diamond.at(x, y);
      if (luma(d) > 0.02f && saturation(d) > 0.5f) ++coloured;
      const glm::vec3 c = clay.at(x, y);
      ASSERT_GT(luma(c), 0.0f);
      ASSERT_LE(saturation(c), 1e-6f) << "clay pixel " << x << ", " << y << ": " << c.r << ", " << c.g << ", " << c.b;
    }
  EXPECT_GT(coloured, inside / 4) << coloured << " of " << inside << " diamond pixels are strongly coloured";
}

// A white softbox behind a clear glass cube, seen straight through the
// cube's parallel faces in the black world: every path that reaches the
// panel carries one wavelength's colour, and over many wavelengths the
// panel must come out white, not tinted: R = G = B within 5%, which holds
// the noise of the wavelength draw at 64 samples and the slightly stronger
// reflection of blue at the faces. A diamond cube turned to the light still splits it into
// strongly coloured samples.
TEST_F(GemImage, WhitePanelSeenThroughClearGlassStaysWhite) {
  std::string knobs = black_world() + "camera.yaw=0\ncamera.pitch=0\ngem_absorb.x=0\ngem_absorb.y=0\ngem_absorb.z=0\n";
  knobs += "light0.pos.x=-3\nlight0.pos.y=0.8\nlight0.pos.z=0\nlight0.aim.x=0\nlight0.aim.y=0.8\nlight0.aim.z=0\n";
  knobs += "light0.half_w=3\nlight0.half_h=3\nlight0.radiance.x=1\nlight0.radiance.y=1\nlight0.radiance.z=1\n";
  const scene::GemScene s = blank_scene(0, knobs).scene;
  // The middle of the face turned to the camera.
  const auto centre = project(s, glm::vec3(0.8f, 0.805f, 0.0f), kW, kH);
  ASSERT_TRUE(centre);
  const auto [cx, cy] = *centre;
  ASSERT_TRUE(cx >= 8 && cy >= 8 && cx + 8 < kW && cy + 8 < kH);
  const Frame f = render(0, knobs, 64);
  glm::vec3 sum(0.0f);
  for (uint32_t y = cy - 8; y <= cy + 8; ++y)
    for (uint32_t x = cx - 8; x <= cx + 8; ++x) sum += f.at(x, y);
  const glm::vec3 mean = sum / 289.0f;
  const float grey = (mean.r + mean.g + mean.b) / 3.0f;
  // Through two faces of N-BK7 about 92% of the light gets out.
  ASSERT_GT(grey, 0.8f) << "the panel should shine through the cube";
  ASSERT_LT(grey, 1.0f);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(mean[c] / grey, 1.0f, 0.05f) << "channel " << c << " of " << mean.r << ", " << mean.g << ", "
                                              << mean.b;
  // One sample per pixel is one wavelength: reds and blues both show.
  const Frame one = render(0, knobs, 1);
  size_t red = 0, blue = 0;
  for (uint32_t y = cy - 8; y <= cy + 8; ++y)
    for (uint32_t x = cx - 8; x <= cx + 8; ++x) {
      const glm::vec3 c = one.at(x, y);
      red += c.r > 2.0f * (c.g + c.b);
      blue += c.b > 2.0f * (c.r + c.g);
    }
  EXPECT_GT(red, 289u / 20) << "single-wavelength samples should include deep reds";
  EXPECT_GT(blue, 289u / 20) << "single-wavelength samples should include deep blues";
}

// The glossy floor mirrors a glowing cube below it; with floor_on=false
// the ground is gone, and only the cube itself is left in the black world.
TEST_F(GemImage, FloorMirrorsAnEmitterAndCanBeRemoved) {
  const Frame on = render(23, black_world() + "floor_on=true\n", 8);
  const Frame off = render(23, black_world() + "floor_on=false\n", 8);
  const scene::GemScene s = blank_scene(23, black_world()).scene;
  // The pixels the cube (edge 1.6 standing on y = 0.005) can reach: the box
  // around its eight corners' images, one pixel wider.
  uint32_t x0 = kW, y0 = kH, x1 = 0, y1 = 0;
  for (float x : {-0.8f, 0.8f})
    for (float y : {0.005f, 1.605f})
      for (float z : {-0.8f, 0.8f}) {
        const auto at = project(s, glm::vec3(x, y, z), kW, kH);
        ASSERT_TRUE(at.has_value()) << "the whole cube is in the frame";
        x0 = std::min(x0, at->first);
        y0 = std::min(y0, at->second);
        x1 = std::max(x1, at->first);
        y1 = std::max(y1, at->second);
      }
  auto near_cube = [&](uint32_t x, uint32_t y) { return x + 1 >= x0 && x <= x1 + 1 && y + 1 >= y0 && y <= y1 + 1; };
  // The mirror image of the cube's centre (0, 0.805, 0) in the floor y = 0.
  const auto below = project(s, glm::vec3(0.0f, -0.805f, 0.0f), kW, kH);
  ASSERT_TRUE(below.has_value());
  ASSERT_FALSE(near_cube(below->first, below->second)) << "the mirror image lies below the cube";
  glm::vec3 mirrored(0.0f);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) mirrored += on.at(below->first + dx, below->second + dy) / 9.0f;
  EXPECT_GT(luma(mirrored), 0.25f) << "the floor should mirror the glowing cube";
  // Beside the reflection, at the frame's left edge on the same row, the
  // black floor shows only a faint diffuse glow.
  EXPECT_LT(luma(on.at(0, below->second)), 0.5f * luma(mirrored));

  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      if (!near_cube(x, y)) {
        ASSERT_EQ(off.at(x, y), glm::vec3(0.0f)) << "no floor at pixel " << x << ", " << y;
      }
}

// The paper set lit by the sun through a venetian-blind gobo: slat shadows
// stripe the paper; with set.gobo_depth=0 they are gone.
TEST_F(GemImage, GoboStripesThePaperAndDepthZeroRemovesThem) {
  const std::string set =
      "set.on=true\nset.sun_color.x=1.3\nset.sun_color.y=1.22\nset.sun_color.z=1.05\nset.sun_ambient=0.1\n"
      "set.floor_tint.x=0.5\nset.floor_tint.y=0.45\nset.floor_tint.z=0.4\n"
      "set.gobo.freq=1.5\nset.gobo.duty=0.5\nset.gobo.blur=0.05\nset.gobo.center.x=1\nset.gobo.center.y=0.72\n"
      "set.gobo.pool_near=-100\nset.gobo.pool_far=100\ncamera.pitch=0.8\ncamera.distance=8\n";
  const Frame striped = render(29, set + "set.gobo_depth=1\n", 4);
  const Frame plain = render(29, set + "set.gobo_depth=0\n", 4);
  // The sunlit paper: pixels of the plain picture within 5 % of its
  // brightest paper level (the cube and its shadow are left out).
  std::vector<float> levels;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) levels.push_back(luma(plain.at(x, y)));
  std::vector<float> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const float paper = sorted[sorted.size() / 2];
  std::vector<float> s_vals, p_vals;
  for (size_t i = 0; i < levels.size(); ++i)
    if (std::abs(levels[i] - paper) < 0.05f * paper) {
      p_vals.push_back(levels[i]);
      s_vals.push_back(luma(striped.at(i % kW, i / kW)));
    }
  ASSERT_GT(p_vals.size(), levels.size() / 3) << "most of the frame should be sunlit paper";
  auto spread = [](const std::vector<float>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return (*hi - *lo) / *hi;
  };
  EXPECT_LT(spread(p_vals), 0.1f) << "no slats at depth 0";
  // Under the slats the paper keeps only the sky fill: a fraction of the
  // sunlit level.
  EXPECT_GT(spread(s_vals), 0.6f) << "slat shadows at depth 1";
  const size_t dark = std::count_if(s_vals.begin(), s_vals.end(), [&](float v) { return v < 0.5f * paper; });
  EXPECT_GT(dark, s_vals.size() / 5) << "a good part of the paper lies in slat shadow";
  EXPECT_LT(dark, s_vals.size() * 4 / 5) << "and a good part in the sun";
}

// Clay mode: a grey ground with a 1-unit grid, the X axis in red on z = 0
// and the Z axis in blue on x = 0.
TEST_F(GemImage, ClayStudioShowsGridAndAxes) {
  constexpr uint32_t w = 128, h = 96;
  const std::string clay = "shade_clay=true\ncamera.distance=14\ncamera.pitch=0.6\n";
  const Frame f = render(8, clay, 8, w, h);
  const scene::GemScene s = blank_scene(8, clay).scene;
  // The most extreme pixel of a 3 x 3 neighbourhood around a floor point.
  auto best_near = [&](glm::vec3 p, auto score) {
    const auto at = project(s, p, w, h);
    EXPECT_TRUE(at.has_value());
    if (!at) return glm::vec3(0.0f);
    glm::vec3 best = f.at(at->first, at->second);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const glm::vec3 c = f.at(at->first + dx, at->second + dy);
        if (score(c) > score(best)) best = c;
      }
    return best;
  };
  const glm::vec3 cell = best_near({-1.5f, 0.0f, 1.5f}, [](glm::vec3 c) { return luma(c); });
  const glm::vec3 line = best_near({-1.0f, 0.0f, 1.5f}, [](glm::vec3 c) { return -luma(c); });
  const glm::vec3 x_axis = best_near({-1.5f, 0.0f, 0.0f}, [](glm::vec3 c) { return c.r / c.g; });
  const glm::vec3 z_axis = best_near({0.0f, 0.0f, 2.0f}, [](glm::vec3 c) { return c.b / c.r; });
  EXPECT_LE(saturation(cell), 1e-6f) << "the ground is grey";
  EXPECT_LT(luma(line), 0.92f * luma(cell)) << "grid lines are darker than the cells";
  EXPECT_GT(x_axis.r, 1.4f * x_axis.g) << "the X axis is red";
  EXPECT_GT(z_axis.b, 1.4f * z_axis.r) << "the Z axis is blue";
}

}  // namespace
}  // namespace morvane::testing
