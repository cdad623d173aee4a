// Crease-aware normals: the memoised pass gives the same bits as the
// algorithm written out plainly, stays linear on wide fans, and stops with
// a clear message where a vertex would need too many comparisons.
#include "tire/smooth.h"
#include "tire/tire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ops/eval.h"
#include "ops/op.h"

namespace morvane::tire {
namespace {

// The algorithm as written: every face's neighbourhood summed afresh, every
// group searched, members renumbered group by group.
Smoothed reference(const std::vector<glm::vec3>& p, const std::vector<ops::Tri>& tris) {
  auto dot = [](glm::vec3 a, glm::vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  auto cross = [](glm::vec3 a, glm::vec3 b) {
    return glm::vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  };
  std::vector<glm::vec3> a(tris.size()), u(tris.size());
  for (std::size_t f = 0; f < tris.size(); ++f) {
    a[f] = cross(p[tris[f].b] - p[tris[f].a], p[tris[f].c] - p[tris[f].a]);
    u[f] = unit_or_zero(a[f]);
  }
  std::vector<std::vector<uint32_t>> incident(p.size());
  for (uint32_t f = 0; f < tris.size(); ++f)
    for (uint32_t v : {tris[f].a, tris[f].b, tris[f].c}) incident[v].push_back(f);

  Smoothed out;
  for (const ops::Tri& t : tris) out.tris.push_back({t.a, t.b, t.c, t.mat});
  for (uint32_t j = 0; j < p.size(); ++j) {
    struct Group {
      glm::vec3 n;
      std::vector<uint32_t> members;
    };
    std::vector<Group> groups;
    for (uint32_t f : incident[j]) {
      glm::vec3 sum(0.0f);
      for (uint32_t g : incident[j])
        if (dot(u[f], u[g]) > 0.838f) sum += a[g];
      const glm::vec3 n = unit_or_zero(sum);
      bool joined = false;
      for (Group& g : groups)
        if (dot(n, g.n) > 0.999f) {
          g.members.push_back(f);
          joined = true;
          break;
        }
      if (!joined) groups.push_back({n, {f}});
    }
    for (const Group& g : groups) {
      const uint32_t id = static_cast<uint32_t>(out.positions.size());
      out.positions.push_back(p[j]);
      out.normals.push_back(g.n);
      for (uint32_t f : g.members) {
        const ops::Tri& t = tris[f];
        if (t.a == j) out.tris[f].x = id;
        if (t.b == j) out.tris[f].y = id;
        if (t.c == j) out.tris[f].z = id;
      }
    }
  }
  return out;
}

bool same_bits(const Smoothed& x, const Smoothed& y) {
  return x.tris == y.tris && x.positions.size() == y.positions.size() && x.normals.size() == y.normals.size() &&
         std::memcmp(x.positions.data(), y.positions.data(), x.positions.size() * sizeof(glm::vec3)) == 0 &&
         std::memcmp(x.normals.data(), y.normals.data(), x.normals.size() * sizeof(glm::vec3)) == 0;
}

ops::Mesh eval(std::vector<ops::Op> list) {
  auto m = ops::eval(list);
  if (auto* err = std::get_if<std::string>(&m)) ADD_FAILURE() << *err;
  return std::get<ops::Mesh>(std::move(m));
}

// A closed fan of `n` faces round one apex: every face a different
// direction, the apex shared by all of them (a cone).
ops::Mesh cone(uint32_t n, float height) {
  ops::Mesh m;
  m.positions.push_back({0, 0, height});
  for (uint32_t k = 0; k < n; ++k) {
    const float angle = 2.0f * static_cast<float>(M_PI) * static_cast<float>(k) / static_cast<float>(n);
    m.positions.push_back({std::cos(angle), std::sin(angle), 0});
  }
  for (uint32_t k = 0; k < n; ++k) m.tris.push_back({0, 1 + k, 1 + (k + 1) % n, 5});
  return m;
}

// The mesh turned off every axis, so that faces of one plane no longer
// share the bits of their normals; with `degenerate`, zero-area faces
// join the fan at vertex 0.
ops::Mesh turned(ops::Mesh m, bool degenerate) {
  const float a = 0.7f, b = 0.3f;
  for (glm::vec3& p : m.positions) {
    const glm::vec3 q{p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a), p.z};
    p = {q.x, q.y * std::cos(b) - q.z * std::sin(b), q.y * std::sin(b) + q.z * std::cos(b)};
  }
  if (degenerate)
    for (uint32_t k : {1u, 7u, 30u}) m.tris.insert(m.tris.begin() + k, ops::Tri{0, k, k, 6});
  return m;
}

// Hand-made meshes with the awkward cases: shared vertices along creases,
// zero-area triangles, a triangle naming one vertex twice, an unused vertex.
ops::Mesh awkward() {
  ops::Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.3f}, {2, 2, 2}, {0, 0, 1}, {1, 0, 1}};
  m.tris = {{0, 1, 4, 1}, {1, 2, 4, 1}, {2, 3, 4, 2}, {3, 0, 4, 2},  // a low pyramid: smooth apex
            {0, 1, 2, 3}, {0, 2, 3, 3},                              // its flat floor, facing up too
            {0, 0, 1, 4},                                            // names vertex 0 twice
            {1, 1, 1, 4},                                            // a point
            {0, 1, 7, 5}, {0, 7, 6, 5}};                             // a wall at 90 degrees
  return m;
}

// A rumpled sheet of shared vertices: neighbouring faces meet at every
// angle around the 33-degree threshold, some folds sharper than others.
ops::Mesh rumpled(uint32_t n) {
  ops::Mesh m;
  for (uint32_t j = 0; j <= n; ++j)
    for (uint32_t i = 0; i <= n; ++i) {
      const float x = static_cast<float>(i), y = static_cast<float>(j);
      const float z = 0.6f * std::sin(1.7f * x) * std::cos(2.3f * y) + ((i * 7 + j * 3) % 5 == 0 ? 0.9f : 0.0f);
      m.positions.push_back({x, y, z});
    }
  for (uint32_t j = 0; j < n; ++j)
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      // Alternate the diagonal so vertex degrees vary.
      if ((i + j) % 2) {
        m.tris.push_back({a, b, d, i % 3});
        m.tris.push_back({a, d, c, j % 3});
      } else {
        m.tris.push_back({a, b, c, 1});
        m.tris.push_back({b, d, c, 2});
      }
    }
  return m;
}

TEST(AutoSmooth, SameBitsAsTheAlgorithmWrittenOut) {
  struct Case {
    const char* name;
    ops::Mesh mesh;
  };
  const Case cases[] = {
      {"cube", eval({ops::Op{ops::Cube{2.0f, 1}}})},
      {"cylinder", eval({ops::Op{ops::Cylinder{24, 3, 1.0f, 2.0f, 2}}})},
      {"tyre lathe",
       eval({ops::Op{ops::Revolve{{{1.15f, 0.66f, 21}, {0.6f, 0.45f, 21}, {0.41f, 0.0f, 4}, {0.6f, -0.45f, 22},
                                   {1.15f, -0.66f, 21}, {1.22f, 0.0f, 21}},
                                  48,
                                  0.75f}}})},
      {"cone", cone(40, 0.2f)},
      {"awkward", awkward()},
      {"rumpled sheet", rumpled(24)},
      // Flat and shallow fans whose normals all differ in their bits, with
      // and without zero-area faces; and fans whose faces are about 15 and
      // 20 degrees off the axis, on both sides of the tight-cone shortcut.
      {"turned flat fan", turned(cone(2000, 0.0f), false)},
      {"turned shallow fan", turned(cone(2000, 0.05f), true)},
      {"fan at 15 degrees", turned(cone(500, 0.268f), true)},
      {"fan at 20 degrees", turned(cone(500, 0.364f), false)},
  };
  for (const Case& c : cases) {
    auto got = auto_smooth(c.mesh.positions, c.mesh.tris);
    ASSERT_TRUE(std::holds_alternative<Smoothed>(got)) << c.name << ": " << std::get<std::string>(got);
    const Smoothed& s = std::get<Smoothed>(got);
    EXPECT_TRUE(same_bits(s, reference(c.mesh.positions, c.mesh.tris))) << c.name;
    for (const glm::vec3& n : s.normals) EXPECT_FALSE(std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) << c.name;
  }
}

TEST(AutoSmooth, TheRumpledSheetBothSharesAndSplits) {
  const ops::Mesh sheet = rumpled(24);
  const Smoothed s = std::get<Smoothed>(auto_smooth(sheet.positions, sheet.tris));
  // More vertices than the sheet had (creases split), fewer than one per
  // corner (smooth stretches share).
  EXPECT_GT(s.positions.size(), sheet.positions.size());
  EXPECT_LT(s.positions.size(), 3 * sheet.tris.size());
}

TEST(AutoSmooth, CreasesSplitAndFlatsShare) {
  // A cube's corner joins three faces at 90 degrees: three vertices, one
  // per face normal.
  const ops::Mesh cube = eval({ops::Op{ops::Cube{2.0f, 1}}});
  const Smoothed s = std::get<Smoothed>(auto_smooth(cube.positions, cube.tris));
  EXPECT_EQ(s.tris.size(), 12u);
  EXPECT_EQ(s.positions.size(), 24u);
  for (const glm::uvec4& t : s.tris) {
    EXPECT_EQ(s.normals[t.x], s.normals[t.y]);
    EXPECT_EQ(s.normals[t.x], s.normals[t.z]);
    EXPECT_EQ(t.w, 1u);
  }

  // Four faces meeting at one vertex at more than 33 degrees: four vertices.
  ops::Mesh peak = cone(4, 1.0f);
  const Smoothed four = std::get<Smoothed>(auto_smooth(peak.positions, peak.tris));
  std::size_t at_apex = 0;
  for (const glm::vec3& q : four.positions) at_apex += q == glm::vec3(0, 0, 1);
  EXPECT_EQ(at_apex, 4u);
  // A shallow cone shares one apex normal, straight up.
  ops::Mesh shallow = cone(64, 0.05f);
  const Smoothed one = std::get<Smoothed>(auto_smooth(shallow.positions, shallow.tris));
  EXPECT_EQ(one.tris[0].x, one.tris[63].x);
  EXPECT_NEAR(one.normals[one.tris[0].x].z, 1.0f, 1e-6f);
}

TEST(AutoSmooth, DegenerateInputNeverGivesNaN) {
  ops::Mesh m;
  m.positions = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {3e38f, 0, 0}, {0, 3e38f, 0}, {-3e38f, -3e38f, 0}};
  m.tris = {{0, 1, 2, 0}, {0, 1, 2, 0}, {3, 4, 5, 0}};
  const Smoothed s = std::get<Smoothed>(auto_smooth(m.positions, m.tris));
  for (const glm::vec3& n : s.normals) EXPECT_EQ(n, glm::vec3(0.0f));
  // Each degenerate face opens a group of its own at every corner.
  EXPECT_TRUE(same_bits(s, reference(m.positions, m.tris)));
  EXPECT_EQ(std::get<Smoothed>(auto_smooth(m.positions, {})).positions.size(), 0u);
}

TEST(AutoSmooth, RefusesCornersOutsideTheVertices) {
  const std::vector<glm::vec3> p{{0, 0, 0}, {1, 0, 0}};
  const std::vector<ops::Tri> t{{0, 1, 2, 0}};
  EXPECT_EQ(std::get<std::string>(auto_smooth(p, t)), "smooth normals: triangle 0 names vertex 2 of 2");
}

TEST(AutoSmooth, AManySidedCylinderIsLinear) {
  // The caps are fans of 200000 faces round one centre each.
  const ops::Mesh m = eval({ops::Op{ops::Cylinder{200000, 1, 1.0f, 1.0f, 0}}});
  auto s = auto_smooth(m.positions, m.tris);
  ASSERT_TRUE(std::holds_alternative<Smoothed>(s)) << std::get<std::string>(s);
  EXPECT_EQ(std::get<Smoothed>(s).tris.size(), m.tris.size());
}

TEST(AutoSmooth, AManySidedCylinderInTheStudioPoseIsLinearToo) {
  // Turned, the cap's faces keep one plane but no longer share the bits of
  // their normals: each cap must still be one smooth group.
  const ops::Mesh m = eval({ops::Op{ops::Cylinder{100000, 1, 1.0f, 1.0f, 0}}});
  auto built = build_rotated(m, 0.3f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built)) << std::get<std::string>(built);
  const gem::GemMesh& g = std::get<gem::GemMesh>(built);
  EXPECT_EQ(g.tris.size(), m.tris.size());
  // Side vertices split from the caps at the rim (90 degrees), the two cap
  // centres stay one vertex each: 4 per wall quad, then 1 + sides per cap.
  EXPECT_EQ(g.verts.size(), 4u * 100000 + 2 * (100000 + 1));
}

TEST(AutoSmooth, APathologicalFanStopsWithinItsBudget) {
  const ops::Mesh m = cone(3000, 1.0f);
  EXPECT_EQ(std::get<std::string>(auto_smooth(m.positions, m.tris, 1000000)),
            "smooth normals: vertex 0 joins 3000 triangles at too many different angles; smoothing needs more than "
            "1000000 comparisons of face normals");
  EXPECT_TRUE(std::holds_alternative<Smoothed>(auto_smooth(m.positions, m.tris)));
}

}  // namespace
}  // namespace morvane::tire
