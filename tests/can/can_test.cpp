/*
 * Checks the can recipe: the mesh that generate builds by lathing kProfile around the y axis, how
 * the spin parameter tips and reseats that mesh, and where the label image comes from. The made
 * helper is the shared path for mesh tests: it takes the default scene, sets spin, generates, and
 * returns the mesh. Label tests set or clear kLabelVar through ScopedEnv, so each case sees only
 * its own value. File cases first write their pictures into a TempDir, then check that each
 * failure message names the path it tried.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "can/can.h"
#include "output/png.h"
#include "prints.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvane::can {
namespace {

// Returns an empty GemMesh instead of calling std::get on the wrong alternative. A failed generate
// then shows up as the EXPECT_TRUE plus later size mismatches, not a crash.
gem::GemMesh made(float spin) {
  scene::GemScene s = scene();
  s.params.spin = spin;
  auto v = generate(s);
  EXPECT_TRUE(std::holds_alternative<gem::GemMesh>(v));
  return std::holds_alternative<gem::GemMesh>(v) ? std::get<gem::GemMesh>(std::move(v)) : gem::GemMesh{};
}

// 12 profile rings of 257 vertices each: 256 steps around plus a repeated seam vertex at 2π, so
// ring k starts at index 257 * k. That gives 11 bands between rings, each of 256 quads split into
// 2 triangles, and every triangle carries 26 in w.
TEST(CanMesh, LathesTheProfileWithADuplicatedSeam) {
  const gem::GemMesh m = made(0.0f);
  ASSERT_EQ(m.verts.size(), 12u * 257u);
  ASSERT_EQ(m.tris.size(), 11u * 256u * 2u);
  EXPECT_EQ(gem::check(m), std::nullopt);
  for (const glm::uvec4& t : m.tris) EXPECT_EQ(t.w, 26u);
  for (size_t k = 0; k < 12; ++k) {
    const auto [r, y] = kProfile[k];
    const glm::vec4& first = m.verts[257 * k];
    EXPECT_EQ(first, glm::vec4(r, y, 0.0f, 0.0f)) << k;
    // Index 64 of 256 steps is a quarter turn, 64 / 256 * 2π = π/2, which puts the vertex at (0,
    // y, r).
    const glm::vec4& quarter = m.verts[257 * k + 64];  // a = pi / 2: on +z
    EXPECT_NEAR(quarter.x, 0.0f, 1e-6f);
    EXPECT_NEAR(quarter.z, r, 1e-6f);
    // The seam vertex repeats angle 2π, so it returns to +x only within the rounding of cos and
    // sin; hence the looser z tolerance.
    const glm::vec4& seam = m.verts[257 * k + 256];
    EXPECT_NEAR(seam.x, r, 1e-6f);
    EXPECT_NEAR(seam.z, 0.0f, 1e-5f);
  }
  // The top of the profile sits at 2.36 and the base exactly on y = 0.
  EXPECT_NEAR(m.bmax.y, 2.36f, 1e-6f);
  EXPECT_EQ(m.bmin.y, 0.0f);
}

// Spins of ±0.0001, NaN and infinity must all give bitwise the same vertices as zero spin.
TEST(CanMesh, TinyOrNonFiniteSpinLeavesItUpright) {
  const gem::GemMesh upright = made(0.0f);
  for (float spin : {0.0001f, -0.0001f, NAN, INFINITY}) EXPECT_EQ(made(spin).verts, upright.verts) << spin;
}

// 1.5707964 is π/2 as a float, so the axis turns from y onto x. After reseating, the lowest y is
// exactly 0, the y extent is the body's diameter 2 × 0.68, and the x extent is the height 2.36.
TEST(CanMesh, SpinLaysItOverAboutZAndReseatsIt) {
  const gem::GemMesh lying = made(1.5707964f);
  float lo = 1e9f, hi = -1e9f, xlo = 1e9f, xhi = -1e9f;
  for (const glm::vec4& v : lying.verts) {
    lo = std::min(lo, v.y);
    hi = std::max(hi, v.y);
    xlo = std::min(xlo, v.x);
    xhi = std::max(xhi, v.x);
  }
  EXPECT_EQ(lo, 0.0f);
  EXPECT_NEAR(hi, 2.0f * 0.68f, 1e-4f);          // the body's diameter
  EXPECT_NEAR(xhi - xlo, 2.36f, 1e-4f);          // its height, now along x
  EXPECT_NEAR(xhi, 0.0f, 1e-4f);                 // the base went to x = 0, the lid to -x
  // A spin of 0.3 must still change the vertices, so the cutoff for "tiny" lies below it.
  const gem::GemMesh tipped = made(0.3f);
  EXPECT_NE(tipped.verts, made(0.0f).verts);
}

// With kLabelVar removed, label() falls back to the built-in print, which must equal can_label at
// its fixed size, in four channels.
TEST(CanLabel, BuiltInLabelIsAWideRgbaImage) {
  testing::ScopedEnv env({{kLabelVar, std::nullopt}});
  auto img = label();
  ASSERT_TRUE(std::holds_alternative<image::Image>(img)) << std::get<std::string>(img);
  const image::Image& l = std::get<image::Image>(img);
  EXPECT_EQ(l.channels, 4u);
  EXPECT_EQ(l.width, printgen::kLabelWidth);
  EXPECT_EQ(l.height, printgen::kLabelHeight);
  EXPECT_EQ(l, printgen::can_label(printgen::kLabelWidth, printgen::kLabelHeight));
}

// Sampled every 7th column: the top and bottom rows have alpha 0, leaving the metal bare, and the
// middle row has alpha 255.
TEST(CanLabel, PrintedLabelHasBareMetalMarginsAndAnOpaqueBand) {
  const image::Image l = printgen::can_label(200, 100);
  auto alpha = [&](uint32_t x, uint32_t y) { return l.bytes[l.at(x, y) + 3]; };
  for (uint32_t x = 0; x < l.width; x += 7) {
    EXPECT_EQ(alpha(x, 0), 0);
    EXPECT_EQ(alpha(x, l.height - 1), 0);
    EXPECT_EQ(alpha(x, l.height / 2), 255);
  }
}

// Sets up a readable 4 × 2 RGB PNG, a text file and a PNG one pixel wider than kMaxLabelSide.
TEST(CanLabel, FileFromTheEnvironmentOrAMessageNamingIt) {
  testing::TempDir dir;
  const std::string good = dir.file("label.png"), garbage = dir.file("label.txt"), wide = dir.file("wide.png");
  image::Image small = image::Image::blank(4, 2, 3);
  small.bytes[0] = 200;
  ASSERT_EQ(png::write(good, small), std::nullopt);
  std::ofstream(garbage) << "not a picture";
  ASSERT_EQ(png::write(wide, image::Image::blank(kMaxLabelSide + 1, 1, 4)), std::nullopt);

  {
    testing::ScopedEnv env({{kLabelVar, good}});
    auto img = label();
    ASSERT_TRUE(std::holds_alternative<image::Image>(img));
    const image::Image& l = std::get<image::Image>(img);
    EXPECT_EQ(l.channels, 4u);  // RGB comes back as RGBA
    // The red byte 200 survives the conversion, and the added alpha byte is opaque 255.
    EXPECT_EQ(l.bytes[0], 200);
    EXPECT_EQ(l.bytes[3], 255);
  }
  // A missing, an unreadable and an oversized file each yield a string error containing the path.
  for (const std::string& path : {dir.file("missing.png"), garbage, wide}) {
    testing::ScopedEnv env({{kLabelVar, path}});
    auto img = label();
    ASSERT_TRUE(std::holds_alternative<std::string>(img)) << path;
    EXPECT_NE(std::get<std::string>(img).find(path), std::string::npos) << std::get<std::string>(img);
  }
  // An empty value acts like an unset one: label() still returns the built-in image.
  testing::ScopedEnv empty({{kLabelVar, std::string()}});
  EXPECT_TRUE(std::holds_alternative<image::Image>(label()));
}

}  // namespace
}  // namespace morvane::can
