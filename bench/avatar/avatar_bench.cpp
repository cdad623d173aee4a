// The avatar's costs: growing the bind-pose body, posing it and handing it
// to the tracer (what a render of the recipe pays before tracing), and the
// rigged GLB export with its fourteen baked clips.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <variant>

#include <unistd.h>

#include "avatar/avatar.h"
#include "avatar/avatar_export.h"
#include "util/log.h"

namespace {

using namespace morvane;

scene::GemScene walking() {
  scene::GemScene s = avatar::scene();
  s.avatar.anim = 1;
  s.avatar.anim_t = 0.25f;
  return s;
}

void BM_AvatarBindBody(benchmark::State& state) {
  const scene::GemScene s = walking();
  for (auto _ : state) benchmark::DoNotOptimize(avatar::build_bind(s));
}
BENCHMARK(BM_AvatarBindBody)->Unit(benchmark::kMillisecond);

void BM_AvatarBuildPose(benchmark::State& state) {
  const scene::GemScene s = walking();
  for (auto _ : state) benchmark::DoNotOptimize(avatar::posed(s));
}
BENCHMARK(BM_AvatarBuildPose)->Unit(benchmark::kMillisecond);

// Build, pose and the hierarchy: the recipe's whole mesh.
void BM_AvatarBuildPoseBvh(benchmark::State& state) {
  const scene::GemScene s = walking();
  for (auto _ : state) {
    auto mesh = avatar::generate(s);
    if (std::holds_alternative<std::string>(mesh)) state.SkipWithError(std::get<std::string>(mesh).c_str());
    benchmark::DoNotOptimize(mesh);
  }
}
BENCHMARK(BM_AvatarBuildPoseBvh)->Unit(benchmark::kMillisecond);

void BM_AvatarExportInMemory(benchmark::State& state) {
  const scene::GemScene s = avatar::scene();
  for (auto _ : state) {
    auto bytes = avatar_export::glb_bytes(avatar::export_data(s));
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_AvatarExportInMemory)->Unit(benchmark::kMillisecond);

// The whole --avatar-export job after start-up: build, bake, write, rename.
void BM_AvatarExportToFile(benchmark::State& state) {
  const scene::GemScene s = avatar::scene();
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("morvane-bench-avatar-" + std::to_string(::getpid()) + ".glb");
  for (auto _ : state) {
    auto written = avatar_export::write(out, s);
    if (std::holds_alternative<std::string>(written)) state.SkipWithError(std::get<std::string>(written).c_str());
  }
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
}
BENCHMARK(BM_AvatarExportToFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The per-call info lines would drown the table.
  morvane::log::get("morvane::import")->set_level(spdlog::level::warn);
  morvane::log::get("morvane::avatar_export")->set_level(spdlog::level::warn);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
