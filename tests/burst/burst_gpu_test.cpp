// The particle kernel on the real device (lavapipe without a GPU), on small
// films: no particles deposit nothing, equal inputs give equal films and
// another seed another one, the heart is warm and the rim blue, a dispatch
// laid out in rows integrates the same particles as one row, and the
// shipped and the binned kernels' counters are the reference kernel's bit
// for bit, saturated ones included, whatever the binned kernel's chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "burst/burst.h"
#include "support/shared_gpu.h"

namespace morvane::burst {
namespace {

class BurstGpuTest : public testing::SharedGpu {
 protected:
  void TearDown() override { EXPECT_EQ(gpu_->poll(), std::nullopt) << "the test left a GPU error behind"; }

  BurstRenderer renderer(uint32_t w, uint32_t h, Kernel kernel = Kernel::shipped) {
    auto made = BurstRenderer::create(gpu(), w, h, kStillLabels, kernel);
    if (auto* e = std::get_if<std::string>(&made)) {
      ADD_FAILURE() << *e;
      throw std::runtime_error(*e);
    }
    return std::get<BurstRenderer>(std::move(made));
  }

  // The film after one render; `rows_of` lays the dispatch out in rows of
  // at most that many workgroups.
  std::vector<float> film(BurstRenderer& r, const Frame& frame, std::optional<uint32_t> rows_of = std::nullopt) {
    return rendered(r, frame, rows_of) ? or_fail(r.film()) : std::vector<float>{};
  }

  // The counters themselves after one render.
  std::vector<uint32_t> counters(BurstRenderer& r, const Frame& frame) {
    return rendered(r, frame, std::nullopt) ? or_fail(r.counters()) : std::vector<uint32_t>{};
  }

 private:
  static bool rendered(BurstRenderer& r, const Frame& frame, std::optional<uint32_t> rows_of) {
    auto e = rows_of ? r.render(frame, *rows_of) : r.render(frame);
    if (e) ADD_FAILURE() << *e;
    return !e;
  }

  template <class T>
  static std::vector<T> or_fail(gpu::Result<std::vector<T>> out) {
    if (auto* err = std::get_if<std::string>(&out)) {
      ADD_FAILURE() << *err;
      return {};
    }
    return std::get<std::vector<T>>(std::move(out));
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

// A long burst is dispatched in slices; the film is the same to the bit as
// one dispatch's, saturated counters included.
TEST_F(BurstGpuTest, SlicesIntegrateTheSameParticlesAsOneDispatch) {
  struct Case {
    Frame frame;
    uint32_t slice;
  };
  // 3000 particles in slices of 700 (the last one short); two saturating
  // particles one slice each; a slice that is not a whole workgroup.
  for (const Case& c : {Case{still(3000, 40, 60, 3), 700}, Case{still(2, 3, 3, 39, 5.4f), 1},
                        Case{still(1000, 48, 64, 5), 999}}) {
    SCOPED_TRACE(std::to_string(c.frame.count) + " particles in slices of " + std::to_string(c.slice));
    BurstRenderer r = renderer(c.frame.width, c.frame.height);
    const std::vector<uint32_t> whole = counters(r, c.frame);
    ASSERT_EQ(r.render(c.frame, r.gpu().limits().maxComputeWorkgroupsPerDimension, c.slice), std::nullopt);
    auto sliced = r.counters();
    ASSERT_TRUE(std::holds_alternative<std::vector<uint32_t>>(sliced));
    EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](uint32_t v) { return v != 0; }), 0);
    EXPECT_TRUE(std::get<std::vector<uint32_t>>(sliced) == whole);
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

TEST_F(BurstGpuTest, TheShippedKernelDrawsTheReferenceCountersBitForBit) {
  constexpr uint32_t kSaturated = 0xFFFFFFFFu;
  struct Case {
    const char* what;
    Frame frame;
    bool saturates;
  };
  // On films of a few pixels one particle's whole streak lands on a few
  // counters; these seeds are bright blue particles whose sums pass the
  // largest counter (found by trying seeds).
  const Case cases[] = {
      {"a still", still(3000, 48, 64, 7), false},
      {"a young bloom", still(2000, 40, 60, 3, 0.8f), false},
      {"a wide film, the last animation frame", still(5000, 96, 72, 11, 4.0f), false},
      {"no time: every particle stays at the heart", still(700, 64, 48, 9, 0.0f), false},
      {"one particle on 3 x 3 pixels", still(1, 3, 3, 41, 5.4f), true},
      {"one particle on 4 x 4 pixels", still(1, 4, 4, 40, 5.4f), true},
      {"two particles on 3 x 3 pixels", still(2, 3, 3, 39, 5.4f), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frame& f = c.frame;
    BurstRenderer shipped = renderer(f.width, f.height);
    BurstRenderer binned = renderer(f.width, f.height, Kernel::binned);
    BurstRenderer reference = renderer(f.width, f.height, Kernel::reference);
    const std::vector<uint32_t> want = counters(reference, f);
    ASSERT_EQ(want.size(), film_counters(f.width, f.height));
    EXPECT_TRUE(counters(shipped, f) == want);
    EXPECT_TRUE(counters(binned, f) == want) << "binned";
    EXPECT_GT(std::count_if(want.begin(), want.end(), [](uint32_t v) { return v != 0; }), 0);
    const auto saturated = std::count(want.begin(), want.end(), kSaturated);
    if (c.saturates) {
      EXPECT_GT(saturated, 0) << "the case no longer reaches the largest counter";
      EXPECT_LT(saturated, static_cast<std::ptrdiff_t>(want.size()));
    } else {
      EXPECT_EQ(saturated, 0);
    }
  }
}

// The binned kernel sums each chunk's splats per pixel and adds the sums to
// the film: chunk and slice boundaries, long lists at one position, the
// film's last row and column and saturation inside a chunk or only across
// chunks must all leave the reference kernel's counters.
TEST_F(BurstGpuTest, TheBinnedKernelsChunksDrawTheReferenceCounters) {
  constexpr uint32_t kSaturated = 0xFFFFFFFFu;
  constexpr uint32_t kSteps = 131;  // t = 3.5
  struct Case {
    const char* what;
    Frame frame;
    uint32_t chunk_steps;
    uint32_t slice;
  };
  const Case cases[] = {
      {"chunks of one particle", still(300, 40, 60, 3), kSteps, kParticlesPerDispatch},
      {"chunks of 7 particles, less than a workgroup", still(2000, 40, 60, 3), 7 * kSteps, kParticlesPerDispatch},
      {"chunks of 256 that cross slices of 700", still(3000, 40, 60, 3), 300 * kSteps, 700},
      {"every splat at one of four positions", still(4000, 3, 3, 7), kChunkParticleSteps, kParticlesPerDispatch},
      {"the last row and column", still(3000, 6, 5, 11), 100 * kSteps, kParticlesPerDispatch},
      {"saturated within a chunk", still(1, 3, 3, 41, 5.4f), kChunkParticleSteps, kParticlesPerDispatch},
      {"two saturating particles one chunk each", still(2, 3, 3, 39, 5.4f), 180, kParticlesPerDispatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frame& f = c.frame;
    BurstRenderer reference = renderer(f.width, f.height, Kernel::reference);
    BurstRenderer binned = renderer(f.width, f.height, Kernel::binned);
    const std::vector<uint32_t> want = counters(reference, f);
    ASSERT_EQ(want.size(), film_counters(f.width, f.height));
    ASSERT_EQ(binned.render(f, binned.gpu().limits().maxComputeWorkgroupsPerDimension, c.slice, c.chunk_steps),
              std::nullopt);
    auto got = binned.counters();
    ASSERT_TRUE(std::holds_alternative<std::vector<uint32_t>>(got));
    EXPECT_TRUE(std::get<std::vector<uint32_t>>(got) == want);
    EXPECT_GT(std::count_if(want.begin(), want.end(), [](uint32_t v) { return v != 0; }), 0);
    // The cases reach what they are named after.
    const uint32_t w = f.width, h = f.height;
    if (std::string_view(c.what) == "the last row and column") {
      EXPECT_GT(want[((h - 1) * w + 2) * 3 + 2], 0u) << "last row";
      EXPECT_GT(want[(2 * w + w - 1) * 3 + 2], 0u) << "last column";
    }
    if (std::string_view(c.what).starts_with("saturated") || std::string_view(c.what).starts_with("two")) {
      EXPECT_GT(std::count(want.begin(), want.end(), kSaturated), 0);
    }
  }
}

// Bursts of enough particles pack a pixel's three sums into one word and
// count the carries out of each field in the film; unpacked, the counters
// must be the reference kernel's, across slices, when every splat lands
// on the same four pixels (carries on nearly every add, often several in
// one step), for an even number of steps and an odd one (the shipped
// kernel counts carries every other step, the last odd step's at the
// end), and when streaks leave the film (a step's splat dropped at the
// edge beside a drawn one), for both packing kernels.
TEST_F(BurstGpuTest, PackedSumsUnpackToTheReferenceCounters) {
  struct Case {
    const char* what;
    Frame frame;
    uint32_t slice;
  };
  const Case cases[] = {
      {"a young bloom", still(190000, 24, 32, 7, 0.3f), kParticlesPerDispatch},
      {"in slices of 70000", still(190000, 20, 14, 5, 0.3f), 70000},
      {"every splat on a 2 x 2 film", still(190000, 2, 2, 9, 0.3f), kParticlesPerDispatch},
      {"streaks leaving a 5 x 4 film, an even number of steps", still(190000, 5, 4, 11, 0.4f),
       kParticlesPerDispatch},
  };
  // The step counts the cases are named after: odd at t = 0.3, even at 0.4.
  ASSERT_EQ(substeps_for(0.3f) % 2, 1u);
  ASSERT_EQ(substeps_for(0.4f) % 2, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frame& f = c.frame;
    ASSERT_TRUE(packs(f)) << "the case no longer packs";
    BurstRenderer reference = renderer(f.width, f.height, Kernel::reference);
    const std::vector<uint32_t> want = counters(reference, f);
    // Sums past one field's 1024 units: the carries are counted.
    EXPECT_GT(*std::max_element(want.begin(), want.end()), 1u << 20);
    if (std::string_view(c.what).starts_with("streaks")) {
      // Splats reach the last row, so streaks cross it (splats there are
      // dropped).
      const uint32_t w = f.width, h = f.height;
      EXPECT_GT(want[((h - 1) * w + w / 2) * 3 + 2], 0u) << "last row";
    }
    for (const Kernel kernel : {Kernel::shipped, Kernel::packed}) {
      SCOPED_TRACE(kernel == Kernel::shipped ? "shipped" : "packed");
      BurstRenderer packing = renderer(f.width, f.height, kernel);
      ASSERT_EQ(packing.render(f, packing.gpu().limits().maxComputeWorkgroupsPerDimension, c.slice), std::nullopt);
      auto got = packing.counters();
      ASSERT_TRUE(std::holds_alternative<std::vector<uint32_t>>(got));
      EXPECT_TRUE(std::get<std::vector<uint32_t>>(got) == want);
    }
  }
}

TEST_F(BurstGpuTest, AFrameOfAnotherSizeIsRefused) {
  BurstRenderer r = renderer(16, 16);
  const auto e = r.render(still(10, 16, 32, 7));
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->find("16 x 32"), std::string::npos) << *e;
}

}  // namespace
}  // namespace morvane::burst
