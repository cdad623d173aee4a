// The guided denoiser's filter on the real device (lavapipe without a GPU),
// fed with made-up sums and guides whose right answers are known: noise on
// a flat area goes and its mean stays, edges of the guides and texture under
// the albedo stay sharp, missing pixels never spread, and bands of rows give
// the bits of one piece.
#include "gpu/guided_filter.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu/gem_tracer.h"
#include "support/shared_gpu.h"

namespace morvane::gpu {
namespace {

// A pixel as the tracer would have summed it: n samples whose colour
// averages `mean` with per-sample brightness spread `spread` (a standard
// deviation), over a surface of the given guides.
struct Pixel {
  glm::vec3 mean{0.5f};
  float n = 16;
  glm::vec3 albedo{0.5f};
  glm::vec3 normal{0, 0, 1};
  float depth = 5;
  float spread = 0;
};

struct Sums {
  uint32_t width = 0, height = 0;
  std::vector<float> accum, guides;

  Sums(uint32_t w, uint32_t h) : width(w), height(h), accum(size_t{w} * h * 4), guides(size_t{w} * h * kGuideFloats) {}

  void set(uint32_t x, uint32_t y, const Pixel& p) {
    float* a = &accum[(size_t{y} * width + x) * 4];
    float* g = &guides[(size_t{y} * width + x) * kGuideFloats];
    const float bright = (p.mean.r + p.mean.g + p.mean.b) / 3.0f;
    const float v[8] = {p.albedo.r * p.n, p.albedo.g * p.n, p.albedo.b * p.n, p.depth * p.n, p.normal.x * p.n,
                        p.normal.y * p.n, p.normal.z * p.n, (bright * bright + p.spread * p.spread) * p.n};
    for (int c = 0; c < 3; ++c) a[c] = p.mean[c] * p.n;
    a[3] = p.n;
    std::memcpy(g, v, sizeof v);
  }
  glm::vec3 colour(uint32_t x, uint32_t y) const {
    const float* a = &accum[(size_t{y} * width + x) * 4];
    const float n = std::max(a[3], 1.0f);
    return glm::vec3(a[0], a[1], a[2]) / n;
  }
};

// A fixed pseudo-random number in [-1, 1] for pixel i, channel c.
float noise(uint32_t i, uint32_t c) {
  uint32_t v = i * 747796405u + c * 2891336453u + 12345u;
  v = ((v >> ((v >> 28u) + 4u)) ^ v) * 277803737u;
  v = (v >> 22u) ^ v;
  return static_cast<float>(v & 0xFFFFu) / 32767.5f - 1.0f;
}

// A flat grey area with noise of the given amplitude on each pixel's mean
// (the spread per sample is what 16 samples of that noise would show).
Sums noisy_flat(uint32_t w, uint32_t h, float amplitude, glm::vec3 albedo = glm::vec3(0.5f)) {
  Sums s(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = y * w + x;
      Pixel p;
      p.albedo = albedo;
      p.mean = albedo * 0.8f + amplitude * glm::vec3(noise(i, 0), noise(i, 1), noise(i, 2));
      p.spread = amplitude * 4.0f;
      s.set(x, y, p);
    }
  return s;
}

float mean_of(const Sums& s, int c, uint32_t x0, uint32_t x1) {
  double sum = 0;
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = x0; x < x1; ++x) sum += s.colour(x, y)[c];
  return static_cast<float>(sum / (double(x1 - x0) * s.height));
}

float spread_of(const Sums& s, int c) {
  const float m = mean_of(s, c, 0, s.width);
  double sum = 0;
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) sum += std::pow(s.colour(x, y)[c] - m, 2.0);
  return static_cast<float>(std::sqrt(sum / (double(s.width) * s.height)));
}

class FilterTest : public testing::SharedGpu {
 protected:
  void TearDown() override { EXPECT_EQ(gpu_->poll(), std::nullopt) << "the test left a GPU error behind"; }

  const GuidedFilter& filter() {
    if (!filter_) {
      auto made = GuidedFilter::create(gpu());
      if (auto* e = std::get_if<std::string>(&made)) throw std::runtime_error(*e);
      filter_.emplace(std::get<GuidedFilter>(std::move(made)));
    }
    return *filter_;
  }

  Sums filtered(Sums s, const FilterOptions& options = {}) {
    if (auto e = filter().apply(s.accum, s.guides, s.width, s.height, options)) ADD_FAILURE() << *e;
    return s;
  }

  static inline std::optional<GuidedFilter> filter_;
};

TEST_F(FilterTest, NoiseOnAFlatAreaGoesAndItsMeanStays) {
  const Sums noisy = noisy_flat(64, 48, 0.15f);
  const Sums clean = filtered(noisy);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_LT(spread_of(clean, c), spread_of(noisy, c) / 4);
    EXPECT_NEAR(mean_of(clean, c, 0, 64), mean_of(noisy, c, 0, 64), 0.01f * mean_of(noisy, c, 0, 64));
  }
  // The counts are the tracer's, untouched.
  for (size_t i = 3; i < clean.accum.size(); i += 4) ASSERT_EQ(clean.accum[i], 16.0f);
}

// Two halves that differ in one guide, under noise as large as the step of
// colour between them: the columns beside the edge keep their own half's
// colour instead of meeting in the middle.
TEST_F(FilterTest, EdgesOfEachGuideStaySharp) {
  struct Case {
    const char* name;
    Pixel right;  // the left half is Pixel{} with the same mean as below
  };
  Pixel albedo_edge;
  albedo_edge.albedo = glm::vec3(0.9f);
  Pixel normal_edge;
  normal_edge.normal = glm::vec3(1, 0, 0);
  Pixel depth_edge;
  depth_edge.depth = 40;
  const Case cases[] = {{"albedo", albedo_edge}, {"normal", normal_edge}, {"depth", depth_edge}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Sums s(48, 32);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x) {
        const uint32_t i = y * s.width + x;
        Pixel p = x < 24 ? Pixel{} : k.right;
        p.mean = glm::vec3(x < 24 ? 0.3f : 0.6f) + 0.1f * glm::vec3(noise(i, 0), noise(i, 1), noise(i, 2));
        p.spread = 0.6f;
        s.set(x, y, p);
      }
    const Sums clean = filtered(s);
    EXPECT_NEAR(mean_of(clean, 1, 22, 24), 0.3f, 0.03f);
    EXPECT_NEAR(mean_of(clean, 1, 24, 26), 0.6f, 0.03f);
  }
}

// Lettering under noisy light: the albedo alternates in stripes one and two
// pixels wide, the light is flat but noisy. The filter smooths the light
// and multiplies the stripes back, so every pixel comes out near its own
// albedo times the light.
TEST_F(FilterTest, TextureUnderTheAlbedoComesBackSharp) {
  Sums s(40, 30);
  auto albedo_at = [](uint32_t x) { return (x % 3 == 0) ? 0.1f : 0.8f; };
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      const uint32_t i = y * s.width + x;
      Pixel p;
      p.albedo = glm::vec3(albedo_at(x));
      p.mean = p.albedo * (1.0f + 0.3f * noise(i, 0));
      p.spread = 1.2f * albedo_at(x);
      s.set(x, y, p);
    }
  const Sums clean = filtered(s);
  for (uint32_t y = 2; y < s.height - 2; ++y)
    for (uint32_t x = 2; x < s.width - 2; ++x)
      ASSERT_NEAR(clean.colour(x, y).g, albedo_at(x), 0.12f * albedo_at(x)) << x << "," << y;
}

// Pixels without samples or with sums that are not numbers are missing:
// they leave their neighbours exactly as a pixel without samples would, and
// they take a colour from the valid pixels around them.
TEST_F(FilterTest, MissingPixelsNeverSpreadAndAreFilledFromTheirNeighbours) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float value;  // written over the red sum
    float count;
    bool in_guides;  // written over the albedo's red sum instead
  };
  const Case cases[] = {
      {"no samples", 0.0f, 0.0f, false}, {"NaN sum", nan, 16.0f, false},       {"infinite sum", inf, 16.0f, false},
      {"NaN guide", nan, 16.0f, true},   {"negative count", 1.0f, -3.0f, false},
  };
  const uint32_t at = 10 * 32 + 12;  // pixel (12, 10)
  Sums empty = noisy_flat(32, 24, 0.1f);
  std::fill_n(empty.accum.begin() + at * 4, 4, 0.0f);
  const Sums want = filtered(empty);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Sums s = noisy_flat(32, 24, 0.1f);
    if (k.in_guides) {
      s.guides[at * kGuideFloats] = k.value;
    } else {
      s.accum[at * 4] = k.value;
      s.accum[at * 4 + 3] = k.count;
    }
    const Sums got = filtered(s);
    for (uint32_t i = 0; i < 32 * 24; ++i) {
      if (i == at) continue;
      ASSERT_EQ(std::memcmp(&got.accum[i * 4], &want.accum[i * 4], 16), 0) << "pixel " << i;
    }
    const glm::vec3 filled = got.colour(12, 10);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(filled[c], 0.4f, 0.05f);
    EXPECT_EQ(got.accum[at * 4 + 3], k.count);
  }
  // A frame without any samples has nothing to fill from and stays as it is.
  Sums none(8, 6);
  EXPECT_EQ(filtered(none).accum, none.accum);
}

TEST_F(FilterTest, ThinAndTinyImagesKeepTheirSizeAndStayFinite) {
  struct Case {
    uint32_t w, h;
  };
  for (const Case k : {Case{1, 1}, Case{1, 57}, Case{57, 1}, Case{2, 3}}) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
    const Sums s = noisy_flat(k.w, k.h, 0.1f);
    const Sums got = filtered(s);
    ASSERT_EQ(got.accum.size(), s.accum.size());
    for (float v : got.accum) ASSERT_TRUE(std::isfinite(v));
    if (k.w * k.h == 1) {
      // Nothing to average with: the pixel comes back as it was (up to the
      // division by its albedo and back).
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.colour(0, 0)[c], s.colour(0, 0)[c], 1e-5f);
    }
  }
}

// An image larger than one buffer binding goes through in bands; every
// band's overlap makes its rows come out as in one piece, bit for bit, and
// the same inputs always give the same bits.
TEST_F(FilterTest, BandsOfRowsGiveTheBitsOfOnePiece) {
  Sums s = noisy_flat(37, 150, 0.2f);
  for (uint32_t x = 0; x < 37; ++x)
    for (uint32_t y = 60; y < 70; ++y) {
      Pixel p;
      p.albedo = glm::vec3(0.9f, 0.2f, 0.1f);
      p.normal = glm::normalize(glm::vec3(1, 1, 0));
      p.mean = glm::vec3(0.8f, 0.1f, 0.05f);
      p.spread = 0.3f;
      s.set(x, y, p);
    }
  const Sums whole = filtered(s);
  EXPECT_EQ(filtered(s).accum, whole.accum);
  for (uint32_t band : {1u, 16u, 149u}) {
    SCOPED_TRACE(band);
    const Sums banded = filtered(s, FilterOptions{band});
    ASSERT_EQ(std::memcmp(banded.accum.data(), whole.accum.data(), whole.accum.size() * sizeof(float)), 0);
  }
}

TEST_F(FilterTest, SumsAndGuidesOfAnotherSizeAreRefused) {
  Sums s = noisy_flat(8, 6, 0.1f);
  const std::vector<float> before = s.accum;
  s.guides.pop_back();
  auto e = filter().apply(s.accum, s.guides, 8, 6);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, "denoise: the sums and guides do not match the image's size");
  EXPECT_EQ(s.accum, before);
}

}  // namespace
}  // namespace morvane::gpu
