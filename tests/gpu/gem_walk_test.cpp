// The walk hierarchy the tracer host builds from a mesh: every triangle in
// exactly one leaf with its corner, edges and index, children inside their
// boxes, a depth the shader's stack holds, and the refusals.
#include "gpu/gem_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "walk_fixtures.h"

namespace morvane::gem {
namespace {

GemMesh mesh_of(std::vector<glm::vec3> positions, std::vector<glm::uvec4> tris) {
  GemMesh m;
  for (const glm::vec3& p : positions) {
    m.verts.emplace_back(p, 0.0f);
    m.norms.emplace_back(0.0f, 1.0f, 0.0f, 0.0f);
  }
  m.tris = std::move(tris);
  return m;
}

// n small triangles scattered in a box; material id = index.
GemMesh soup(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> place(-10.0f, 10.0f), jitter(-0.4f, 0.4f);
  std::vector<glm::vec3> p;
  std::vector<glm::uvec4> t;
  for (uint32_t i = 0; i < n; ++i) {
    const glm::vec3 c(place(rng), place(rng) * 0.5f, place(rng) * 0.2f);
    const auto base = static_cast<uint32_t>(p.size());
    for (int k = 0; k < 3; ++k) p.push_back(c + glm::vec3(jitter(rng), jitter(rng), jitter(rng)));
    t.push_back({base, base + 1, base + 2, i});
  }
  return mesh_of(std::move(p), std::move(t));
}

// A closed grid torus of side x side quads (2 side^2 triangles), the kind of
// closed surface the recipes make.
GemMesh torus(uint32_t side) {
  std::vector<glm::vec3> p;
  std::vector<glm::uvec4> t;
  for (uint32_t i = 0; i < side; ++i)
    for (uint32_t j = 0; j < side; ++j) {
      const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(side);
      const float b = 6.2831853f * static_cast<float>(j) / static_cast<float>(side);
      const float r = 2.0f + 0.6f * std::cos(b);
      p.emplace_back(r * std::cos(a), 0.6f * std::sin(b), r * std::sin(a));
    }
  auto at = [side](uint32_t i, uint32_t j) { return (i % side) * side + (j % side); };
  for (uint32_t i = 0; i < side; ++i)
    for (uint32_t j = 0; j < side; ++j) {
      t.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), 0});
      t.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), 0});
    }
  return mesh_of(std::move(p), std::move(t));
}

bool inside(const glm::vec3& p, const glm::vec3& lo, const glm::vec3& hi) {
  return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

// Walks the tree from the root, checking every child against its box and
// every reference against the arrays; counts how often each triangle of
// the mesh is reached and the deepest chain of internal nodes.
struct Reached {
  std::vector<int> tris;
  uint32_t depth = 0;
  size_t nodes = 0;
};

void visit(const GemMesh& mesh, const WalkTree& tree, uint32_t ref, const glm::vec3& lo, const glm::vec3& hi,
           uint32_t depth, Reached& out) {
  if (is_leaf(ref)) {
    const uint32_t first = leaf_first(ref), count = leaf_count(ref);
    ASSERT_LE(size_t{first} + count, tree.tris.size());
    for (uint32_t i = first; i < first + count; ++i) {
      const WalkTri& w = tree.tris[i];
      ASSERT_LT(w.tri, mesh.tris.size());
      const glm::uvec4& t = mesh.tris[w.tri];
      const glm::vec3 a(mesh.verts[t.x]), b(mesh.verts[t.y]), c(mesh.verts[t.z]);
      // The same differences the hit test forms, to the bit.
      EXPECT_EQ(w.a, a);
      EXPECT_EQ(w.e1, b - a);
      EXPECT_EQ(w.e2, c - a);
      for (const glm::vec3& v : {a, b, c}) EXPECT_TRUE(inside(v, lo, hi)) << "triangle " << w.tri << " leaves its box";
      ++out.tris[w.tri];
    }
    return;
  }
  ASSERT_LT(ref, tree.nodes.size());
  ++out.nodes;
  out.depth = std::max(out.depth, depth);
  const WalkNode& n = tree.nodes[ref];
  for (const glm::vec3& corner : {n.lmin, n.lmax, n.rmin, n.rmax})
    EXPECT_TRUE(inside(corner, lo, hi)) << "node " << ref << " has a child box outside its own";
  visit(mesh, tree, n.left, n.lmin, n.lmax, depth + 1, out);
  visit(mesh, tree, n.right, n.rmin, n.rmax, depth + 1, out);
}

TEST(WalkTree, EveryTriangleSitsInOneLeafInsideEveryBoxAbove) {
  struct Case {
    const char* name;
    GemMesh mesh;
  };
  // Coincident: twenty copies of one triangle, so no split of centroids
  // exists and the ranges are halved instead.
  std::vector<glm::uvec4> copies(20, glm::uvec4(0, 1, 2, 0));
  const Case cases[] = {
      {"one triangle", soup(1, 1)},
      {"five triangles", soup(5, 2)},
      {"a scattered soup", soup(3000, 3)},
      {"a closed torus", torus(60)},
      {"coincident triangles", mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, copies)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WalkTree tree = build(c.mesh);
    ASSERT_FALSE(tree.nodes.empty());
    Reached reached{std::vector<int>(c.mesh.tris.size(), 0)};
    const glm::vec3 big(std::numeric_limits<float>::max());
    visit(c.mesh, tree, 0, -big, big, 1, reached);
    EXPECT_EQ(reached.nodes, tree.nodes.size()) << "every node is reachable from the root";
    EXPECT_EQ(reached.depth, tree.depth);
    EXPECT_LE(tree.depth, kWalkStack);
    const size_t copies_seen = c.mesh.tris.size() == 1 ? 2 : 1;  // a lone triangle is both children of the root
    for (size_t i = 0; i < reached.tris.size(); ++i) EXPECT_EQ(reached.tris[i], copies_seen) << "triangle " << i;
    EXPECT_EQ(tree.tris.size(), c.mesh.tris.size());
  }
}

TEST(WalkTree, StaysShallowOnAClosedSurface) {
  // A balanced tree over 7,200 triangles in leaves of up to 8 has about 11
  // levels; splits that peel off a few triangles at a time would go far
  // deeper and overflow the shader's stack on large meshes.
  EXPECT_LE(build(torus(60)).depth, 20u);
}

TEST(WalkTree, SameMeshGivesTheSameTree) {
  const GemMesh mesh = soup(2000, 7);
  const WalkTree a = build(mesh);
  const WalkTree b = build(mesh);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.tris, b.tris);
}

// A refit moves a tree onto moved corners: on the same corners it is the
// built tree exactly (the boxes are as tight as a build's); on a bent torus
// whose triangles come in reverse order (as a producer that sorts them per
// pose gives them) every triangle still lies in every box above it, with
// records formed from the new corners and naming the new indices, and the
// tree keeps its shape.
TEST(WalkTree, RefitFollowsMovedCornersAndKeepsTheShape) {
  const GemMesh rest = torus(40);
  const WalkTree tree = build(rest);
  EXPECT_GT(tree.built_cost, 0.0f);

  std::optional<WalkTree> same = refit_walk_tree(tree, rest.tris, rest);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->nodes, tree.nodes);
  EXPECT_EQ(same->tris, tree.tris);

  GemMesh bent = rest;
  for (glm::vec4& v : bent.verts) {
    const float a = 0.15f * v.x;  // a slow twist about x, and a stretch along y
    v = glm::vec4(v.x, 1.2f * (v.y * std::cos(a) - v.z * std::sin(a)), v.y * std::sin(a) + v.z * std::cos(a), v.w);
  }
  std::optional<WalkTree> in_order = refit_walk_tree(tree, rest.tris, bent);
  ASSERT_TRUE(in_order);
  std::reverse(bent.tris.begin(), bent.tris.end());
  std::optional<WalkTree> moved = refit_walk_tree(tree, rest.tris, bent);
  ASSERT_TRUE(moved);
  // The order the triangles come in changes the indices, never the boxes.
  EXPECT_EQ(moved->nodes, in_order->nodes);
  EXPECT_EQ(moved->built_cost, tree.built_cost);
  ASSERT_EQ(moved->nodes.size(), tree.nodes.size());
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    EXPECT_EQ(moved->nodes[i].left, tree.nodes[i].left);
    EXPECT_EQ(moved->nodes[i].right, tree.nodes[i].right);
  }
  Reached reached{std::vector<int>(bent.tris.size(), 0)};
  const glm::vec3 big(std::numeric_limits<float>::max());
  visit(bent, *moved, 0, -big, big, 1, reached);
  EXPECT_EQ(reached.nodes, moved->nodes.size());
  for (size_t i = 0; i < reached.tris.size(); ++i) EXPECT_EQ(reached.tris[i], 1) << "triangle " << i;
}

// A refit gives way to a new tree when the corners have moved so far that
// the old shape would make every walk slow, or when the mesh is not the one
// the tree was built over.
TEST(WalkTree, RefitRefusesScrambledCornersAndOtherMeshes) {
  const GemMesh rest = torus(40);
  const WalkTree tree = build(rest);
  struct Case {
    const char* name;
    GemMesh mesh;
  };
  GemMesh scrambled = rest;
  std::shuffle(scrambled.verts.begin(), scrambled.verts.end(), std::mt19937(5));
  GemMesh fewer = rest;
  fewer.tris.resize(fewer.tris.size() / 2);
  GemMesh other_corner = rest;
  other_corner.tris[7].y = other_corner.tris[7].z;
  GemMesh other_material = rest;
  other_material.tris[7].w = 3;
  GemMesh no_verts = rest;
  no_verts.verts.resize(3);
  for (const Case& c : {Case{"scrambled corners", scrambled}, Case{"fewer triangles", fewer},
                        Case{"a triangle with another corner", other_corner},
                        Case{"a triangle of another material", other_material}, Case{"missing vertices", no_verts}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(refit_walk_tree(tree, rest.tris, c.mesh).has_value());
  }
  EXPECT_FALSE(refit_walk_tree(WalkTree{}, rest.tris, rest).has_value());
}

TEST(WalkTree, BrokenVerticesStillGiveAWholeTree) {
  // A NaN corner must not lose triangles or break the build.
  GemMesh mesh = soup(200, 9);
  mesh.verts[30].y = std::numeric_limits<float>::quiet_NaN();
  mesh.verts[31] = glm::vec4(std::numeric_limits<float>::infinity());
  const WalkTree tree = build(mesh);
  std::vector<int> seen(mesh.tris.size(), 0);
  for (const WalkTri& w : tree.tris) ++seen[w.tri];
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << "triangle " << i;
}

TEST(WalkTree, MeshesItCannotWalkAreRefused) {
  struct Case {
    const char* name;
    GemMesh mesh;
    const char* says;
  };
  const Case cases[] = {
      {"no triangles", mesh_of({{0, 0, 0}}, {}), "empty mesh"},
      {"a vertex out of range", mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3, 0}}),
       "triangle 0 names vertex 3, but the mesh has 3 vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = build_walk_tree(c.mesh);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_NE(std::get<std::string>(r).find(c.says), std::string::npos) << std::get<std::string>(r);
  }
}

TEST(WalkTree, LeafReferencesRoundTrip) {
  const struct {
    uint32_t first, count;
  } cases[] = {{0, 1}, {5, 8}, {kWalkTrisMax - 8, 8}, {123456, 3}};
  for (const auto& c : cases) {
    const uint32_t r = leaf_ref(c.first, c.count);
    EXPECT_TRUE(is_leaf(r));
    EXPECT_EQ(leaf_first(r), c.first);
    EXPECT_EQ(leaf_count(r), c.count);
  }
}

}  // namespace
}  // namespace morvane::gem
