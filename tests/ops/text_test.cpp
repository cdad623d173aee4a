// Lettering: the outline collector's flattening and contour rules, and the
// solids text_mesh builds from the bundled fonts (closed, centred, with
// open counters), with the inputs that build nothing or stop.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ops/mesh_checks.h"
#include "ops/text.h"

namespace morvane::ops {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(LetterOutline, MapsFontUnitsAndFlattensCurvesByFixedSteps) {
  LetterOutline o;
  o.scale = 2.0f;
  o.x_offset = 10.0f;
  // Curves before any point are ignored.
  o.quad_to(1, 1, 2, 0);
  o.curve_to(1, 1, 2, 1, 3, 0);
  EXPECT_TRUE(o.current.empty());

  o.move_to(0, 0);
  ASSERT_EQ(o.current.size(), 1u);
  EXPECT_EQ(o.current[0], glm::vec2(10, 0));
  o.quad_to(1, 1, 2, 0);
  ASSERT_EQ(o.current.size(), 11u);
  // t = 1/2: p0 / 4 + c / 2 + p / 4, in scene units.
  EXPECT_TRUE(near(glm::vec3(o.current[5], 0), {12, 1, 0}));
  EXPECT_EQ(o.current[10], glm::vec2(14, 0));
  o.curve_to(2, 2, 4, 2, 4, 0);
  ASSERT_EQ(o.current.size(), 23u);
  // t = 1/2 of (14,0) (14,4) (18,4) (18,0): (16, 3).
  EXPECT_TRUE(near(glm::vec3(o.current[16], 0), {16, 3, 0}));
  EXPECT_EQ(o.current[22], glm::vec2(18, 0));
  o.line_to(-1, 2);
  EXPECT_EQ(o.current.back(), glm::vec2(8, 4));
  o.close();
  ASSERT_EQ(o.contours.size(), 1u);
  EXPECT_EQ(o.contours[0].size(), 24u);
  EXPECT_TRUE(o.current.empty());
}

TEST(LetterOutline, ContoursDropARepeatedStartAndShortOnesAreDiscarded) {
  LetterOutline o;
  // Closed by repeating its start: the repeat goes, so no seam edge of
  // length zero reaches the walls.
  o.move_to(0, 0);
  o.line_to(1, 0);
  o.line_to(1, 1);
  o.line_to(0, 1);
  o.line_to(0, 0);
  // A new contour finishes the previous one.
  o.move_to(5, 5);
  o.line_to(6, 5);
  o.close();  // two points: discarded
  o.move_to(0, 0);
  o.line_to(1, 0);
  o.line_to(0, 0);  // three points, the last a repeat: kept as two
  o.finish();
  o.finish();  // nothing current: nothing happens
  ASSERT_EQ(o.contours.size(), 2u);
  EXPECT_EQ(o.contours[0], (std::vector<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_EQ(o.contours[1], (std::vector<glm::vec2>{{0, 0}, {1, 0}}));
}

Mesh lettering(const std::string& text, float size = 1.0f, float z0 = 0.0f, float z1 = 0.2f,
               const std::string& font = "ibm-plex-sans") {
  return built(text_mesh(text, font, 3, size, z0, z1));
}

struct Bounds {
  glm::vec3 lo{std::numeric_limits<float>::max()};
  glm::vec3 hi{-std::numeric_limits<float>::max()};
};

Bounds bounds_of(const Mesh& m) {
  Bounds b;
  for (const glm::vec3 p : m.positions) {
    b.lo = glm::min(b.lo, p);
    b.hi = glm::max(b.hi, p);
  }
  return b;
}

// Every directed edge between two positions is matched by its reverse: the
// triangles close up into a shell.
void expect_closed(const Mesh& m) {
  using Key = std::array<float, 6>;
  std::map<Key, int> open;
  auto key = [&](uint32_t a, uint32_t b) {
    const glm::vec3 p = m.positions[a], q = m.positions[b];
    return Key{p.x, p.y, p.z, q.x, q.y, q.z};
  };
  for (const Tri& t : m.tris) {
    for (const auto& [a, b] : {std::pair{t.a, t.b}, std::pair{t.b, t.c}, std::pair{t.c, t.a}}) {
      ++open[key(a, b)];
      --open[key(b, a)];
    }
  }
  std::size_t unmatched = 0;
  for (const auto& [k, n] : open) unmatched += n != 0 ? 1 : 0;
  EXPECT_EQ(unmatched, 0u);
}

// The area of the triangles that face +Z.
double top_area(const Mesh& m) {
  double sum = 0;
  for (const Tri& t : m.tris) {
    const glm::vec3 n = normal_of(m, t);
    if (n.z > 0 && std::abs(n.x) + std::abs(n.y) == 0) sum += n.z / 2.0;
  }
  return sum;
}

bool covers(const Mesh& m, glm::vec2 p, float z) {
  for (const Tri& t : m.tris) {
    const glm::vec3 a = m.positions[t.a], b = m.positions[t.b], c = m.positions[t.c];
    if (a.z != z || b.z != z || c.z != z) continue;
    auto side = [&](glm::vec3 u, glm::vec3 v) { return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
    const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
  }
  return false;
}

TEST(TextMesh, AnOIsAClosedCentredPrismWithAnOpenCounter) {
  const Mesh m = lettering("O", 1.0f, -0.05f, 0.15f);
  expect_valid(m);
  ASSERT_FALSE(m.tris.empty());
  for (const Tri& t : m.tris) EXPECT_EQ(t.mat, 3u);
  expect_closed(m);
  // A prism: the enclosed volume is the face area times the depth.
  const double face = top_area(m);
  EXPECT_GT(face, 0.05);
  EXPECT_NEAR(signed_volume(m), face * 0.2, 1e-4 * face);
  const Bounds b = bounds_of(m);
  EXPECT_NEAR(b.lo.x, -b.hi.x, 1e-6f);
  EXPECT_NEAR(b.lo.y, -b.hi.y, 1e-6f);
  EXPECT_EQ(b.lo.z, -0.05f);
  EXPECT_EQ(b.hi.z, 0.15f);
  // The counter is empty on both caps; the ring around it is not.
  for (const float z : {-0.05f, 0.15f}) {
    EXPECT_FALSE(covers(m, {0, 0}, z));
    EXPECT_TRUE(covers(m, {b.hi.x - 0.02f, 0}, z));
  }
  // No wall of zero length at the contours' seams or anywhere else.
  for (const Tri& t : m.tris) EXPECT_GT(glm::length(normal_of(m, t)), 0.0f);
}

TEST(TextMesh, DepthOrderSizeAndSignShapeTheSolid) {
  const Mesh base = lettering("Rg8", 1.0f);
  const double volume = signed_volume(base);
  ASSERT_GT(volume, 0.0);
  const Bounds b = bounds_of(base);
  // Swapped heights: the same solid turned inside out.
  EXPECT_NEAR(signed_volume(lettering("Rg8", 1.0f, 0.2f, 0.0f)), -volume, 1e-5 * volume);
  // Equal heights: two coincident caps and flat walls.
  EXPECT_NEAR(signed_volume(lettering("Rg8", 1.0f, 0.1f, 0.1f)), 0.0, 1e-9);
  // Twice the size: twice the extent in X and Y, the same triangles.
  const Mesh twice = lettering("Rg8", 2.0f);
  EXPECT_EQ(twice.tris.size(), base.tris.size());
  const Bounds b2 = bounds_of(twice);
  for (int axis = 0; axis < 2; ++axis) {
    EXPECT_NEAR(b2.lo[axis], 2 * b.lo[axis], 1e-5f);
    EXPECT_NEAR(b2.hi[axis], 2 * b.hi[axis], 1e-5f);
  }
  // A negative size mirrors the lettering through the origin; the caps
  // and walls still face out of the solid.
  const Mesh mirrored = lettering("Rg8", -1.0f);
  EXPECT_NEAR(signed_volume(mirrored), volume, 1e-5 * volume);
  expect_closed(mirrored);
}

TEST(TextMesh, UnmappedCharactersNeitherDrawNorAdvance) {
  const Mesh plain = lettering("AB");
  ASSERT_FALSE(plain.tris.empty());
  // A control character and a private-use character: no font maps them.
  EXPECT_EQ(lettering("A\x01" "B"), plain);
  EXPECT_EQ(lettering("A\xEE\x80\x80" "B"), plain);
  // Invalid UTF-8 stands for U+FFFD, drawn as the font draws it.
  EXPECT_EQ(lettering("A\xFF" "B"), lettering("A\xEF\xBF\xBD" "B"));
  // A space does advance the pen: the letters move apart.
  EXPECT_GT(bounds_of(lettering("A B")).hi.x, bounds_of(plain).hi.x);
}

TEST(TextMesh, IdenticalInputsGiveIdenticalMeshesInEveryFont) {
  std::vector<Mesh> seen;
  for (const std::string_view font : kTextFonts) {
    SCOPED_TRACE(font);
    const Mesh m = lettering("Morvane 0.3", 0.5f, 0.0f, 0.1f, std::string(font));
    ASSERT_FALSE(m.tris.empty());
    expect_valid(m);
    EXPECT_EQ(lettering("Morvane 0.3", 0.5f, 0.0f, 0.1f, std::string(font)), m);
    EXPECT_GT(signed_volume(m), 0.0);
    for (const Mesh& other : seen) EXPECT_NE(other, m);
    seen.push_back(m);
  }
}

TEST(TextMesh, NothingToDrawIsAnEmptyMesh) {
  struct Case {
    std::string name;
    std::string text;
    std::string font;
    float size;
  };
  const std::vector<Case> cases = {
      {"empty text", "", "ibm-plex-sans", 1},
      {"spaces only", "   ", "ibm-plex-mono", 1},
      {"unmapped only", "\x01\x02", "cormorant", 1},
      {"size zero", "Morvane", "ibm-plex-sans", 0},
      {"unknown font", "Morvane", "plex-sans", 1},
      {"font names match exactly", "Morvane", "Cormorant", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(built(text_mesh(c.text, c.font, 0, c.size, 0, 0.1f)), Mesh{});
  }
}

TEST(TextMesh, StopsOnNumbersItCannotBuildWith) {
  struct Case {
    std::string text;
    float size, z0, z1;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"A", kNaN, 0, 1, "Text: size must be a finite number (it is nan)"},
      {"A", kInf, 0, 1, "Text: size must be a finite number (it is inf)"},
      {"A", 1, kNaN, 1, "Text: z0 must be a finite number (it is nan)"},
      {"A", 1, 0, -kInf, "Text: z1 must be a finite number (it is -inf)"},
      // The second letter's pen position overflows.
      {"MM", 3e38f, 0, 1, "Text: the lettering leaves the 32-bit float range (size 3e+38)"},
      // Long before the fill would be built.
      {std::string(200000, '@'), 1, 0, 1, "Text: the mesh would have more vertices than the limit of 16777216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(error_of(text_mesh(c.text, "ibm-plex-sans", 0, c.size, c.z0, c.z1)), c.error);
  }
}

}  // namespace
}  // namespace morvane::ops
