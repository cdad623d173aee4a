// Lettering and tyre ops as a user meets them: op files exported with
// --export-glb through the built binary, the written solid measured back
// (triangles, bounds, enclosed volume, what the caps cover), and every file
// checked by the reference glTF validator.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/vec2.hpp>

#include "ops/glb_measure.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
constexpr int kFatal = 101;
constexpr const char* kEmpty = "the op graph evaluated to an empty mesh\n";

// `text` goes into the JSON as it stands (escapes included).
std::string text_op(const std::string& text, const std::string& font, double size, double z0, double z1) {
  return fmt::format(R"({{"Text":{{"text":"{}","font":"{}","size":{},"z0":{},"z1":{},"mat":2}}}})", text, font, size,
                     z0, z1);
}

std::string wheel_op(double shoulder) {
  return fmt::format(
      R"({{"Wheel":{{"sides":8,"r_outer":1,"r_inner":0.6,"width":0.4,"shoulder":{},"mat":3}}}})", shoulder);
}

std::string tread_op(double reveal) {
  return fmt::format(
      R"({{"Tread":{{"lugs":20,"vcs":[0.3,0.7],"block_w":0.6,"block_h":0.15,"chamfer":0.2,"taper":0.1,)"
      R"("reveal":{},"r_floor":1,"crown_f":0.02,"r_top":1.08,"crown_t":0.02,"hw":0.3,"mat":1}}}})",
      reveal);
}

// The triangles of a written file, as stored.
std::vector<std::array<glm::dvec3, 3>> triangles_of(const testing::GlbFile& g) {
  const std::vector<float> p = testing::accessor_floats(g, 0, 3);
  auto at = [&](uint32_t i) { return glm::dvec3(p[3 * i], p[3 * i + 1], p[3 * i + 2]); };
  std::vector<std::array<glm::dvec3, 3>> out;
  for (const json::Value& prim : g.doc.pointer("/meshes/0/primitives")->items()) {
    const std::vector<uint32_t> idx = testing::accessor_u32(g, prim.find("indices")->number().u);
    for (std::size_t k = 0; k + 2 < idx.size(); k += 3) out.push_back({at(idx[k]), at(idx[k + 1]), at(idx[k + 2])});
  }
  return out;
}

// Whether a cap triangle at height z covers the point (x, y).
bool cap_covers(const std::vector<std::array<glm::dvec3, 3>>& tris, double x, double y, double z) {
  for (const auto& t : tris) {
    if (t[0].z != z || t[1].z != z || t[2].z != z) continue;
    auto side = [&](glm::dvec3 u, glm::dvec3 v) { return (v.x - u.x) * (y - u.y) - (v.y - u.y) * (x - u.x); };
    const double s0 = side(t[0], t[1]), s1 = side(t[1], t[2]), s2 = side(t[2], t[0]);
    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
  }
  return false;
}

class LetteringTyreExport : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::vector<fs::path> written_;

  // Exports one op in place (the op's own placement kept) under `name`.
  process::Finished export_op(const std::string& name, const std::string& op) {
    std::ofstream(dir_.path() / (name + ".json"), std::ios::binary) << "[" << op << "]";
    process::Options options;
    options.cwd = dir_.path().string();
    process::Finished r =
        testing::run_morvane({"--export-glb", name + ".json", name + ".glb", "--in-place", "--name", "op"}, options);
    if (r.status == 0) written_.push_back(dir_.path() / (name + ".glb"));
    return r;
  }

  testing::Measured exported(const std::string& name, const std::string& op) {
    process::Finished r = export_op(name, op);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) return {};
    return testing::measure(dir_.path() / (name + ".glb"));
  }
};

TEST_F(LetteringTyreExport, AnUnmappedCharacterNeitherDrawsNorAdvances) {
  for (const char* font : {"cormorant", "ibm-plex-sans", "ibm-plex-mono"}) {
    SCOPED_TRACE(font);
    ASSERT_EQ(export_op("plain", text_op("Rv", font, 1, 0, 0.1)).status, 0);
    ASSERT_EQ(export_op("bell", text_op("R\\u0007v", font, 1, 0, 0.1)).status, 0);
    EXPECT_EQ(testing::file_bytes(dir_.path() / "plain.glb"), testing::file_bytes(dir_.path() / "bell.glb"));
  }
  EXPECT_GLTF_VALID(written_);
}

TEST_F(LetteringTyreExport, NothingToDrawIsTheEmptyMeshError) {
  process::Finished empty = export_op("empty", text_op("", "ibm-plex-sans", 1, 0, 0.1));
  EXPECT_EQ(empty.status, kFatal);
  EXPECT_EQ(empty.err, kEmpty);
  // An unknown font draws nothing too, and says which fonts there are.
  process::Finished unknown = export_op("unknown", text_op("Morvane", "Plex Sans", 1, 0, 0.1));
  EXPECT_EQ(unknown.status, kFatal);
  const std::string warning =
      "Text: unknown font \"Plex Sans\" (the fonts are \"cormorant\", \"ibm-plex-sans\", \"ibm-plex-mono\"), the "
      "op makes nothing\n";
  ASSERT_GE(unknown.err.size(), warning.size() + std::string(kEmpty).size());
  EXPECT_TRUE(unknown.err.ends_with(warning + kEmpty)) << unknown.err;
  EXPECT_EQ(unknown.err.find("unknown font"), unknown.err.rfind("unknown font")) << "one warning";
  EXPECT_FALSE(fs::exists(dir_.path() / "empty.glb"));
  EXPECT_FALSE(fs::exists(dir_.path() / "unknown.glb"));
}

TEST_F(LetteringTyreExport, AnOIsCentredWithItsDepthAndAnOpenCounter) {
  const testing::Measured m = exported("o", text_op("O", "ibm-plex-sans", 2, -0.1, 0.3));
  ASSERT_GT(m.triangles, 0u);
  EXPECT_NEAR(m.lo.x, -m.hi.x, 1e-6);
  EXPECT_NEAR(m.lo.y, -m.hi.y, 1e-6);
  EXPECT_NEAR(m.lo.z, -0.1, 1e-7);
  EXPECT_NEAR(m.hi.z, 0.3, 1e-7);
  // Taller than wide, as an O in this face is; about 1.4 units for size 2.
  EXPECT_GT(m.hi.y - m.lo.y, m.hi.x - m.lo.x);
  EXPECT_NEAR(m.hi.y - m.lo.y, 1.4, 0.1);
  const auto tris = triangles_of(testing::read_glb(dir_.path() / "o.glb"));
  for (const double z : {-0.1, 0.3}) {
    const double cap = static_cast<double>(static_cast<float>(z));
    EXPECT_FALSE(cap_covers(tris, 0, 0, cap)) << "the counter is open at z " << z;
    EXPECT_TRUE(cap_covers(tris, m.hi.x - 0.03, 0, cap)) << "the ring is solid at z " << z;
  }
  // Outward faces: a positive volume.
  EXPECT_GT(m.volume, 0.0);
  // Swapped heights give the same solid turned inside out.
  const testing::Measured swapped = exported("o-swapped", text_op("O", "ibm-plex-sans", 2, 0.3, -0.1));
  EXPECT_EQ(swapped.triangles, m.triangles);
  EXPECT_NEAR(swapped.volume, -m.volume, 1e-6 * m.volume);
  EXPECT_GLTF_VALID(written_);
}

TEST_F(LetteringTyreExport, DoublingTheSizeDoublesTheLetteringInXAndY) {
  const testing::Measured one = exported("one", text_op("Rig 42", "cormorant", 0.5, 0, 0.1));
  const testing::Measured two = exported("two", text_op("Rig 42", "cormorant", 1.0, 0, 0.1));
  EXPECT_EQ(two.triangles, one.triangles);
  for (int axis = 0; axis < 2; ++axis) {
    EXPECT_NEAR(two.lo[axis], 2 * one.lo[axis], 1e-5) << axis;
    EXPECT_NEAR(two.hi[axis], 2 * one.hi[axis], 1e-5) << axis;
  }
  EXPECT_EQ(two.lo.z, one.lo.z);
  EXPECT_EQ(two.hi.z, one.hi.z);
  EXPECT_GLTF_VALID(written_);
}

TEST_F(LetteringTyreExport, EveryFontLettersTheVersionLine) {
  std::vector<double> widths;
  for (const char* font : {"cormorant", "ibm-plex-sans", "ibm-plex-mono"}) {
    SCOPED_TRACE(font);
    const testing::Measured m = exported(font, text_op("Morvane 0.3", font, 1, 0, 0.1));
    EXPECT_GT(m.triangles, 1000u);
    EXPECT_GT(m.volume, 0.0);
    // One line of eleven characters at one unit to the em.
    const double width = m.hi.x - m.lo.x;
    EXPECT_GT(width, 4.0);
    EXPECT_LT(width, 9.0);
    EXPECT_LT(m.hi.y - m.lo.y, 1.2);
    for (const double other : widths) EXPECT_NE(width, other);
    widths.push_back(width);
  }
  EXPECT_GLTF_VALID(written_);
}

TEST_F(LetteringTyreExport, WheelAndTreadHaveTheirExactCounts) {
  struct Case {
    std::string name;
    std::string op;
    std::string out;
  };
  const std::vector<Case> cases = {
      // 8 segments of 9 quads.
      {"wheel", wheel_op(0.05),
       "wrote wheel.glb: 144 triangles, 432 vertices, 1 material(s), bounds 2.0000 x 2.0000 x 0.4000\n"},
      // Without a shoulder its two quads per segment are flat: the op still
      // makes them, the writer drops them.
      {"wheel-square", wheel_op(0),
       "wrote wheel-square.glb: 112 triangles, 336 vertices, 1 material(s), bounds 2.0000 x 2.0000 x 0.4000\n"
       "  note: 32 zero-area triangle(s) dropped, the shell is not watertight\n"},
      // Two rows of 20 blocks of 38 triangles.
      {"tread", tread_op(1),
       "wrote tread.glb: 1520 triangles, 4560 vertices, 1 material(s), bounds 2.1956 x 2.1956 x 0.4200\n"},
      // Half revealed: ten blocks a row have risen.
      {"tread-half", tread_op(0.5),
       "wrote tread-half.glb: 760 triangles, 2280 vertices, 1 material(s), bounds 2.1773 x 1.2036 x 0.4200\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process::Finished r = export_op(c.name, c.op);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // The wheel's faces point into the ring: its volume is negative, the
  // eight-sided revolution of the section (8 sin(pi/4) times the section's
  // first moment about the axis).
  const testing::Measured wheel = testing::measure(dir_.path() / "wheel.glb");
  const double k = 0.05, hw = 0.2, a = hw - k;
  const std::vector<glm::dvec2> section = {{1, -a}, {1, 0}, {1, a}, {1 - k, hw}, {0.6, hw}, {0.6, hw / 2},
                                           {0.6, -hw / 2}, {0.6, -hw}, {1 - k, -hw}};
  double moment = 0;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const glm::dvec2 p = section[i], q = section[(i + 1) % section.size()];
    moment += (p.x + q.x) * (p.x * q.y - q.x * p.y) / 6.0;
  }
  EXPECT_NEAR(wheel.volume, -8 * std::sin(std::numbers::pi / 4) * moment, 1e-5);
  EXPECT_GLTF_VALID(written_);
}

}  // namespace
}  // namespace morvane
