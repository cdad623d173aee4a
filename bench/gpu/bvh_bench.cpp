// BVH build time for an 80,000-triangle mesh (a 200 x 200 quad torus: a
// closed surface with the spread of a typical subject). The tracer host's
// benchmarks are in tracer_bench.cpp.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/gem_mesh.h"
#include "torus.h"

namespace {

using morvane::gem::build_bvh;
using morvane::bench::torus;

void BM_BuildBvh(benchmark::State& state) {
  const uint32_t side = static_cast<uint32_t>(state.range(0));
  const morvane::bench::Torus mesh = torus(side, side);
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
