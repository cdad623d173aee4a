// The mesh tracer's shader on the real device (lavapipe without a GPU):
//
// - CompileGemShader: making a tracer and running its first dispatch, which
//   is where lavapipe compiles the pipeline. Mesa's on-disk shader cache is
//   switched off for this program, and every iteration compiles a new
//   module, so the figure is the cold compile a first render pays.
// - TraceGemStudio: samples per second on the gem recipe's stone (82k
//   triangles, its default studio with the teal backdrop, 96 x 72), per
//   dispatch batch. Long internal-reflection chains make this the costly
//   case.
// - TraceClayCube: the same for the blank recipe's clay cube under the
//   studio softboxes, a short-path reference.
//
// Both trace benchmarks also report what one sample costs the BVH walk,
// counted by a variant of the shader (COUNT_WALK on) over the same samples:
// nodes visited (each holds the boxes of two children), triangles tested
// and rays cast per camera sample. Counts, unlike times, do not move with
// the machine's load.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "gpu/gem_tracer.h"
#include "support/gpu_bench.h"
#include "recipes/registry.h"
#include "scene/recipe.h"
#include "shaders/sources.h"

namespace {

using morvane::bench::device;
using morvane::bench::ok;

using morvane::gpu::GemTracer;
using morvane::gpu::Gpu;
namespace scene = morvane::scene;

bool ok(benchmark::State& state, const morvane::gpu::MaybeError& e) {
  if (e) state.SkipWithError(e->c_str());
  return !e;
}

struct Subject {
  scene::GemScene scene;
  morvane::gem::GemMesh mesh;
};

const Subject* subject(scene::Recipe recipe, uint32_t cube_mat) {
  scene::GemScene s = scene::recipe_scene(recipe);
  auto mesh = morvane::recipes::mesh(recipe, s, cube_mat, 0.0f);
  if (!std::holds_alternative<morvane::gem::GemMesh>(mesh)) return nullptr;
  return new Subject{s, std::get<morvane::gem::GemMesh>(std::move(mesh))};
}

const Subject* gem_stone() {
  static const Subject* s = subject(scene::Recipe::gem, 0);
  return s;
}

const Subject* clay_cube() {
  static const Subject* s = subject(scene::Recipe::blank, 8);
  return s;
}

void CompileGemShader(benchmark::State& state) {
  const Gpu* gpu = device();
  const Subject* cube = clay_cube();
  if (!gpu || !cube) return state.SkipWithError("no GPU adapter or no cube");
  uint32_t round = 0;
  for (auto _ : state) {
    // A new text each time, so that no cache of the WebGPU layer answers.
    const std::string source = morvane::shaders::gem_source() + "// round " + std::to_string(++round) + "\n";
    auto made = GemTracer::create(*gpu, 8, 8, cube->mesh, std::nullopt, source);
    if (!ok(state, made)) return;
    GemTracer& tracer = std::get<GemTracer>(made);
    if (!ok(state, tracer.render_batch(cube->scene, 1))) return;
    if (!ok(state, tracer.readback_accum())) return;
  }
}
BENCHMARK(CompileGemShader)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The shader with its walk counters on: each sample adds (nodes, triangles,
// rays) instead of its radiance.
std::optional<std::string> counting_source() {
  std::string src = morvane::shaders::gem_source();
  const std::string off = "const COUNT_WALK: bool = false;";
  const size_t at = src.find(off);
  if (at == std::string::npos) return std::nullopt;
  return src.replace(at, off.size(), "const COUNT_WALK: bool = true;");
}

// The walk's counts per camera sample over `samples` samples of every pixel,
// set as the benchmark's counters.
void count_walk(benchmark::State& state, const Gpu& gpu, const Subject& subject, uint32_t w, uint32_t h,
                uint32_t samples) {
  const std::optional<std::string> source = counting_source();
  if (!source) return state.SkipWithError("the shader has no walk counter to switch on");
  auto made = GemTracer::create(gpu, w, h, subject.mesh, std::nullopt, *source);
  if (!ok(state, made)) return;
  GemTracer& tracer = std::get<GemTracer>(made);
  if (!ok(state, tracer.converge(subject.scene, samples, 16))) return;
  auto read = tracer.readback_accum();
  if (!ok(state, read)) return;
  const std::vector<float>& sums = std::get<std::vector<float>>(read);
  double nodes = 0.0, tris = 0.0, rays = 0.0;
  for (size_t i = 0; i + 3 < sums.size(); i += 4) {
    nodes += sums[i];
    tris += sums[i + 1];
    rays += sums[i + 2];
  }
  const double n = static_cast<double>(w) * h * samples;
  state.counters["nodes_per_sample"] = nodes / n;
  state.counters["tris_per_sample"] = tris / n;
  state.counters["rays_per_sample"] = rays / n;
}

void trace(benchmark::State& state, const Subject* subject) {
  const Gpu* gpu = device();
  if (!gpu || !subject) return state.SkipWithError("no GPU adapter or no subject");
  constexpr uint32_t kW = 96, kH = 72, kSamples = 16;
  const auto batch = static_cast<uint32_t>(state.range(0));
  auto made = GemTracer::create(*gpu, kW, kH, subject->mesh, std::nullopt, morvane::shaders::gem_source());
  if (!ok(state, made)) return;
  GemTracer& tracer = std::get<GemTracer>(made);
  // The first dispatch compiles the pipeline; it is not what is measured.
  if (!ok(state, tracer.render_batch(subject->scene, 1)) || !ok(state, tracer.readback_accum())) return;
  for (auto _ : state) {
    if (!ok(state, tracer.converge(subject->scene, kSamples, batch))) return;
    if (!ok(state, tracer.readback_accum())) return;
  }
  state.counters["samples_per_second"] =
      benchmark::Counter(static_cast<double>(kW) * kH * kSamples, benchmark::Counter::kIsIterationInvariantRate);
  count_walk(state, *gpu, *subject, kW, kH, kSamples);
}

void TraceGemStudio(benchmark::State& state) { trace(state, gem_stone()); }
BENCHMARK(TraceGemStudio)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void TraceClayCube(benchmark::State& state) { trace(state, clay_cube()); }
BENCHMARK(TraceClayCube)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Before the device opens: compile for real, never from Mesa's disk cache.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
