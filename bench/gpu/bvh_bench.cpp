// BVH build time for an 80,000-triangle mesh (a 200 x 200 quad torus: a
// closed surface with the spread of a typical subject).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "gpu/gem_mesh.h"

namespace {

using morvane::gem::build_bvh;

struct Torus {
  std::vector<glm::vec4> verts;
  std::vector<glm::uvec4> tris;
};

Torus torus(uint32_t nu, uint32_t nv) {
  Torus t;
  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  for (uint32_t i = 0; i < nu; ++i)
    for (uint32_t j = 0; j < nv; ++j) {
      float u = two_pi * static_cast<float>(i) / static_cast<float>(nu);
      float v = two_pi * static_cast<float>(j) / static_cast<float>(nv);
      float ring = 1.0f + 0.35f * std::cos(v);
      t.verts.emplace_back(ring * std::cos(u), 0.35f * std::sin(v), ring * std::sin(u), 0.0f);
    }
  auto at = [&](uint32_t i, uint32_t j) { return (i % nu) * nv + (j % nv); };
  for (uint32_t i = 0; i < nu; ++i)
    for (uint32_t j = 0; j < nv; ++j) {
      t.tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), 0});
      t.tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), 0});
    }
  return t;
}

void BM_BuildBvh(benchmark::State& state) {
  const uint32_t side = static_cast<uint32_t>(state.range(0));
  const Torus mesh = torus(side, side);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<glm::uvec4> tris = mesh.tris;
    state.ResumeTiming();
    auto nodes = build_bvh(std::span<const glm::vec4>(mesh.verts), tris);
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["triangles"] = static_cast<double>(mesh.tris.size());
}
// 200 x 200 quads = 80,000 triangles; 50 x 50 for scale.
BENCHMARK(BM_BuildBvh)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
