// CSG booleans: how one plane sorts and cuts polygons, what the three
// operations enclose, what empty sides give, and that trees of any depth
// are built, clipped and dropped without deep calls.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <numbers>

#include "ops/boolean.h"
#include "ops/mesh_checks.h"
#include "ops/placement.h"
#include "ops/primitives.h"

namespace morvane::ops {
namespace {

Poly poly(std::vector<glm::vec3> verts, uint32_t mat = 0) { return *Poly::make(std::move(verts), mat); }

// A sphere of revolution: a half circle of `segments` chords, resampled and
// turned `radial` times (fans at the poles); convex, so its tree is a chain
// about as deep as it has faces.
Mesh sphere(uint32_t segments, uint32_t radial, uint32_t mat) {
  Revolve r;
  for (uint32_t i = 0; i <= segments; ++i) {
    const double a = -std::numbers::pi / 2 + std::numbers::pi * i / segments;
    const bool pole = i == 0 || i == segments;
    r.profile.push_back(ProfPt{pole ? 0.0f : static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), mat});
  }
  r.radial = radial;
  return built(revolve(r));
}

TEST(SplitPoly, SortsByClassAndCutsSpanningPolygonsAtThePlane) {
  const Plane z0{{0, 0, 1}, 0};
  struct Case {
    std::string name;
    Poly p;
    std::size_t coplanar_front, coplanar_back, front, back;
  };
  const std::vector<Case> cases = {
      {"in the plane, same facing", poly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 1, 0, 0, 0},
      {"in the plane, facing away", poly({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}), 0, 1, 0, 0},
      {"within 1e-5 counts as in", poly({{0, 0, 9e-6f}, {1, 0, -9e-6f}, {0, 1, 0}}), 1, 0, 0, 0},
      {"above", poly({{0, 0, 1}, {1, 0, 2}, {0, 1, 1}}), 0, 0, 1, 0},
      {"below", poly({{0, 0, -1}, {1, 0, -2}, {0, 1, -1}}), 0, 0, 0, 1},
      // Touching the plane at one vertex is not spanning it.
      {"touching from above", poly({{0, 0, 5e-6f}, {1, 0, 1}, {0, 1, 1}}), 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Poly> cf, cb, f, b;
    EXPECT_EQ(split_poly(z0, c.p, cf, cb, f, b), 0);
    EXPECT_EQ(cf.size(), c.coplanar_front);
    EXPECT_EQ(cb.size(), c.coplanar_back);
    EXPECT_EQ(f.size(), c.front);
    EXPECT_EQ(b.size(), c.back);
    for (const auto* list : {&cf, &cb, &f, &b}) {
      if (!list->empty()) {
        EXPECT_EQ(list->front().verts, c.p.verts);
      }
    }
  }

  std::vector<Poly> cf, cb, f, b;
  EXPECT_EQ(split_poly(z0, poly({{0, 0, -1}, {2, 0, 1}, {0, 2, 1}}, 7), cf, cb, f, b), 1);
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(f[0].verts, (std::vector<glm::vec3>{{1, 0, 0}, {2, 0, 1}, {0, 2, 1}, {0, 1, 0}}));
  EXPECT_EQ(b[0].verts, (std::vector<glm::vec3>{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(f[0].mat, 7u);
  EXPECT_EQ(b[0].mat, 7u);
}

TEST(Boolean, TheThreeOperationsAddUpOnOverlappingSpheres) {
  const Mesh a = sphere(12, 24, 1);
  const Mesh b = transform(sphere(10, 20, 2), {0.5f, 0.3f, 0.2f}, {20, 30, 40}, 0.9f);
  const double va = signed_volume(a), vb = signed_volume(b);
  const Mesh u = built(boolean("union", a, b));
  const Mesh d = built(boolean("difference", a, b));
  const Mesh i = built(boolean("intersect", a, b));
  for (const Mesh* m : {&u, &d, &i}) expect_valid(*m);
  const double vu = signed_volume(u), vd = signed_volume(d), vi = signed_volume(i);
  EXPECT_GT(vi, 0.1);
  EXPECT_NEAR(vu + vi, va + vb, 1e-4);
  EXPECT_NEAR(vd + vi, va, 1e-4);
  // Pieces keep the material of the solid they came from: the difference
  // closes its bite with b's surface.
  bool from_b = false;
  for (const Tri& t : d.tris) from_b = from_b || t.mat == 2;
  EXPECT_TRUE(from_b);
}

TEST(Boolean, EmptySides) {
  const Mesh a = cube(Cube{2.0f, 1});
  const Mesh b = transform(cube(Cube{1.0f, 2}), {1, 1, 1}, {0, 0, 0}, 1);
  struct Case {
    std::string op;
    const Mesh* a;
    const Mesh* b;
    double volume;
    std::size_t triangles;
  };
  const Mesh none;
  const std::vector<Case> cases = {
      {"union", &none, &b, 1.0, 12},      {"union", &a, &none, 8.0, 12},
      {"difference", &a, &none, 8.0, 12}, {"difference", &none, &b, 0.0, 0},
      {"intersect", &none, &b, 0.0, 0},   {"intersect", &a, &none, 8.0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + (c.a->tris.empty() ? " of nothing" : " with nothing"));
    const Mesh m = built(boolean(c.op, *c.a, *c.b));
    EXPECT_EQ(m.tris.size(), c.triangles);
    EXPECT_NEAR(signed_volume(m), c.volume, 1e-9);
  }
  // Degenerate triangles are dropped before anything else: a side of them
  // is empty.
  Mesh flat = a;
  for (glm::vec3& p : flat.positions) p.z = 0;
  EXPECT_TRUE(built(boolean("intersect", flat, b)).tris.empty());
}

TEST(Boolean, CuttingBeyondTheBudgetStopsWithAMessage) {
  const Mesh a = cube(Cube{2.0f, 1});
  const Mesh b = transform(cube(Cube{1.0f, 2}), {1, 1, 1}, {0, 0, 0}, 1);
  CutBudget small;
  small.limit = 30;
  EXPECT_EQ(error_of(boolean("union", a, b, small)),
            "Boolean: the solids cut each other into more than 30 polygons, the limit");
  EXPECT_EQ(built(boolean("union", a, b)).tris.size(), 62u);
}

TEST(BspTree, APolygonOffItsOwnPlaneStaysInTheNodeItGaveThePlane) {
  // A sliver's plane comes from three nearly collinear corners; its fourth
  // corner lies far off that plane. Split by its own plane it would be cut
  // again and again.
  std::vector<glm::vec3> corners = {{0, 0, 0}, {1, 0, 0}, {0.5f, 2e-7f, 0}, {0.5f, 1, 0.001f}};
  ASSERT_TRUE(Poly::make(corners, 0));
  BspTree tree;
  CutBudget budget;
  tree.build({*Poly::make(corners, 0)}, budget);
  EXPECT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.all_polys().size(), 1u);
  EXPECT_FALSE(budget.over());
}

TEST(BspTree, WholeBatchesClipExactlyAsPolygonByPolygon) {
  // One plane, z = 0.25, and runs of polygons a hair above or below it:
  // some runs keep every corner clear of the 1e-5 band (whole batches may
  // move at once), others hold polygons inside the band or across the
  // plane (each polygon must be looked at).
  const glm::vec3 n(0, 0, 1), u(1, 0, 0), v(0, 1, 0), origin(0, 0, 0.25f);
  BspTree tree;
  CutBudget budget;
  tree.build({poly({origin, origin + u, origin + v})}, budget);
  ASSERT_EQ(tree.nodes.size(), 1u);
  const Plane plane = *tree.nodes[0].plane;

  std::vector<Poly> polys;
  for (int k = 0; k < 768; ++k) {
    const int run = k / 64;
    const float side = run % 2 ? 1.0f : -1.0f;
    // Runs of three kinds: clear of the band; mostly clear with every
    // seventh polygon inside the band (coplanar); some polygons leaning
    // across the plane.
    float distance = 2e-5f + static_cast<float>(k % 7) * 2e-6f;
    if (run % 3 == 1 && k % 7 == 0) distance = 6e-6f;
    const float lean = run % 3 == 2 && k % 11 == 0 ? -side * 4e-5f : 0.0f;
    const glm::vec3 at = origin + u * (0.3f * static_cast<float>(k % 5)) + v * 0.2f + n * (side * distance);
    if (auto p = Poly::make({at, at + u * 0.5f, at + v * 0.5f + n * lean}, 0)) polys.push_back(std::move(*p));
  }
  // The tree's one node has no children: polygons in front (and coplanar
  // front-facing) are kept in that order, the rest dropped.
  std::vector<Poly> cf, cb, f, b;
  for (const Poly& p : polys) split_poly(plane, p, cf, cb, f, b);
  f.insert(f.end(), cf.begin(), cf.end());
  const std::vector<Poly> kept = tree.clip_polys(polys, budget);
  ASSERT_EQ(kept.size(), f.size());
  for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k].verts, f[k].verts) << k;
  EXPECT_GT(f.size(), 50u);
  EXPECT_GT(b.size(), 50u);
}

// Runs `body` on a thread with a small stack.
void on_small_stack(void (*body)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  struct Call {
    void (*body)(void*);
    void* arg;
  } call{body, arg};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* c) -> void* {
                  auto* call = static_cast<Call*>(c);
                  call->body(call->arg);
                  return nullptr;
                },
                &call),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Boolean, DeepTreesNeedNoDeepStack) {
  // Two convex solids of about 11000 triangles: chains of thousands of
  // nodes, built, clipped, inverted and dropped on a 256 KiB stack.
  struct Work {
    Mesh a, b;
    double difference = 0, intersection = 0;
  } work;
  work.a = sphere(8, 64, 1);
  work.b = transform(sphere(8, 64, 2), {0.6f, 0.3f, 0.2f}, {20, 30, 40}, 1);
  ASSERT_GT(work.a.tris.size(), 10000u);
  on_small_stack(
      [](void* p) {
        auto* w = static_cast<Work*>(p);
        auto d = boolean("difference", w->a, w->b);
        auto i = boolean("intersect", w->a, w->b);
        if (auto* m = std::get_if<Mesh>(&d)) w->difference = signed_volume(*m);
        if (auto* m = std::get_if<Mesh>(&i)) w->intersection = signed_volume(*m);
      },
      &work);
  EXPECT_GT(work.intersection, 0.5);
  EXPECT_NEAR(work.difference + work.intersection, signed_volume(work.a), 1e-3);
}

}  // namespace
}  // namespace morvane::ops
