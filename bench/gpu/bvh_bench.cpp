// BVH build time for an 80,000-triangle mesh (a 200 x 200 quad torus: a
// closed surface with the spread of a typical subject): the mesh's own
// hierarchy (gem::build_bvh, once per producer) and the hierarchy the
// tracer host builds from it to walk (gem::build_walk_tree, once per
// uploaded or replaced mesh), and the refit that replaces that build when
// a new mesh has the same triangles with moved corners (a rig's next pose),
// and the packing of either into the rows the device reads.
// The tracer host's benchmarks are in tracer_bench.cpp.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/gem_mesh.h"
#include "gpu/gem_walk.h"
#include "gpu/walk_pack.h"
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

morvane::gem::GemMesh torus_gem_mesh(uint32_t side) {
  const morvane::bench::Torus torus_mesh = torus(side, side);
  morvane::gem::GemMesh mesh;
  mesh.verts = torus_mesh.verts;
  mesh.norms.assign(mesh.verts.size(), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
  mesh.tris = torus_mesh.tris;
  return mesh;
}

void BM_BuildWalkTree(benchmark::State& state) {
  const morvane::gem::GemMesh mesh = torus_gem_mesh(static_cast<uint32_t>(state.range(0)));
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

// The torus's tree refitted onto the torus swollen by 5%: the whole cost of
// a pose's hierarchy when the triangles stay the same.
void BM_RefitWalkTree(benchmark::State& state) {
  const morvane::gem::GemMesh mesh = torus_gem_mesh(static_cast<uint32_t>(state.range(0)));
  const morvane::gem::WalkTree tree = std::get<morvane::gem::WalkTree>(morvane::gem::build_walk_tree(mesh));
  morvane::gem::GemMesh posed = mesh;
  for (glm::vec4& v : posed.verts) v = glm::vec4(glm::vec3(v) * 1.05f, v.w);
  for (auto _ : state) {
    auto refit = morvane::gem::refit_walk_tree(tree, mesh.tris, posed);
    if (!refit) return state.SkipWithError("the refit was refused");
    benchmark::DoNotOptimize(refit);
  }
  state.counters["triangles"] = static_cast<double>(mesh.tris.size());
}
BENCHMARK(BM_RefitWalkTree)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// The tree packed into the rows the device reads, after every build or
// refit.
void BM_PackWalkNodes(benchmark::State& state) {
  const morvane::gem::GemMesh mesh = torus_gem_mesh(static_cast<uint32_t>(state.range(0)));
  const morvane::gem::WalkTree tree = std::get<morvane::gem::WalkTree>(morvane::gem::build_walk_tree(mesh));
  for (auto _ : state) {
    auto rows = morvane::gem::pack_walk_nodes(tree);
    benchmark::DoNotOptimize(rows);
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
}
BENCHMARK(BM_PackWalkNodes)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
