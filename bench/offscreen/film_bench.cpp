// What a sequence pays per frame on the real device (lavapipe without a
// GPU):
//
// - FrameFixedCost: one 16 x 16 frame of 1 sample on the job's tracer:
//   the subject's mesh swapped in (a small rough stone, as films that move
//   their subject do), traced, read back, tonemapped and written as PNG.
//   The tracer is made before timing starts, as a job's first frame makes
//   it; this is what every later frame costs beyond its samples.
// - FrameFreshTracer: the same frame with a new tracer each time (pipeline,
//   maps and decal rebuilt), what a tracer per frame would cost. Mesa's
//   shader cache is warm here; a cold compile adds seconds (see the
//   render benchmark's CompileGemShader).
// - DraftClayFrames: frames per minute of a draft-tier clay subject: the
//   blank recipe's cube in clay at 960 x 540 (the draft tier's 1920 x 1080
//   halved) and 64 samples.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "offscreen/frame_tracer.h"
#include "offscreen/frames.h"
#include "recipes/registry.h"
#include "scene/recipe.h"
#include "support/gpu_bench.h"

namespace {

namespace fs = std::filesystem;
namespace scene = morvane::scene;
namespace offscreen = morvane::offscreen;
using morvane::bench::device;
using morvane::bench::ok;
using morvane::gem::GemMesh;

const fs::path& out_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("morvane-bench-frames-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

const GemMesh* small_stone() {
  static const GemMesh* mesh = [] {
    scene::Params p;
    p.subdiv = 3;
    auto m = morvane::recipes::stone_mesh(p);
    return std::holds_alternative<GemMesh>(m) ? new GemMesh(std::get<GemMesh>(std::move(m))) : nullptr;
  }();
  return mesh;
}

bool one_frame(benchmark::State& state, offscreen::FrameTracer& tracer, const scene::GemScene& s,
               const GemMesh* mesh, uint32_t spp, uint32_t index, morvane::denoise::Hook& hook) {
  auto sums = tracer.trace(s, mesh, spp, offscreen::frame_salt(index));
  if (!ok(state, sums)) return false;
  auto& raw = std::get<std::vector<float>>(sums);
  const auto picture = offscreen::develop(raw, tracer.guides(), tracer.gpu(), tracer.width(), tracer.height(), s, hook);
  if (auto err = offscreen::write_frame(out_dir(), index % 4, picture)) {
    state.SkipWithError(err->c_str());
    return false;
  }
  return true;
}

void FrameFixedCost(benchmark::State& state) {
  if (!device() || !small_stone()) return state.SkipWithError("no device or mesh");
  const scene::GemScene s = scene::recipe_scene(scene::Recipe::gem);
  morvane::denoise::Hook hook;
  offscreen::FrameTracer tracer(*device(), 16, 16, std::nullopt);
  if (!one_frame(state, tracer, s, small_stone(), 1, 0, hook)) return;  // the job's first frame
  uint32_t i = 1;
  for (auto _ : state)
    if (!one_frame(state, tracer, s, small_stone(), 1, i++, hook)) return;
}
BENCHMARK(FrameFixedCost)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void FrameFreshTracer(benchmark::State& state) {
  if (!device() || !small_stone()) return state.SkipWithError("no device or mesh");
  const scene::GemScene s = scene::recipe_scene(scene::Recipe::gem);
  morvane::denoise::Hook hook;
  uint32_t i = 0;
  for (auto _ : state) {
    offscreen::FrameTracer tracer(*device(), 16, 16, std::nullopt);
    if (!one_frame(state, tracer, s, small_stone(), 1, i++, hook)) return;
  }
}
BENCHMARK(FrameFreshTracer)->Unit(benchmark::kMillisecond)->Iterations(5);

void DraftClayFrames(benchmark::State& state) {
  if (!device()) return state.SkipWithError("no device");
  scene::GemScene s = scene::recipe_scene(scene::Recipe::blank);
  s.shade_clay = true;
  auto mesh = morvane::recipes::mesh(scene::Recipe::blank, s, 8, 0.0f);
  if (!ok(state, mesh)) return;
  morvane::denoise::Hook hook;
  offscreen::FrameTracer tracer(*device(), 960, 540, std::nullopt);
  const GemMesh& cube = std::get<GemMesh>(mesh);
  if (!one_frame(state, tracer, s, &cube, 1, 0, hook)) return;  // the pipeline, outside the timing
  uint32_t i = 1;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!one_frame(state, tracer, s, nullptr, 64, i++, hook)) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["frames_per_min"] = 60.0 * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(DraftClayFrames)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
