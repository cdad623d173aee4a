// What each studio subject's mesh costs per frame: the mark polygonised at
// its largest resolution (160), one frame of its build film (128, the
// theme's record), and the can, the jelly (with cherry and stem) and the
// tide's cards, each with normals and the tracer's hierarchy.
#include <benchmark/benchmark.h>

#include "can/can.h"
#include "jelly/jelly.h"
#include "mark/mark.h"
#include "tide/tide.h"

namespace morvane {
namespace {

template <class V>
size_t tris_of(const V& built) {
  return std::holds_alternative<gem::GemMesh>(built) ? std::get<gem::GemMesh>(built).tris.size() : 0;
}

void BM_MarkPolygoniseFullResolution(benchmark::State& state) {
  const mark::Radii radii = mark::pattern(0);
  size_t tris = 0;
  for (auto _ : state) {
    auto m = mark::polygonise(radii, mark::kMaxResolution, mark::kMaterial, mark::kDefaultSmoothing);
    tris = tris_of(m);
    benchmark::DoNotOptimize(m);
  }
  state.counters["tris"] = static_cast<double>(tris);
}
BENCHMARK(BM_MarkPolygoniseFullResolution)->Unit(benchmark::kMillisecond);

void BM_MarkBuildFrame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mark::build_frame("tire", 0.6f));
}
BENCHMARK(BM_MarkBuildFrame)->Unit(benchmark::kMillisecond);

void BM_CanMesh(benchmark::State& state) {
  const scene::GemScene s = can::scene();
  for (auto _ : state) benchmark::DoNotOptimize(can::generate(s));
}
BENCHMARK(BM_CanMesh)->Unit(benchmark::kMillisecond);

void BM_JellyMesh(benchmark::State& state) {
  const scene::GemScene s = jelly::scene();
  for (auto _ : state) benchmark::DoNotOptimize(jelly::generate_build(s, jelly::loop_stage(0.3f, s.params.wave)));
}
BENCHMARK(BM_JellyMesh)->Unit(benchmark::kMillisecond);

void BM_TideMesh(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tide::mesh(0.45f));
}
BENCHMARK(BM_TideMesh)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
