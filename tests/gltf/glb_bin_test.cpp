// The BIN chunk builder the GLB writers share: views start 4-byte aligned
// whatever came before, accessors point at their own views, and bounds skip
// NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gltf/glb.h"
#include "util/json.h"

namespace morvane {
namespace {

TEST(GlbBin, ViewsStartAlignedAfterAnyLengthAndKeepTheirBytes) {
  glb::Bin bin;
  bin.bytes = {1, 2, 3, 4, 5};  // an input chunk that ends off the 4-byte grid
  const std::vector<uint8_t> odd = {9, 8, 7};
  EXPECT_EQ(glb::add_view(bin, odd), 0u);
  const float floats[] = {1.5f, -2.0f};
  EXPECT_EQ(glb::add_f32_accessor(bin, floats, 1, "SCALAR", std::nullopt, std::nullopt, glb::kArrayBuffer), 0u);

  ASSERT_EQ(bin.views.size(), 2u);
  EXPECT_EQ(json::write_compact(bin.views[0]), R"({"buffer":0,"byteOffset":8,"byteLength":3})");
  EXPECT_EQ(json::write_compact(bin.views[1]), R"({"buffer":0,"byteOffset":12,"byteLength":8,"target":34962})");
  EXPECT_EQ(json::write_compact(bin.accessors[0]),
            R"({"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR"})");
  // Zero padding between the blocks; the floats little-endian at 12.
  EXPECT_EQ(std::vector<uint8_t>(bin.bytes.begin(), bin.bytes.begin() + 12),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 9, 8, 7, 0}));
  float back[2];
  std::memcpy(back, bin.bytes.data() + 12, 8);
  EXPECT_EQ(back[0], 1.5f);
  EXPECT_EQ(back[1], -2.0f);

  glb::pad4(bin.bytes);
  EXPECT_EQ(bin.bytes.size(), 20u);
  bin.bytes.push_back(0);
  glb::pad4(bin.bytes);
  EXPECT_EQ(bin.bytes.size(), 24u);
}

TEST(GlbBin, AccessorCountsAndBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.1f, 5.0f, nan, -1.0f, 2.0f, 3.0f};
  auto [min, max] = glb::f32_bounds(values, 2);
  // f32 widened to f64: 0.1f is written as 0.10000000149011612.
  EXPECT_EQ(json::write_compact(min), "[0.10000000149011612,-1.0]");
  EXPECT_EQ(json::write_compact(max), "[2.0,5.0]");

  glb::Bin bin;
  glb::add_f32_accessor(bin, values, 2, "VEC2", min, max);
  glb::add_f32_accessor(bin, values, 0, "SCALAR");
  EXPECT_EQ(bin.accessors[0].find("count")->number().u, 3u);
  EXPECT_EQ(json::write_compact(*bin.accessors[0].find("max")), "[2.0,5.0]");
  EXPECT_EQ(bin.accessors[1].find("count")->number().u, 0u);
  EXPECT_EQ(bin.accessors[1].find("min"), nullptr);

  // A component without any number keeps the start values.
  const float only_nan[] = {nan};
  auto [lo, hi] = glb::f32_bounds(only_nan, 1);
  EXPECT_EQ(lo.items()[0].number().d, std::numeric_limits<double>::infinity());
  EXPECT_EQ(hi.items()[0].number().d, -std::numeric_limits<double>::infinity());
}

TEST(GlbBin, IntegerAccessorsOnTheirOwnViews) {
  glb::Bin bin;
  const std::vector<uint8_t> shorts = {1, 0, 2, 0, 3, 0};
  const std::size_t view = glb::add_view(bin, shorts, glb::kElementArrayBuffer);
  EXPECT_EQ(glb::add_accessor(bin, view, glb::kUnsignedShort, 3, "SCALAR"), 0u);
  const uint32_t index[] = {7};
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), index, 4);
  EXPECT_EQ(glb::add_view(bin, bytes), 1u);
  EXPECT_EQ(bin.views[1].find("byteOffset")->number().u, 8u);
  EXPECT_EQ(json::write_compact(bin.accessors[0]),
            R"({"bufferView":0,"componentType":5123,"count":3,"type":"SCALAR"})");
}

}  // namespace
}  // namespace morvane
