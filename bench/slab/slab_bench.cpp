// The whole slab mesh as the slab commands and every drop frame build it:
// the stone, the displaced top, the walls, normals and the hierarchy
// (about 410,000 triangles); and the displacement map's decoding alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <variant>

#include "scene/studios.h"
#include "slab/slab.h"

namespace {

using namespace morvane;

void BM_SlabGenerate(benchmark::State& state) {
  const scene::GemScene s = scene::slab_scene();
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto mesh = slab::generate(s);
    if (auto* m = std::get_if<gem::GemMesh>(&mesh)) triangles = m->tris.size();
    else state.SkipWithError(std::get<std::string>(mesh).c_str());
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_SlabGenerate)->Unit(benchmark::kMillisecond);

void BM_ConcreteMapDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto map = slab::concrete_map();
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_ConcreteMapDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each build logs a line; keep the report readable.
  ::setenv("MORVANE_LOG", "off", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
