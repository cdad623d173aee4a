// Both cloud transports on the real device (lavapipe without a GPU), at
// tiny sizes: the batch size never changes a bit, rays below the horizon
// see exactly the analytic sky, and the sky above holds clouds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cloud/cloud.h"
#include "support/shared_gpu.h"

namespace morvane::cloud {
namespace {

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 72;

// The camera of the fixed scene.
constexpr float kTanHalfFov = 0.52056706f;
constexpr float kFwdZ = 0.32253116f;
constexpr float kUpZ = 0.94655883f;
constexpr float kFwdY = 0.94655883f;
constexpr float kUpY = -0.32253116f;

class CloudGpuTest : public testing::SharedGpu {
 protected:
  void TearDown() override { EXPECT_EQ(gpu_->poll(), std::nullopt) << "the test left a GPU error behind"; }

  std::vector<float> render(Mode mode, uint32_t spp, uint32_t batch, const Look& look = {}) {
    auto made = CloudRenderer::create(gpu(), kW, kH);
    if (auto* e = std::get_if<std::string>(&made)) {
      ADD_FAILURE() << *e;
      return {};
    }
    CloudRenderer& r = std::get<CloudRenderer>(made);
    if (auto e = converge(r, mode, look, spp, batch)) {
      ADD_FAILURE() << *e;
      return {};
    }
    auto accum = r.readback();
    if (auto* e = std::get_if<std::string>(&accum)) {
      ADD_FAILURE() << *e;
      return {};
    }
    return std::get<std::vector<float>>(accum);
  }
};

// The largest z a ray through row y can have, its jitter anywhere in the
// pixel and x anywhere on the row (for a ray pointing down, a sideways
// component lengthens it and so raises its z towards 0): rows whose rays
// all point lower than -0.1 see the flat horizon colour of the sky.
bool row_sees_only_horizon(uint32_t y) {
  const double aspect = double(kW) / kH;
  double most = -1.0;
  for (double jy : {0.0, 1.0}) {
    const double py = (1.0 - (y + jy) / kH * 2.0) * kTanHalfFov;
    const double px = kTanHalfFov * aspect;
    const double dz = kFwdZ + kUpZ * py;
    const double dy = kFwdY + kUpY * py;
    most = std::max(most, dz / std::sqrt(px * px + dz * dz + dy * dy));
  }
  return most < -0.1 - 1e-4;
}

TEST_F(CloudGpuTest, BatchSizeNeverChangesABit) {
  for (Mode mode : {Mode::March, Mode::Path}) {
    SCOPED_TRACE(std::string(mode_name(mode)));
    const std::vector<float> one = render(mode, 5, 1);
    const std::vector<float> three = render(mode, 5, 3);  // 3 + 2
    const std::vector<float> all = render(mode, 5, 64);
    ASSERT_EQ(one.size(), std::size_t{kW} * kH * 4);
    EXPECT_TRUE(one == three);
    EXPECT_TRUE(one == all);
    for (std::size_t i = 3; i < one.size(); i += 4) ASSERT_EQ(one[i], 5.0f);
  }
}

TEST_F(CloudGpuTest, BelowTheHorizonEveryRayReturnsTheAnalyticSky) {
  // Every sample of such a pixel is horizon x 0.8, summed in order.
  const float sky[3] = {0.42f * 0.8f, 0.62f * 0.8f, 0.86f * 0.8f};
  const uint32_t spp = 3;
  float want[3] = {0, 0, 0};
  for (uint32_t s = 0; s < spp; ++s)
    for (int c = 0; c < 3; ++c) want[c] += sky[c];
  uint32_t rows = 0;
  for (uint32_t y = 0; y < kH; ++y) rows += row_sees_only_horizon(y);
  ASSERT_GE(rows, 2u) << "the test needs rows that look below the horizon";
  for (Mode mode : {Mode::March, Mode::Path}) {
    SCOPED_TRACE(std::string(mode_name(mode)));
    const std::vector<float> accum = render(mode, spp, 2);
    ASSERT_FALSE(accum.empty());
    for (uint32_t y = 0; y < kH; ++y) {
      if (!row_sees_only_horizon(y)) continue;
      for (uint32_t x = 0; x < kW; ++x) {
        const float* p = &accum[(std::size_t{y} * kW + x) * 4];
        ASSERT_EQ(p[0], want[0]) << x << ", " << y;
        ASSERT_EQ(p[1], want[1]) << x << ", " << y;
        ASSERT_EQ(p[2], want[2]) << x << ", " << y;
      }
    }
  }
}

// Cloud pixels are white or grey (red close to blue); the clear sky is
// deep blue (red under half of blue).
double cloud_fraction(const std::vector<float>& accum, uint32_t rows_from, uint32_t rows_to) {
  uint32_t cloudy = 0, all = 0;
  for (uint32_t y = rows_from; y < rows_to; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const float* p = &accum[(std::size_t{y} * kW + x) * 4];
      cloudy += p[0] > 0.6f * p[2];
      ++all;
    }
  return double(cloudy) / all;
}

double mean_of(const std::vector<float>& accum) {
  double sum = 0;
  for (std::size_t i = 0; i < accum.size(); i += 4) sum += (accum[i] + accum[i + 1] + accum[i + 2]) / accum[i + 3];
  return sum / (accum.size() / 4);
}

TEST_F(CloudGpuTest, CloudsWithStructureAboveAndBothTransportsAgree) {
  const std::vector<float> march = render(Mode::March, 2, 2);
  const std::vector<float> path = render(Mode::Path, 4, 4);
  ASSERT_FALSE(march.empty());
  ASSERT_FALSE(path.empty());
  for (const auto* accum : {&march, &path}) {
    // The band above the horizon: broken cloud, neither clear nor overcast
    // (about a third is cloud).
    const double f = cloud_fraction(*accum, kH / 4, 3 * kH / 4);
    EXPECT_GT(f, 0.1);
    EXPECT_LT(f, 0.9);
    for (float v : *accum) ASSERT_TRUE(std::isfinite(v));
  }
  // One scene, two transports: the same overall brightness.
  const double ratio = mean_of(march) / mean_of(path);
  EXPECT_GT(ratio, 0.8);
  EXPECT_LT(ratio, 1.25);
}

TEST_F(CloudGpuTest, ExhaustedFreeFlightLeavesToTheSky) {
  // At an extinction of 10^4 a free flight is about 10^-4 m, so 1024 of
  // them never leave the thin base of the deck, where there is no cloud:
  // every walk runs out of steps, leaves to the sky, and the picture is the
  // clear sky, finite everywhere.
  const std::vector<float> accum = render(Mode::Path, 1, 1, {1e4f, 1.6f});
  ASSERT_FALSE(accum.empty());
  for (float v : accum) ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(cloud_fraction(accum, 0, kH), 0.0);
}

}  // namespace
}  // namespace morvane::cloud
