// BVH build time for an 80,000-triangle mesh (a 200 x 200 quad torus: a
// closed surface with the spread of a typical subject): the mesh's own
// hierarchy (gem::build_bvh, once per producer) and the hierarchy the
// tracer host builds from it to walk (gem::build_walk_tree, once per
// uploaded or replaced mesh). The tracer host's benchmarks are in
// tracer_bench.cpp.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/gem_mesh.h"
#include "gpu/gem_walk.h"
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

void BM_BuildWalkTree(benchmark::State& state) {
  const uint32_t side = static_cast<uint32_t>(state.range(0));
  const morvane::bench::Torus torus_mesh = torus(side, side);
  morvane::gem::GemMesh mesh;
  mesh.verts = torus_mesh.verts;
  mesh.norms.assign(mesh.verts.size(), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
  mesh.tris = torus_mesh.tris;
  size_t nodes = 0;
  for (auto _ : state) {
    auto tree = morvane::gem::build_walk_tree(mesh);
    nodes = std::get<morvane::gem::WalkTree>(tree).nodes.size();
    benchmark::DoNotOptimize(tree);
  }
  state.counters["triangles"] = static_cast<double>(mesh.tris.size());
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_BuildWalkTree)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
