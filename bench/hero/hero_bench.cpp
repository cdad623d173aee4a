// Fitting an imported model into the hero studio: a 100,000-triangle GLB
// (a lathed vase written by the mesh writer, three vertices per triangle)
// read, fitted and made into the tracer's mesh, as --hero does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "gltf/mesh_export.h"
#include "hero/hero.h"

namespace {

namespace fs = std::filesystem;
using namespace morvane;

// A closed vase profile (resampled by the lathe) in 90 segments: about
// 100,000 triangles.
std::vector<ops::Op> vase() {
  ops::Revolve r;
  r.radial = 90;
  for (int i = 0; i <= 250; ++i) {
    const float t = static_cast<float>(i) / 250.0f;
    r.profile.push_back({0.4f + 0.25f * std::sin(6.0f * t) + 0.1f * t, 2.0f * t, 0});
  }
  return {ops::Op{r}};
}

class VaseFile {
 public:
  VaseFile() : path_(fs::temp_directory_path() / ("morvane-bench-vase-" + std::to_string(::getpid()) + ".glb")) {
    auto written = mesh_export::write(vase(), path_, "vase", true, 0.0f);
    if (auto* err = std::get_if<std::string>(&written)) error = *err;
    else triangles = std::get<mesh_export::Report>(written).triangles;
  }
  ~VaseFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }
  std::string error;
  uint64_t triangles = 0;

 private:
  fs::path path_;
};

void BM_HeroLoadAndFit(benchmark::State& state) {
  const VaseFile file;
  if (!file.error.empty()) {
    state.SkipWithError(file.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto mesh = hero::load(file.path());
    if (auto* err = std::get_if<std::string>(&mesh)) state.SkipWithError(err->c_str());
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["triangles"] = static_cast<double>(file.triangles);
}
BENCHMARK(BM_HeroLoadAndFit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Every load logs lines; keep the report readable.
  ::setenv("MORVANE_LOG", "off", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
