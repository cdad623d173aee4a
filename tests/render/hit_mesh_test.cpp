// The transport's mesh intersection on the real device, against a brute
// force over every triangle: the nearest hit and its triangle, misses, and
// the shadow query's any-hit answer on either side of the nearest hit. The
// mesh is the gem recipe's stone (82k triangles) with rays from outside and
// from inside it, the case the walk spends its time on.
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "render_harness.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kRays = 1024;

// The transport with its entry point replaced by a probe that casts ray i
// (set up by `rays`, WGSL that assigns `ro` and `rd` from `i`) three times:
// for the nearest hit, then as shadow queries reaching half and one and a
// half times that distance. Row 0 of the accumulator gets (origin, hit),
// row 1 (direction, t), row 2 (material id, the two shadow answers, 0).
std::string probe_source(const std::string& consts, const std::string& rays) {
  std::string src = shaders::gem_source();
  // The transport's entry point becomes a plain function of the same
  // parameters, its built-in attributes dropped.
  const std::string entry = "@compute @workgroup_size(8, 8, 1)\nfn main(";
  const size_t at = src.find(entry);
  const size_t body = at == std::string::npos ? at : src.find(") {", at);
  if (body == std::string::npos) {
    ADD_FAILURE() << "the transport has no entry point to replace";
    return src;
  }
  const std::string params = src.substr(at + entry.size(), body - at - entry.size());
  src.replace(at, body - at, "fn transport_main(" + std::regex_replace(params, std::regex("@builtin\\([a-z_]+\\) *"), ""));
  src += consts;
  src += R"(
@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let i = gid.x;
  if (i >= u.width || gid.y != 0u) {
    return;
  }
  var ro: vec3<f32>;
  var rd: vec3<f32>;
)" + rays + R"(
  shadow_query = false;
  let h = hit_mesh(ro, rd, INF);
  shadow_query = true;
  let near_q = hit_mesh(ro, rd, h.t * 0.5);
  let far_q = hit_mesh(ro, rd, h.t * 1.5);
  let w = u.width;
  accum[i] = vec4<f32>(ro, select(0.0, 1.0, h.hit));
  accum[i + w] = vec4<f32>(rd, h.t);
  accum[i + 2u * w] = vec4<f32>(f32(h.mat), select(0.0, 1.0, near_q.hit), select(0.0, 1.0, far_q.hit), 0.0);
}
)";
  return src;
}

// One probed ray as read back.
struct Probe {
  glm::vec3 ro, rd;
  bool hit;
  float t;
  float tri;         // the material id, which the fixtures set to the triangle index
  bool short_query;  // the shadow query up to half the distance hit
  bool long_query;   // ... up to one and a half times it
};

// Casts `count` probe rays against `mesh` (material id = triangle index).
std::vector<Probe> probe(const gem::GemMesh& mesh, uint32_t count, const std::string& consts,
                         const std::string& rays) {
  Renderer& renderer = Renderer::get();
  auto tracer = gpu::GemTracer::create(*renderer.gpu(), count, 3, mesh, std::nullopt, probe_source(consts, rays));
  if (auto* e = std::get_if<std::string>(&tracer)) {
    ADD_FAILURE() << *e;
    return {};
  }
  gpu::GemTracer& t = std::get<gpu::GemTracer>(tracer);
  EXPECT_EQ(t.render_batch(scene::GemScene{}, 1), std::nullopt);
  auto read = t.readback_accum();
  if (auto* e = std::get_if<std::string>(&read)) {
    ADD_FAILURE() << *e;
    return {};
  }
  const std::vector<float>& got = std::get<std::vector<float>>(read);
  auto row = [&](uint32_t r, uint32_t i) {
    const size_t at = (size_t{r} * count + i) * 4;
    return glm::vec4(got[at], got[at + 1], got[at + 2], got[at + 3]);
  };
  std::vector<Probe> out;
  for (uint32_t i = 0; i < count; ++i) {
    const glm::vec4 r0 = row(0, i), r1 = row(1, i), r2 = row(2, i);
    out.push_back({glm::vec3(r0), glm::vec3(r1), r0.w == 1.0f, r1.w, r2.x, r2.y == 1.0f, r2.z == 1.0f});
  }
  return out;
}

// Moller-Trumbore as the transport does it; -1 for no hit.
float hit_distance(const gem::GemMesh& m, const glm::uvec4& t, glm::vec3 ro, glm::vec3 rd) {
  const glm::vec3 a(m.verts[t.x]);
  const glm::vec3 e1 = glm::vec3(m.verts[t.y]) - a, e2 = glm::vec3(m.verts[t.z]) - a;
  const glm::vec3 pv = glm::cross(rd, e2);
  const float det = glm::dot(e1, pv);
  if (std::abs(det) < 1e-12f) return -1.0f;
  const float inv = 1.0f / det;
  const glm::vec3 tv = ro - a;
  const float u = glm::dot(tv, pv) * inv;
  if (u < 0.0f || u > 1.0f) return -1.0f;
  const glm::vec3 qv = glm::cross(tv, e1);
  const float v = glm::dot(rd, qv) * inv;
  if (v < 0.0f || u + v > 1.0f) return -1.0f;
  const float d = glm::dot(e2, qv) * inv;
  return d > 3e-4f ? d : -1.0f;
}

// The brute force: the nearest hit (lowest index on a tie), and the
// distance of the runner-up.
struct Nearest {
  float t = std::numeric_limits<float>::infinity();
  float second = std::numeric_limits<float>::infinity();
  uint32_t tri = 0;
};

Nearest brute_force(const gem::GemMesh& mesh, glm::vec3 ro, glm::vec3 rd) {
  Nearest n;
  for (size_t k = 0; k < mesh.tris.size(); ++k) {
    const float d = hit_distance(mesh, mesh.tris[k], ro, rd);
    if (d < 0.0f) continue;
    if (d < n.t) {
      n.second = n.t;
      n.t = d;
      n.tri = static_cast<uint32_t>(k);
    } else if (d < n.second) {
      n.second = d;
    }
  }
  return n;
}

class HitMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto e = Renderer::get().open_error()) GTEST_SKIP() << "no GPU adapter: " << *e;
  }
};

TEST_F(HitMesh, NearestHitAndShadowQueriesMatchABruteForceOnTheStone) {
  scene::GemScene gem_scene = scene::recipe_scene(scene::Recipe::gem);
  auto made = recipes::mesh(scene::Recipe::gem, gem_scene, 0, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(made)) << std::get<std::string>(made);
  gem::GemMesh mesh = std::get<gem::GemMesh>(std::move(made));
  for (size_t i = 0; i < mesh.tris.size(); ++i) mesh.tris[i].w = static_cast<uint32_t>(i);
  const glm::vec3 c = (mesh.bmin + mesh.bmax) * 0.5f;
  const float r = glm::length(mesh.bmax - mesh.bmin) * 0.5f;
  const std::string consts = "const PROBE_C: vec3<f32> = vec3<f32>(" + std::to_string(c.x) + ", " +
                             std::to_string(c.y) + ", " + std::to_string(c.z) +
                             ");\nconst PROBE_R: f32 = " + std::to_string(r) + ";\n";
  // From a pseudo-random point inside the stone's middle (even i) or on a
  // shell outside it (odd i) at the centroid of triangle i * 79 mod n;
  // every eighth ray points away, up from above the stone.
  const std::string rays = R"(
  rng_state = pcg(i * 2654435761u + 17u);
  let s = vec3<f32>(rand(), rand(), rand()) * 2.0 - 1.0;
  ro = PROBE_C + s * (PROBE_R * 0.15);
  if ((i & 1u) == 1u) {
    ro = PROBE_C + normalize(s + vec3<f32>(0.0, 0.0, 1e-3)) * (PROBE_R * 2.5);
  }
  let tri = tris[(i * 79u) % arrayLength(&tris)];
  let aim = (verts[tri.x].xyz + verts[tri.y].xyz + verts[tri.z].xyz) / 3.0;
  rd = normalize(aim - ro);
  if ((i & 7u) == 3u) {
    ro = PROBE_C + vec3<f32>(0.0, PROBE_R * 2.0, 0.0);
    rd = normalize(vec3<f32>(s.x * 0.2, 1.0, s.z * 0.2));
  }
)";
  const std::vector<Probe> got = probe(mesh, 1024, consts, rays);
  uint32_t hits = 0, from_inside = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("ray " + std::to_string(i));
    const Probe& p = got[i];
    const Nearest want = brute_force(mesh, p.ro, p.rd);
    ASSERT_EQ(p.hit, std::isfinite(want.t));
    if (!p.hit) {
      EXPECT_FALSE(p.short_query);
      EXPECT_FALSE(p.long_query);
      continue;
    }
    ++hits;
    from_inside += (i & 1u) == 0;
    EXPECT_NEAR(p.t, want.t, 1e-5f * want.t);
    // The device may fuse multiply-adds the host does not; only a near tie
    // may then go to another triangle.
    if (want.second - want.t > 1e-4f * want.t) {
      EXPECT_EQ(p.tri, static_cast<float>(want.tri));
    }
    EXPECT_FALSE(p.short_query) << "nothing lies nearer than the nearest hit";
    EXPECT_TRUE(p.long_query) << "the nearest hit lies within 1.5 times its distance";
  }
  EXPECT_GT(hits, got.size() / 2);
  EXPECT_GT(from_inside, got.size() / 4);
}

TEST_F(HitMesh, OfEquallyNearHitsTheLowestTriangleIndexWins) {
  // A flat 8 x 8 grid of unit squares, two triangles each, numbered in a
  // scrambled order. Rays land on edges and corners shared by two to six
  // triangles; every coordinate is a small dyadic number, so every
  // distance is exact and the tie is exact on host and device alike.
  constexpr uint32_t kSide = 8;
  std::vector<glm::vec4> verts, norms;
  for (uint32_t z = 0; z <= kSide; ++z)
    for (uint32_t x = 0; x <= kSide; ++x) {
      verts.emplace_back(static_cast<float>(x), 0.0f, static_cast<float>(z), 0.0f);
      norms.emplace_back(0.0f, 1.0f, 0.0f, 0.0f);
    }
  const uint32_t n = 2 * kSide * kSide;
  std::vector<glm::uvec4> tris(n);
  for (uint32_t q = 0; q < kSide * kSide; ++q) {
    const uint32_t x = q % kSide, z = q / kSide;
    const uint32_t a = z * (kSide + 1) + x, b = a + 1, c = a + kSide + 1, d = c + 1;
    // 37 is coprime with n: slot k holds triangle k * 37 mod n of the grid.
    tris[(2 * q * 37) % n] = {a, c, d, 0};
    tris[((2 * q + 1) * 37) % n] = {a, d, b, 0};
  }
  for (uint32_t i = 0; i < n; ++i) tris[i].w = i;
  auto made = gem::assemble(std::move(verts), std::move(norms), std::move(tris), {}, glm::vec3(0.0f),
                            glm::vec3(kSide, 0, kSide));
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(made));
  gem::GemMesh mesh = std::get<gem::GemMesh>(std::move(made));
  for (uint32_t i = 0; i < n; ++i) mesh.tris[i].w = i;
  // Ray i lands on ((i % 17) / 2, 0, (i / 17 % 17) / 2) from 5 above,
  // slanted (not normalised, so that nothing rounds).
  const std::string rays = R"(
  let land = vec3<f32>(f32(i % 17u) * 0.5, 0.0, f32((i / 17u) % 17u) * 0.5);
  rd = vec3<f32>(0.125, -1.0, 0.0625);
  ro = land - rd * 5.0;
)";
  const std::vector<Probe> got = probe(mesh, 17 * 17, "", rays);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("ray " + std::to_string(i));
    const Probe& p = got[i];
    const Nearest want = brute_force(mesh, p.ro, p.rd);
    ASSERT_TRUE(p.hit);
    EXPECT_EQ(p.t, 5.0f);
    EXPECT_EQ(want.t, 5.0f);
    EXPECT_EQ(p.tri, static_cast<float>(want.tri));
  }
}

TEST_F(HitMesh, RaysAlongAnAxisFindAMeshFarFromTheOrigin) {
  // A 4 x 4 grid of squares 256 units wide across the rays' axis, a billion
  // units out along another axis, where every coordinate is still exact.
  // Rays along the axis (so along two axes at once) from 5 units before the
  // middle of each square: the walk's stand-in for the inverse of a zero
  // direction must not turn the slabs there into NaN, whichever axes they
  // are, and every ray must find its square.
  struct Case {
    int along;  // the rays' axis
    int out;    // the axis along which the grid lies a billion units out
  };
  const Case cases[] = {{1, 0}, {1, 2}, {0, 1}};
  constexpr uint32_t kSide = 4;
  constexpr float kOut = 1e9f, kCell = 256.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE("rays along axis " + std::to_string(c.along) + ", grid out along " + std::to_string(c.out));
    const int u_axis = c.along == 0 ? 1 : 0;
    const int v_axis = 3 - c.along - u_axis;
    glm::vec3 origin(0.0f);
    origin[c.out] = kOut;
    std::vector<glm::vec4> verts, norms;
    for (uint32_t v = 0; v <= kSide; ++v)
      for (uint32_t u = 0; u <= kSide; ++u) {
        glm::vec3 p = origin;
        p[u_axis] += kCell * static_cast<float>(u);
        p[v_axis] += kCell * static_cast<float>(v);
        verts.emplace_back(p, 0.0f);
        glm::vec4 n(0.0f);
        n[c.along] = 1.0f;
        norms.push_back(n);
      }
    std::vector<glm::uvec4> tris;
    for (uint32_t q = 0; q < kSide * kSide; ++q) {
      const uint32_t u = q % kSide, v = q / kSide;
      const uint32_t a = v * (kSide + 1) + u, b = a + 1, cc = a + kSide + 1, d = cc + 1;
      tris.push_back({a, cc, d, 0});
      tris.push_back({a, d, b, 0});
    }
    const size_t n = tris.size();
    glm::vec3 hi = origin;
    hi[u_axis] += kCell * kSide;
    hi[v_axis] += kCell * kSide;
    auto made = gem::assemble(std::move(verts), std::move(norms), std::move(tris), {}, origin, hi);
    ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(made));
    gem::GemMesh mesh = std::get<gem::GemMesh>(std::move(made));
    for (size_t i = 0; i < n; ++i) mesh.tris[i].w = static_cast<uint32_t>(i);
    auto axis = [](int k) {
      return std::string("vec3<f32>(") + (k == 0 ? "1.0" : "0.0") + ", " + (k == 1 ? "1.0" : "0.0") + ", " +
             (k == 2 ? "1.0" : "0.0") + ")";
    };
    const std::string consts = "const GRID_ORIGIN: vec3<f32> = vec3<f32>(" + std::to_string(origin.x) + ", " +
                               std::to_string(origin.y) + ", " + std::to_string(origin.z) +
                               ");\nconst AXIS_A: vec3<f32> = " + axis(c.along) + ";\nconst AXIS_U: vec3<f32> = " +
                               axis(u_axis) + ";\nconst AXIS_V: vec3<f32> = " + axis(v_axis) + ";\n";
    const std::string rays = R"(
  let cell = (f32(i % 4u) + 0.5) * AXIS_U + (f32((i / 4u) % 4u) + 0.5) * AXIS_V;
  ro = GRID_ORIGIN + cell * 256.0 + AXIS_A * 5.0;
  rd = -AXIS_A;
)";
    const std::vector<Probe> got = probe(mesh, kSide * kSide, consts, rays);
    ASSERT_EQ(got.size(), size_t{kSide * kSide});
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("ray " + std::to_string(i));
      const Probe& p = got[i];
      const Nearest want = brute_force(mesh, p.ro, p.rd);
      ASSERT_TRUE(std::isfinite(want.t));
      ASSERT_TRUE(p.hit);
      EXPECT_EQ(p.t, want.t);
      EXPECT_TRUE(p.long_query);
    }
  }
}

}  // namespace
}  // namespace morvane::testing
