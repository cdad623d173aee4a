// The particle kernel on the real device (lavapipe without a GPU), on small
// films: no particles deposit nothing, equal inputs give equal films and
// another seed another one, the heart is warm and the rim blue, and a
// dispatch laid out in rows integrates the same particles as one row.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "burst/burst.h"
#include "support/shared_gpu.h"

namespace morvane::burst {
namespace {

class BurstGpuTest : public testing::SharedGpu {
 protected:
  void TearDown() override { EXPECT_EQ(gpu_->poll(), std::nullopt) << "the test left a GPU error behind"; }

  BurstRenderer renderer(uint32_t w, uint32_t h) {
    auto made = BurstRenderer::create(gpu(), w, h, kStillLabels);
    if (auto* e = std::get_if<std::string>(&made)) {
      ADD_FAILURE() << *e;
      throw std::runtime_error(*e);
    }
    return std::get<BurstRenderer>(std::move(made));
  }

  // The film after one render; `rows_of` lays the dispatch out in rows of
  // at most that many workgroups.
  std::vector<float> film(BurstRenderer& r, const Frame& frame, std::optional<uint32_t> rows_of = std::nullopt) {
    auto e = rows_of ? r.render(frame, *rows_of) : r.render(frame);
    if (e) {
      ADD_FAILURE() << *e;
      return {};
    }
    auto out = r.film();
    if (auto* err = std::get_if<std::string>(&out)) {
      ADD_FAILURE() << *err;
      return {};
    }
    return std::get<std::vector<float>>(out);
  }
};

Frame still(uint32_t count, uint32_t w, uint32_t h, uint32_t seed, float t = 3.5f) {
  return {count, w, h, seed, t, still_field_time(t)};
}

double total(const std::vector<float>& film) {
  double sum = 0;
  for (float v : film) sum += v;
  return sum;
}

TEST_F(BurstGpuTest, NoParticlesLeaveTheFilmBlackAfterAFullOne) {
  BurstRenderer r = renderer(48, 64);
  // A frame with particles first: the next frame must start from black.
  EXPECT_GT(total(film(r, still(2000, 48, 64, 7))), 0.0);
  const std::vector<float> empty = film(r, still(0, 48, 64, 7));
  ASSERT_EQ(empty.size(), 48u * 64 * 3);
  EXPECT_EQ(total(empty), 0.0);
  for (uint8_t b : grade(empty, 48, 64).bytes) ASSERT_LE(b, 1);
}

TEST_F(BurstGpuTest, EqualInputsEqualFilmsAnotherSeedAnother) {
  BurstRenderer r = renderer(48, 64);
  const std::vector<float> a = film(r, still(6000, 48, 64, 7));
  const std::vector<float> b = film(r, still(6000, 48, 64, 7));
  const std::vector<float> c = film(r, still(6000, 48, 64, 8));
  ASSERT_FALSE(a.empty());
  EXPECT_GT(total(a), 0.0);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  // Another seed moves particles, not the light they carry.
  EXPECT_NEAR(total(c) / total(a), 1.0, 0.1);
}

TEST_F(BurstGpuTest, RowsOfWorkgroupsIntegrateTheSameParticles) {
  BurstRenderer r = renderer(40, 60);
  struct Case {
    uint32_t count, rows_of;
  };
  // 8 groups in rows of 3 (one group idle); 12 groups in rows of 7.
  for (const Case c : {Case{2000, 3}, Case{3000, 7}}) {
    SCOPED_TRACE(std::to_string(c.count) + " particles in rows of " + std::to_string(c.rows_of));
    const Frame frame = still(c.count, 40, 60, 3);
    const std::vector<float> one_row = film(r, frame);
    const std::vector<float> rows = film(r, frame, c.rows_of);
    ASSERT_FALSE(one_row.empty());
    EXPECT_GT(total(one_row), 0.0);
    EXPECT_TRUE(one_row == rows);
  }
}

TEST_F(BurstGpuTest, AWarmHeartAndABlueRim) {
  const uint32_t w = 90, h = 160;
  BurstRenderer r = renderer(w, h);
  const std::vector<float> f = film(r, still(20000, w, h, 7));
  ASSERT_FALSE(f.empty());
  // Red over blue inside a disc around the centre, and in a ring outside.
  auto ratio = [&](double from, double to) {
    double red = 0, blue = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) / h;
        if (d < from || d >= to) continue;
        red += f[(y * w + x) * 3];
        blue += f[(y * w + x) * 3 + 2];
      }
    EXPECT_GT(blue, 0.0) << from << " to " << to;
    return red / blue;
  };
  const double heart = ratio(0.0, 0.06);
  const double rim = ratio(0.18, 0.35);
  EXPECT_LT(rim, 0.5) << "the rim is blue";
  EXPECT_GT(heart, 2.0 * rim) << "the heart is warmer than the rim";
}

TEST_F(BurstGpuTest, AFrameOfAnotherSizeIsRefused) {
  BurstRenderer r = renderer(16, 16);
  const auto e = r.render(still(10, 16, 32, 7));
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->find("16 x 32"), std::string::npos) << *e;
}

}  // namespace
}  // namespace morvane::burst
