// The carabiner: its nine pieces generated, and the whole tracer mesh with
// its hierarchy; the label print.
#include <benchmark/benchmark.h>

#include "sweep/carabiner.h"

namespace {

using namespace morvane;

void BM_CarabinerPieces(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sweep::carabiner_mesh(7));
}
BENCHMARK(BM_CarabinerPieces)->Unit(benchmark::kMillisecond);

void BM_CarabinerWithBvh(benchmark::State& state) {
  std::size_t tris = 0;
  for (auto _ : state) {
    auto built = sweep::generate(7);
    tris = std::get<gem::GemMesh>(built).tris.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["tris"] = static_cast<double>(tris);
}
BENCHMARK(BM_CarabinerWithBvh)->Unit(benchmark::kMillisecond);

void BM_CarabinerLabel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sweep::decal());
}
BENCHMARK(BM_CarabinerLabel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
