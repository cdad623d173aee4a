#include "gem/gem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include "gem/gem_noise.h"
#include "scene/recipe.h"

namespace morvane::gem {
namespace {

scene::Params emerald() { return scene::recipe_scene(scene::Recipe::emerald).params; }

// A quick stone for the tests that look at shape rather than counts.
scene::Params small(scene::Params p = emerald()) {
  p.subdiv = 3;
  return p;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(GemPcg, StreamFromTheSeed) {
  // The state starts at seed * 747796405 + 2891336453; each draw steps it
  // the same way and permutes it. Values worked out by hand for seed 0.
  Pcg a(0);
  const uint32_t s1 = 2891336453u * 747796405u + 2891336453u;
  const uint32_t x1 = ((s1 >> ((s1 >> 28) + 4)) ^ s1) * 277803737u;
  EXPECT_EQ(a.next(), x1 ^ (x1 >> 22));
  Pcg b(7), c(7), d(8);
  for (int i = 0; i < 100; ++i) {
    const uint32_t v = b.next();
    EXPECT_EQ(v, c.next());
    EXPECT_NE(v, d.next());
  }
  Pcg u(31);
  for (int i = 0; i < 1000; ++i) {
    const float f = u.uniform();
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
}

TEST(GemNoise, LatticeValuesAndRange) {
  // At a lattice point the blend is that corner's value alone, so the noise
  // is continuous across the cell boundary.
  const glm::vec3 corner{3.0f, -2.0f, 5.0f};
  EXPECT_NEAR(vnoise(corner, 9), vnoise(corner - glm::vec3(1e-4f, 0, 0), 9), 1e-3f);
  EXPECT_NEAR(vnoise(corner, 9), vnoise(corner - glm::vec3(0, 0, 1e-4f), 9), 1e-3f);
  EXPECT_NE(vnoise(corner, 9), vnoise(corner, 10));
  for (float t = -3.0f; t < 3.0f; t += 0.173f) {
    const float v = vnoise({t, 0.5f * t, -t}, 4);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
    const float f = fbm({t, 0.5f * t, -t}, 4);
    ASSERT_GE(f, -0.9375f);
    ASSERT_LE(f, 0.9375f);
  }
  // Far from the origin the lattice saturates instead of overflowing.
  EXPECT_TRUE(std::isfinite(vnoise({3e9f, -3e9f, 1e20f}, 1)));
}

TEST(GemGenerate, CountsFollowTheSubdivision) {
  struct Case {
    uint32_t subdiv, verts, tris;
  };
  for (const Case& c : {Case{6, 40962, 81920}, Case{3, 642, 1280}, Case{0, 12, 20}}) {
    scene::Params p = emerald();
    p.subdiv = c.subdiv;
    const Stone s = generate(p);
    EXPECT_EQ(s.mesh.verts.size(), c.verts) << c.subdiv;
    EXPECT_EQ(s.mesh.norms.size(), c.verts) << c.subdiv;
    EXPECT_EQ(s.mesh.tris.size(), c.tris) << c.subdiv;
    EXPECT_EQ(s.facets.size(), c.verts) << c.subdiv;
  }
}

TEST(GemGenerate, SameParamsSameBitsAndTheSeedChangesEverything) {
  const Stone a = generate(small());
  const Stone b = generate(small());
  EXPECT_TRUE(same_bits(a.mesh.verts, b.mesh.verts));
  EXPECT_TRUE(same_bits(a.mesh.norms, b.mesh.norms));
  EXPECT_EQ(a.mesh.tris, b.mesh.tris);
  EXPECT_EQ(a.facets, b.facets);

  scene::Params p = small();
  p.seed = 32;
  const Stone c = generate(p);
  EXPECT_NE(c.noise_seed, a.noise_seed);
  EXPECT_NE(c.yaw, a.yaw);
  EXPECT_NE(c.tilt, a.tilt);
  ASSERT_EQ(c.cut_dirs.size(), a.cut_dirs.size());
  for (std::size_t k = 0; k < a.cut_dirs.size(); ++k) EXPECT_NE(c.cut_dirs[k], a.cut_dirs[k]) << k;
  EXPECT_FALSE(same_bits(a.mesh.verts, c.mesh.verts));
  EXPECT_EQ(c.mesh.tris, a.mesh.tris);  // the icosphere's triangles, whatever the seed
}

TEST(GemGenerate, FrameAnglesInRange) {
  for (uint32_t seed : {0u, 1u, 31u, 0xFFFFFFFFu}) {
    scene::Params p = small();
    p.seed = seed;
    const Stone s = generate(p);
    EXPECT_GE(s.yaw, 0.0f);
    EXPECT_LE(s.yaw, 2.0f * std::numbers::pi_v<float>);
    EXPECT_GE(s.tilt, -0.1f);
    EXPECT_LE(s.tilt, 0.1f);
  }
}

// R = Rx(tilt) Ry(yaw), built from glm's rotations.
glm::mat3 crystal_frame(const Stone& s) {
  const glm::mat4 rx = glm::rotate(glm::mat4(1.0f), s.tilt, glm::vec3(1, 0, 0));
  const glm::mat4 ry = glm::rotate(glm::mat4(1.0f), s.yaw, glm::vec3(0, 1, 0));
  return glm::mat3(rx * ry);
}

TEST(GemGenerate, EveryFourthCutFacesUpTheRestHugTheOctahedron) {
  for (uint32_t seed : {31u, 7u, 1234u}) {
    scene::Params p = small();
    p.seed = seed;
    p.cuts = 8;
    const Stone s = generate(p);
    ASSERT_EQ(s.cut_dirs.size(), 8u);
    const glm::mat3 r = crystal_frame(s);
    for (uint32_t k = 0; k < 8; ++k) {
      const glm::vec3 d = s.cut_dirs[k];
      EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);
      if (k % 4 == 3) {
        EXPECT_GE(d.y, 0.0f) << "seed " << seed << " cut " << k;
        continue;
      }
      // Within about 10 degrees of a (+-1, +-1, +-1) direction of the
      // crystal frame (the jitter is at most 0.16 of a unit vector).
      const glm::vec3 q = r * d;
      const glm::vec3 octant = glm::normalize(glm::vec3(std::copysign(1.0f, q.x), std::copysign(1.0f, q.y),
                                                        std::copysign(1.0f, q.z)));
      EXPECT_GT(glm::dot(q, octant), std::cos(0.18f)) << "seed " << seed << " cut " << k;
    }
  }
}

TEST(GemGenerate, StandsOnTheFloorAtItsHeight) {
  for (float height : {2.3f, 0.5f, 7.0f}) {
    scene::Params p = small();
    p.height = height;
    const Stone s = generate(p);
    float lo = 1e9f, hi = -1e9f;
    glm::vec3 vlo(1e9f), vhi(-1e9f);
    for (const glm::vec4& v : s.mesh.verts) {
      lo = std::min(lo, v.y);
      hi = std::max(hi, v.y);
      vlo = glm::min(vlo, glm::vec3(v));
      vhi = glm::max(vhi, glm::vec3(v));
    }
    EXPECT_EQ(lo, 0.005f);
    EXPECT_NEAR(hi, height + 0.005f, 1e-5f * height);
    EXPECT_EQ(s.mesh.bmin.y, 0.0f);
    EXPECT_EQ(s.mesh.bmax.y, height);
    // Centred on the Y axis; the bounds are the vertices' own in x and z.
    EXPECT_NEAR(vlo.x + vhi.x, 0.0f, 1e-5f);
    EXPECT_NEAR(vlo.z + vhi.z, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(s.mesh.bmin.x, vlo.x);
    EXPECT_FLOAT_EQ(s.mesh.bmax.x, vhi.x);
    EXPECT_FLOAT_EQ(s.mesh.bmin.z, vlo.z);
    EXPECT_FLOAT_EQ(s.mesh.bmax.z, vhi.z);
  }
}

TEST(GemGenerate, SpinTurnsAboutYAndLeavesTheBounds) {
  const Stone still = generate(small());
  scene::Params p = small();
  p.spin = 0.7f;
  const Stone turned = generate(p);
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  for (std::size_t i = 0; i < still.mesh.verts.size(); ++i) {
    const glm::vec4 a = still.mesh.verts[i], b = turned.mesh.verts[i];
    ASSERT_EQ(b.y, a.y);
    ASSERT_NEAR(b.x, c * a.x + s * a.z, 1e-5f);
    ASSERT_NEAR(b.z, c * a.z - s * a.x, 1e-5f);
  }
  EXPECT_EQ(turned.mesh.bmin, still.mesh.bmin);
  EXPECT_EQ(turned.mesh.bmax, still.mesh.bmax);
}

TEST(GemGenerate, RoundNormAndNoDetailGiveAnEllipsoidOnAFlatSeat) {
  scene::Params p = small();
  p.pnorm = 2;
  p.base_noise = 0;
  p.cuts = 0;
  p.scoops = 0;
  p.trigons = 0;
  p.striation = 0;
  p.frost = 0;
  p.wave = 0;
  const Stone s = generate(p);
  // The icosphere has vertices on every axis, so before placement the body
  // reaches scale.x in x and scale.y at the top; the seat sets the bottom.
  const float k = s.mesh.bmax.x / p.scale.x;
  const float bottom = p.scale.y - p.height / k;
  EXPECT_LE(-bottom / p.scale.y, 0.94f + 1e-4f);
  EXPECT_GE(-bottom / p.scale.y, 0.88f - 1e-4f);
  const uint32_t base = p.cuts + p.scoops + 1;
  std::set<uint32_t> ids(s.facets.begin(), s.facets.end());
  EXPECT_EQ(ids, (std::set<uint32_t>{0, base}));
  for (std::size_t i = 0; i < s.mesh.verts.size(); ++i) {
    const glm::vec4 v = s.mesh.verts[i];
    const glm::vec3 q{v.x / k, (v.y - 0.005f) / k + bottom, v.z / k};
    if (s.facets[i] == base) {
      EXPECT_NEAR(q.y, bottom, 1e-4f);
    } else {
      const glm::vec3 e = q / glm::vec3(p.scale.x, p.scale.y, p.scale.z);
      EXPECT_NEAR(glm::dot(e, e), 1.0f, 2e-4f) << i;
    }
  }
}

TEST(GemGenerate, FacetIdsAndPits) {
  scene::Params p = small();
  p.subdiv = 5;  // dense enough for every stage to catch vertices
  const Stone s = generate(p);
  const uint32_t base = p.cuts + p.scoops + 1;
  std::set<uint32_t> ids(s.facets.begin(), s.facets.end());
  EXPECT_TRUE(ids.count(0));
  EXPECT_LE(*ids.rbegin(), base);
  EXPECT_GE(ids.size(), 4u);
  EXPECT_GT(s.trigons, 0u);
  EXPECT_LE(s.trigons, p.trigons);
  // (Seed 31's first scoop faces down and takes the whole seat; without
  // scoops the seat keeps its own id.)
  p.scoops = 0;
  const Stone seated = generate(p);
  EXPECT_EQ(std::count(seated.facets.begin(), seated.facets.end(), p.cuts + 1) > 0, true);
}

TEST(GemGenerate, ZeroCountsAreValid) {
  scene::Params p = small();
  p.cuts = 0;
  p.scoops = 0;
  p.trigons = 0;
  const Stone s = generate(p);
  EXPECT_TRUE(s.cut_dirs.empty());
  EXPECT_EQ(s.trigons, 0u);
  for (uint32_t id : s.facets) EXPECT_LE(id, 1u);
}

TEST(GemGenerate, SmoothNormalsAreUnitAndPointOut) {
  const Stone s = generate(small());
  const glm::vec3 centre = (s.mesh.bmin + s.mesh.bmax) * 0.5f + glm::vec3(0, 0.005f, 0);
  std::size_t outward = 0;
  for (std::size_t i = 0; i < s.mesh.verts.size(); ++i) {
    const glm::vec3 n(s.mesh.norms[i]);
    ASSERT_NEAR(glm::length(n), 1.0f, 1e-5f);
    EXPECT_EQ(s.mesh.norms[i].w, 0.0f);
    EXPECT_EQ(s.mesh.verts[i].w, 0.0f);
    if (glm::dot(n, glm::vec3(s.mesh.verts[i]) - centre) > 0) ++outward;
  }
  EXPECT_EQ(outward, s.mesh.verts.size());
  for (const glm::uvec4& t : s.mesh.tris) EXPECT_EQ(t.w, 0u);
}

}  // namespace
}  // namespace morvane::gem
