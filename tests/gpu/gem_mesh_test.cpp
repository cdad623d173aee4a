// The tracer scene: BVH layout and ordering, the mesh check, material ids.
#include "gpu/gem_mesh.h"

#include <gtest/gtest.h>

#include <glm/common.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace morvane::gem {
namespace {

// On an error it records a failure and returns no nodes. On success build_bvh has reordered tris
// in place, which the tests below inspect.
std::vector<BvhNode> build(std::span<const glm::vec3> positions, std::vector<glm::uvec4>& tris) {
  auto r = build_bvh(positions, tris);
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<std::vector<BvhNode>>(std::move(r));
}

// n separate triangles at pseudo-random places; material id = input index.
struct Soup {
  std::vector<glm::vec3> positions;
  std::vector<glm::uvec4> tris;
};

// Each triangle gets three vertices of its own, jittered around a centre. The y range is halved
// and the z range quartered, so the extents differ per axis. The w component is the input index.
Soup random_soup(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> place(-10.0f, 10.0f), jitter(-0.3f, 0.3f);
  Soup s;
  for (uint32_t i = 0; i < n; ++i) {
    glm::vec3 c(place(rng), place(rng) * 0.5f, place(rng) * 0.25f);
    // Index of the first of the three vertices about to be added.
    uint32_t base = static_cast<uint32_t>(s.positions.size());
    for (int k = 0; k < 3; ++k) s.positions.push_back(c + glm::vec3(jitter(rng), jitter(rng), jitter(rng)));
    s.tris.push_back({base, base + 1, base + 2, i});
  }
  return s;
}

// A strip of triangles along one axis, given in a scrambled order.
Soup strip(uint32_t n, int axis) {
  Soup s;
  for (uint32_t i = 0; i < n; ++i) {
    // The slot is both the position along the axis and the stored w. For n=5 the slots come out
    // 0,4,3,2,1, so a sort along the axis yields w equal to i.
    uint32_t slot = (i * 7919u) % n;  // 7919 is prime: a permutation for n not divisible by it
    glm::vec3 c(0.0f);
    c[axis] = static_cast<float>(slot);
    uint32_t base = static_cast<uint32_t>(s.positions.size());
    // Offsets of 0.1 on three different axes put every centroid at c plus 0.1/3 on each axis, so
    // centroids spread only along the chosen axis.
    s.positions.push_back(c + glm::vec3(0.1f, 0.0f, 0.0f));
    s.positions.push_back(c + glm::vec3(0.0f, 0.1f, 0.0f));
    s.positions.push_back(c + glm::vec3(0.0f, 0.0f, 0.1f));
    s.tris.push_back({base, base + 1, base + 2, slot});
  }
  return s;
}

// Vertices get w=0 and the same up normal; only positions, tris and nodes matter to check here.
GemMesh mesh_of(const Soup& s, std::vector<glm::uvec4> tris, std::vector<BvhNode> nodes) {
  GemMesh m;
  for (const glm::vec3& p : s.positions) {
    m.verts.emplace_back(p, 0.0f);
    m.norms.emplace_back(0.0f, 1.0f, 0.0f, 0.0f);
  }
  m.tris = std::move(tris);
  m.nodes = std::move(nodes);
  return m;
}

// Inclusive on both faces. Any comparison with NaN is false, so a NaN point is never inside.
bool contains(const BvhNode& box, glm::vec3 p) {
  return p.x >= box.bmin.x && p.y >= box.bmin.y && p.z >= box.bmin.z && p.x <= box.bmax.x && p.y <= box.bmax.y &&
         p.z <= box.bmax.z;
}

TEST(BuildBvh, SmallMeshesAreOneLeaf) {
  for (uint32_t n = 1; n <= 4; ++n) {
    // The seed is n, so each size gets its own layout.
    Soup s = random_soup(n, n);
    auto nodes = build(s.positions, s.tris);
    ASSERT_EQ(nodes.size(), 1u) << n;
    // A leaf's a is its first triangle and count is how many it holds.
    EXPECT_EQ(nodes[0].a, 0u);
    EXPECT_EQ(nodes[0].count, n);
  }
}

TEST(BuildBvh, FiveTrianglesSplitTwoAndThree) {
  Soup s = strip(5, 0);
  auto nodes = build(s.positions, s.tris);
  ASSERT_EQ(nodes.size(), 3u);
  // count 0 marks an inner node, and a=2 is the index of its right child; the left child is the
  // next node.
  EXPECT_EQ(nodes[0].count, 0u);
  // 5 splits into k/2=2 on the left and 3 on the right; the right leaf starts at triangle 2.
  EXPECT_EQ(nodes[0].a, 2u);
  EXPECT_EQ(nodes[1].a, 0u);
  EXPECT_EQ(nodes[1].count, 2u);
  EXPECT_EQ(nodes[2].a, 2u);
  EXPECT_EQ(nodes[2].count, 3u);
}

// Triangles in a scrambled strip come out sorted along the strip's axis,
// whichever axis it is: the split follows the longest centroid extent.
TEST(BuildBvh, OrdersAlongTheLongestAxis) {
  for (int axis = 0; axis < 3; ++axis) {
    Soup s = strip(100, axis);
    // The nodes are ignored; the test checks the reordered triangles.
    build(s.positions, s.tris);
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(s.tris[i].w, i) << "axis " << axis;
  }
}

// Every centroid equal: the split still halves the range, and the input
// order survives (ties keep their order).
TEST(BuildBvh, EqualCentroidsStillHalve) {
  Soup s;
  // All 16 triangles share one set of vertices, so every centroid is equal.
  s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (uint32_t i = 0; i < 16; ++i) s.tris.push_back({0, 1, 2, i});
  auto nodes = build(s.positions, s.tris);
  // 16 halves to 8 and 8, then to four leaves of 4: 1+2+4 = 7 nodes.
  ASSERT_EQ(nodes.size(), 7u);
  std::vector<uint32_t> leaf_sizes;
  for (const BvhNode& n : nodes)
    if (n.count) leaf_sizes.push_back(n.count);
  EXPECT_EQ(leaf_sizes, (std::vector<uint32_t>{4, 4, 4, 4}));
  // Equal keys fall back to the input index, so the order is unchanged.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(s.tris[i].w, i);
}

// The structural promises on meshes of several sizes: pre-order layout,
// leaves covering every triangle once, boxes containing what they hold, a
// permutation of the input, a balanced depth, and the same result twice.
TEST(BuildBvh, StructureHoldsForRandomMeshes) {
  for (uint32_t n : {5u, 17u, 64u, 1000u, 4099u}) {
    SCOPED_TRACE(n);
    Soup s = random_soup(n, 1234 + n);
    // A copy is built so s.tris keeps the input order for the second build below.
    std::vector<glm::uvec4> tris = s.tris;
    auto nodes = build(s.positions, tris);
    GemMesh m = mesh_of(s, tris, nodes);
    ASSERT_EQ(check(m), std::nullopt);

    std::vector<uint32_t> ids;
    for (const glm::uvec4& t : tris) ids.push_back(t.w);
    std::sort(ids.begin(), ids.end());
    // After sorting, the w ids must be exactly 0 to n-1, with nothing lost or duplicated.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], i) << "not a permutation";

    // Depth of every leaf, and boxes: leaves hold their triangles, parents
    // hold their children.
    std::vector<uint32_t> depth(nodes.size(), 0);
    // Root depth is 1. Pre-order layout puts every child after its parent, as asserted below, so
    // depth[i] is set before node i is visited.
    depth[0] = 1;
    uint32_t max_depth = 0;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
      const BvhNode& node = nodes[i];
      max_depth = std::max(max_depth, depth[i]);
      if (node.count == 0) {
        // An inner node's left child is the next node and its right child is at a.
        for (uint32_t child : {i + 1, node.a}) {
          ASSERT_GT(child, i);
          depth[child] = depth[i] + 1;
          EXPECT_TRUE(contains(node, nodes[child].bmin) && contains(node, nodes[child].bmax));
        }
        continue;
      }
      // No leaf holds more than kLeafSize triangles.
      EXPECT_LE(node.count, kLeafSize);
      for (uint32_t t = node.a; t < node.a + node.count; ++t)
        for (uint32_t v : {tris[t].x, tris[t].y, tris[t].z}) EXPECT_TRUE(contains(node, s.positions[v]));
    }
    // Halving gives a balanced tree: for n=1000, ceil(log2(250)) = 8, plus 1 is a bound of 9.
    EXPECT_LE(max_depth, static_cast<uint32_t>(std::ceil(std::log2(n / 4.0))) + 1);

    std::vector<glm::uvec4> again = s.tris;
    // Rebuilding from the original order must give the same nodes and the same triangle order.
    EXPECT_EQ(build(s.positions, again), nodes);
    EXPECT_EQ(again, tris);
  }
}

// The plain form of the build: sort the whole range at every level. The
// library partitions instead; both must give the same nodes and order.
struct SortingBuild {
  // References to the caller's vectors, which must outlive this struct. order is the permutation
  // being sorted; tris itself is never changed.
  const std::vector<glm::vec3>& pos;
  const std::vector<glm::uvec4>& tris;
  std::vector<uint32_t> order;
  std::vector<BvhNode> nodes;

  // Mean of the triangle's three vertices.
  glm::vec3 centroid(uint32_t t) const { return (pos[tris[t].x] + pos[tris[t].y] + pos[tris[t].z]) / 3.0f; }

  // Appends the node for order[first, first+k) and returns its index. The node is pushed before
  // its children, so the layout is pre-order and the left child is always self+1.
  uint32_t build(uint32_t first, uint32_t k) {
    uint32_t self = static_cast<uint32_t>(nodes.size());
    // Bounds start at plus and minus the largest finite float, so the first vertex replaces them;
    // with k=0 they stay as they are.
    BvhNode n{glm::vec3(3.4028235e38f), 0, glm::vec3(-3.4028235e38f), 0};
    glm::vec3 clo(3.4028235e38f), chi(-3.4028235e38f);
    for (uint32_t i = first; i < first + k; ++i) {
      for (uint32_t v : {tris[order[i]].x, tris[order[i]].y, tris[order[i]].z}) {
        n.bmin = glm::min(n.bmin, pos[v]);
        n.bmax = glm::max(n.bmax, pos[v]);
      }
      clo = glm::min(clo, centroid(order[i]));
      chi = glm::max(chi, centroid(order[i]));
    }
    nodes.push_back(n);
    // Below 5 triangles the node becomes a leaf.
    if (k < 5) {
      nodes[self].a = first;
      nodes[self].count = k;
      return self;
    }
    glm::vec3 e = chi - clo;
    // Axis of the largest centroid extent; ties go to x, then y.
    int axis = (e.x >= e.y && e.x >= e.z) ? 0 : (e.y >= e.z ? 1 : 2);
    std::sort(order.begin() + first, order.begin() + first + k, [&](uint32_t l, uint32_t r) {
      float kl = centroid(l)[axis], kr = centroid(r)[axis];
      // Ties on the coordinate are broken by triangle index, which makes the order total for
      // distinct indices and independent of sort stability.
      return kl < kr || (kl == kr && l < r);
    });
    // Left half first, so its nodes directly follow self; the returned index is not needed since
    // it is self+1.
    build(first, k / 2);
    // For k=5 the left gets 2 and the right 3.
    nodes[self].a = build(first + k / 2, k - k / 2);
    return self;
  }
};

TEST(BuildBvh, MatchesSortingEveryLevel) {
  for (uint32_t n : {9u, 100u, 777u, 3000u}) {
    Soup s = random_soup(n, n * 31);
    SortingBuild ref{s.positions, s.tris, {}, {}};
    // The reference starts from the identity order.
    for (uint32_t i = 0; i < n; ++i) ref.order.push_back(i);
    ref.build(0, n);
    std::vector<glm::uvec4> tris = s.tris;
    EXPECT_EQ(build(s.positions, tris), ref.nodes) << n;
    // Triangle i after the library build must be the input triangle that the reference put in
    // place i.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(tris[i], s.tris[ref.order[i]]) << n << " at " << i;
  }
}

TEST(BuildBvh, OutOfRangeIndexIsAnErrorAndLeavesTrianglesAlone) {
  Soup s = random_soup(6, 9);
  // 6 triangles with 3 vertices each make 18 vertices.
  s.tris[4].y = 18;  // 18 vertices: 0 to 17
  std::vector<glm::uvec4> before = s.tris;
  // build_bvh is called directly to see the error, and the triangles must be left exactly as they
  // were.
  auto r = build_bvh(std::span<const glm::vec3>(s.positions), s.tris);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_NE(std::get<std::string>(r).find("triangle 4"), std::string::npos) << std::get<std::string>(r);
  EXPECT_EQ(s.tris, before);
}

// A NaN vertex must neither break the sort nor lose triangles.
TEST(BuildBvh, NanVerticesKeepEveryTriangle) {
  Soup s = random_soup(200, 5);
  // Every seventh vertex gets a NaN x.
  for (uint32_t i = 0; i < s.positions.size(); i += 7) s.positions[i].x = std::numeric_limits<float>::quiet_NaN();
  std::vector<glm::uvec4> tris = s.tris;
  auto nodes = build(s.positions, tris);
  EXPECT_EQ(check(mesh_of(s, tris, nodes)), std::nullopt);
}

TEST(BuildBvh, EmptyMeshIsOneEmptyLeafThatCheckRefuses) {
  std::vector<glm::vec3> positions;
  std::vector<glm::uvec4> tris;
  auto nodes = build(positions, tris);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].count, 0u);
  // With no triangles the root keeps its starting bounds.
  EXPECT_EQ(nodes[0].bmin, glm::vec3(3.4028235e38f));
  EXPECT_EQ(nodes[0].bmax, glm::vec3(-3.4028235e38f));
  EXPECT_EQ(check(mesh_of({}, tris, nodes)), "the mesh has no triangles");
}

TEST(Assemble, BuildsTheHierarchyAndKeepsEveryArray) {
  Soup s = random_soup(40, 3);
  std::vector<glm::vec4> verts, norms;
  for (size_t i = 0; i < s.positions.size(); ++i) {
    // Distinct w values on vertices and normals show that assemble passes every array through
    // unchanged.
    verts.emplace_back(s.positions[i], 0.25f * static_cast<float>(i));
    norms.emplace_back(0.0f, 0.0f, 1.0f, 0.5f);
  }
  std::vector<PbrMat> pbr(2);
  pbr[1].albedo_metal = {0.8f, 0.1f, 0.1f, 1.0f};
  // The last argument comes back as m.bmax.
  auto r = assemble(verts, norms, s.tris, pbr, {-1, -2, -3}, {1, 2, 3});
  ASSERT_TRUE(std::holds_alternative<GemMesh>(r)) << std::get<std::string>(r);
  const GemMesh& m = std::get<GemMesh>(r);
  EXPECT_EQ(m.verts, verts);
  EXPECT_EQ(m.norms, norms);
  EXPECT_EQ(m.pbr, pbr);
  EXPECT_EQ(m.bmax, glm::vec3(1, 2, 3));
  EXPECT_EQ(check(m), std::nullopt);

  // One normal fewer than vertices must make assemble fail.
  norms.pop_back();
  EXPECT_TRUE(std::holds_alternative<std::string>(assemble(verts, norms, s.tris, {}, {}, {})));
}

// Broken meshes the tracer must never receive.
TEST(CheckMesh, FindsEachKindOfDamage) {
  Soup s = random_soup(8, 11);
  std::vector<glm::uvec4> tris = s.tris;
  auto nodes = build(s.positions, tris);
  const GemMesh good = mesh_of(s, tris, nodes);
  ASSERT_EQ(good.nodes.size(), 3u);  // the root and two leaves of four
  ASSERT_EQ(check(good), std::nullopt);
  struct Case {
    const char* what;
    void (*damage)(GemMesh&);
    const char* expect;
  };
  // Node 2 is the right leaf, holding triangles 4 to 7. a-1 overlaps the left leaf, count-1 leaves
  // triangle 7 uncovered, count+1 runs past the end. For the root's right child, 9 is beyond the
  // three nodes and 0 points at the root itself.
  const Case cases[] = {
      {"normals missing", [](GemMesh& m) { m.norms.pop_back(); }, "normals"},
      {"index out of range", [](GemMesh& m) { m.tris[3].z = 99; }, "names vertex 99"},
      {"no hierarchy", [](GemMesh& m) { m.nodes.clear(); }, "no hierarchy"},
      {"leaf overlaps its neighbour", [](GemMesh& m) { m.nodes[2].a -= 1; }, "two leaves"},
      {"leaf too short", [](GemMesh& m) { m.nodes[2].count -= 1; }, "no leaf"},
      {"leaf past the end", [](GemMesh& m) { m.nodes[2].count += 1; }, "past the last"},
      {"right child out of range", [](GemMesh& m) { m.nodes[0].a = 9; }, "outside the hierarchy"},
      {"right child points back", [](GemMesh& m) { m.nodes[0].a = 0; }, "outside the hierarchy"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy of the good mesh.
    GemMesh m = good;
    c.damage(m);
    auto problem = check(m);
    ASSERT_TRUE(problem.has_value()) << c.what;
    EXPECT_NE(problem->find(c.expect), std::string::npos) << c.what << ": " << *problem;
  }
}

TEST(MaterialIds, KindsNamesAndPbrClamp) {
  struct Case { uint32_t id; MaterialKind kind; std::string_view name; };
  // The cases mark the id ranges: 29 is still built-in, 30 to 63 are reserved, and 64 is the first
  // imported id.
  const Case cases[] = {
      {0, MaterialKind::BuiltIn, "dielectric"}, {7, MaterialKind::BuiltIn, "concrete"},
      {24, MaterialKind::BuiltIn, "rock"},      {25, MaterialKind::BuiltIn, "raw-metal"},
      {29, MaterialKind::BuiltIn, "porcelain"}, {30, MaterialKind::Reserved, "reserved"},
      {63, MaterialKind::Reserved, "reserved"}, {64, MaterialKind::Imported, "imported"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_of(c.id), c.kind) << c.id;
    EXPECT_EQ(material_name(c.id), c.name) << c.id;
  }
  EXPECT_EQ(id(Material::Rock), 24u);
  EXPECT_EQ(id(Material::Porcelain), kBuiltInCount - 1);

  struct Pbr { uint32_t id; size_t table; std::optional<size_t> index; };
  // The index is id-64, capped at the last entry. So 70 with a table of 3 is 6, capped to 2. An
  // empty table gives 0, and ids below 64 give no index.
  const Pbr pbr_cases[] = {
      {70, 3, 2},  // past the table: the last entry
      {64, 3, 0}, {66, 3, 2}, {65, 3, 1},
      {64, 0, 0},  // empty table: the zero record uploaded in its place
      {63, 3, std::nullopt}, {0, 3, std::nullopt},
  };
  for (const Pbr& c : pbr_cases) EXPECT_EQ(pbr_index(c.id, c.table), c.index) << c.id << " of " << c.table;
}

}  // namespace
}  // namespace morvane::gem
