// The eight material maps carried inside the program: their formats, that
// they hold texture rather than a flat colour, that the normal maps hold
// unit normals, and that the generator makes the same bytes on every run.
#include "gpu/material_maps.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/process.h"

namespace morvane::gpu {
namespace {

struct Header {
  uint32_t width = 0, height = 0;
  int depth = 0, colour_type = -1;
};

// IHDR straight from the file: the format as stored, before any decoding.
Header header_of(std::span<const unsigned char> png) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Header h;
  if (png.size() < 33 || !std::equal(kSignature, kSignature + 8, png.begin())) return h;
  auto be32 = [&](size_t at) {
    return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  h.width = be32(16);
  h.height = be32(20);
  h.depth = png[24];
  h.colour_type = png[25];
  return h;
}

struct Rgba {
  uint32_t size = 0;
  std::vector<uint8_t> px;  // 4 bytes per pixel
  const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t{y} * size + x) * 4]; }
};

Rgba decode(std::span<const unsigned char> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgba out;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.size = image.width;
  out.px.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr)) out.px.clear();
  return out;
}

const MaterialMap* find(std::string_view label) {
  for (const MaterialMap& m : material_maps())
    if (m.label == label) return &m;
  return nullptr;
}

TEST(MaterialMaps, LabelsBindingsAndStoredFormats) {
  // Colour types: 0 grey, 2 RGB, 6 RGBA.
  struct Case { std::string_view label; uint32_t binding; bool srgb; int colour_type; };
  const Case cases[] = {
      {"cc-albedo", 8, true, 6},  {"cc-rough", 9, false, 0}, {"rock-alb", 13, true, 2},
      {"rock-rgh", 14, false, 0}, {"rock-nrm", 15, false, 2}, {"met-alb", 16, true, 2},
      {"met-rgh", 17, false, 0},  {"met-nrm", 18, false, 2},
  };
  ASSERT_EQ(material_maps().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const MaterialMap& m = material_maps()[i];
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.label));
    EXPECT_EQ(m.label, c.label);
    EXPECT_EQ(m.binding, c.binding);
    EXPECT_EQ(m.srgb, c.srgb);
    Header h = header_of(m.png);
    EXPECT_EQ(h.width, kMaterialMapSize);
    EXPECT_EQ(h.height, kMaterialMapSize);
    EXPECT_EQ(h.depth, 8);
    EXPECT_EQ(h.colour_type, c.colour_type);
  }
}

// Texture, not a flat fill. (That the pattern tiles is checked on the
// generator, where it can be sampled past the tile's edge.)
TEST(MaterialMaps, HoldTextureAndAreOpaque) {
  for (const MaterialMap& m : material_maps()) {
    SCOPED_TRACE(std::string(m.label));
    Rgba img = decode(m.png);
    ASSERT_EQ(img.size, kMaterialMapSize);
    ASSERT_FALSE(img.px.empty());
    double sum = 0, sum2 = 0;
    for (size_t i = 0; i < img.px.size(); i += 4)
      for (int ch = 0; ch < 3; ++ch) {
        double v = img.px[i + ch];
        sum += v;
        sum2 += v * v;
      }
    double count = 3.0 * img.px.size() / 4;
    EXPECT_GT(std::sqrt(sum2 / count - (sum / count) * (sum / count)), 1.5) << "a flat map";
    for (size_t i = 3; i < img.px.size(); i += 4) ASSERT_EQ(img.px[i], 255);
  }
}

TEST(MaterialMaps, NormalMapsHoldUnitOutwardNormals) {
  for (std::string_view label : {"rock-nrm", "met-nrm"}) {
    SCOPED_TRACE(std::string(label));
    const MaterialMap* m = find(label);
    ASSERT_NE(m, nullptr);
    Rgba img = decode(m->png);
    ASSERT_FALSE(img.px.empty());
    double mean_x = 0, mean_y = 0, tilted = 0;
    const double count = static_cast<double>(img.size) * img.size;
    for (size_t i = 0; i < img.px.size(); i += 4) {
      double nx = img.px[i] / 127.5 - 1, ny = img.px[i + 1] / 127.5 - 1, nz = img.px[i + 2] / 127.5 - 1;
      ASSERT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0, 0.03);
      ASSERT_GT(nz, 0.0);
      mean_x += nx;
      mean_y += ny;
      if (nz < 0.995) tilted += 1;
    }
    // Relief without a lean: slopes average out over the tile.
    EXPECT_NEAR(mean_x / count, 0.0, 0.02);
    EXPECT_NEAR(mean_y / count, 0.0, 0.02);
    EXPECT_GT(tilted / count, 0.1) << "hardly any relief";
  }
}

std::vector<char> slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The build embeds whatever the generator writes, so it must write the
// same bytes every time (checked at a small size to keep the test quick).
TEST(MaterialMaps, GeneratorIsDeterministic) {
  testing::TempDir dir;
  std::filesystem::path a = dir.path() / "a", b = dir.path() / "b";
  for (const auto& out : {a, b}) {
    auto run = process::run({MATGEN_PATH, out.string(), "64"}, {});
    ASSERT_TRUE(run.finished) << run.error;
    ASSERT_EQ(run.finished->status, 0) << run.finished->err;
  }
  for (const MaterialMap& m : material_maps()) {
    std::string file = std::string(m.label) + ".png";
    std::vector<char> first = slurp(a / file);
    ASSERT_FALSE(first.empty()) << file;
    EXPECT_EQ(first, slurp(b / file)) << file;
    auto bytes = std::span(reinterpret_cast<const unsigned char*>(first.data()), first.size());
    EXPECT_EQ(header_of(bytes).width, 64u) << file;
  }
}

TEST(MaterialMaps, GeneratorRefusesBadArguments) {
  testing::TempDir dir;
  for (std::vector<std::string> args : {std::vector<std::string>{MATGEN_PATH},
                                        {MATGEN_PATH, dir.path().string(), "abc"},
                                        {MATGEN_PATH, dir.path().string(), "4"}}) {
    auto run = process::run(args, {});
    ASSERT_TRUE(run.finished) << run.error;
    EXPECT_NE(run.finished->status, 0);
    EXPECT_FALSE(run.finished->err.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a refused run wrote files";
}

}  // namespace
}  // namespace morvane::gpu
