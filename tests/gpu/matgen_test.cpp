// The material maps generator: every map repeats exactly with the tile, so
// the repeat sampler shows no seam, and each map has its stored format.
#include "maps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace morvane::matgen {
namespace {

constexpr uint32_t kSize = 64;

// A window shifted by (dx, dy) pixels must show the tile rolled by that
// much: the pattern is periodic, including across the tile's own edges.
// Whole-tile shifts must give the tile itself. Sampling far from the tile
// moves the float coordinates, so a level of rounding is allowed on a few
// pixels.
TEST(Matgen, WindowsShowTheRolledTile) {
  const std::vector<Map> tile = all_maps({kSize, 0, 0});
  struct Shift { uint32_t dx, dy; };
  for (Shift s : {Shift{kSize, 0}, Shift{0, kSize}, Shift{kSize / 2, kSize / 3}, Shift{3 * kSize + 5, 7 * kSize + 40}}) {
    SCOPED_TRACE(std::to_string(s.dx) + "," + std::to_string(s.dy));
    const std::vector<Map> moved = all_maps({kSize, s.dx, s.dy});
    ASSERT_EQ(moved.size(), tile.size());
    for (size_t m = 0; m < tile.size(); ++m) {
      const Map& a = tile[m];
      const Map& b = moved[m];
      SCOPED_TRACE(a.name);
      size_t off = 0, total = 0;
      for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
          for (uint32_t c = 0; c < a.channels; ++c) {
            uint32_t rx = (x + s.dx) % kSize, ry = (y + s.dy) % kSize;
            int want = a.pixels[(size_t{ry} * kSize + rx) * a.channels + c];
            int got = b.pixels[(size_t{y} * kSize + x) * b.channels + c];
            ASSERT_LE(std::abs(want - got), 2) << "at " << x << "," << y;
            off += want != got;
            ++total;
          }
      EXPECT_LE(off, total / 100) << off << " of " << total << " values differ";
    }
  }
}

TEST(Matgen, NamesAndChannels) {
  const std::vector<Map> maps = all_maps({16, 0, 0});
  struct Want { const char* name; uint32_t channels; };
  const Want want[] = {{"cc-albedo", 4}, {"cc-rough", 1}, {"rock-alb", 3}, {"rock-rgh", 1},
                       {"rock-nrm", 3},  {"met-alb", 3},  {"met-rgh", 1},  {"met-nrm", 3}};
  ASSERT_EQ(maps.size(), std::size(want));
  for (size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(maps[i].name, want[i].name);
    EXPECT_EQ(maps[i].channels, want[i].channels);
    EXPECT_EQ(maps[i].size, 16u);
    EXPECT_EQ(maps[i].pixels.size(), 16u * 16u * want[i].channels);
  }
}

}  // namespace
}  // namespace morvane::matgen
