// The mesh tracer host on the real device (lavapipe without a GPU): making
// a tracer for an 80,000-triangle mesh (uploads, the eight material maps,
// pipeline), and the cost of one dispatch plus the readback of the
// accumulator at preview and print sizes. The transport is the stand-in
// shader, a few hash evaluations per pixel, so the figures are the host's
// overhead, not the cost of tracing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "gpu/gem_tracer.h"
#include "support/gpu_bench.h"
#include "torus.h"

namespace morvane::embedded {
std::string_view gem_standin_wgsl_text();
}  // namespace morvane::embedded

namespace {

using morvane::bench::device;
using morvane::bench::ok;

using morvane::gpu::GemTracer;
using morvane::gpu::Gpu;

const morvane::gem::GemMesh& torus80k() {
  static const morvane::gem::GemMesh mesh = morvane::bench::torus_mesh(200, 200);
  return mesh;
}

void BM_CreateTracer(benchmark::State& state) {
  if (device() == nullptr) return state.SkipWithError("no GPU device");
  for (auto _ : state) {
    auto t = GemTracer::create(*device(), 96, 72, torus80k(), std::nullopt, morvane::embedded::gem_standin_wgsl_text());
    if (!ok(state, t)) return;
    benchmark::DoNotOptimize(t);
  }
  state.counters["triangles"] = static_cast<double>(torus80k().tris.size());
}
BENCHMARK(BM_CreateTracer)->Unit(benchmark::kMillisecond)->UseRealTime();

// One dispatch of `batch` samples and the readback that waits for it.
void BM_DispatchAndReadback(benchmark::State& state) {
  if (device() == nullptr) return state.SkipWithError("no GPU device");
  const auto w = static_cast<uint32_t>(state.range(0));
  const auto h = static_cast<uint32_t>(state.range(1));
  const auto batch = static_cast<uint32_t>(state.range(2));
  auto made = GemTracer::create(*device(), w, h, torus80k(), std::nullopt, morvane::embedded::gem_standin_wgsl_text());
  if (!ok(state, made)) return;
  GemTracer& t = std::get<GemTracer>(made);
  const morvane::scene::GemScene scene;
  for (auto _ : state) {
    if (auto e = t.render_batch(scene, batch)) return state.SkipWithError(e->c_str());
    auto pixels = t.readback_accum();
    if (!ok(state, pixels)) return;
    benchmark::DoNotOptimize(pixels);
  }
  state.counters["pixels"] = static_cast<double>(w) * h;
}
BENCHMARK(BM_DispatchAndReadback)
    ->Args({96, 72, 1})
    ->Args({760, 760, 1})
    ->Args({1600, 2000, 1})
    ->Args({1600, 2000, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The readback alone, with the GPU already idle.
void BM_Readback(benchmark::State& state) {
  if (device() == nullptr) return state.SkipWithError("no GPU device");
  const auto w = static_cast<uint32_t>(state.range(0));
  const auto h = static_cast<uint32_t>(state.range(1));
  auto made = GemTracer::create(*device(), w, h, torus80k(), std::nullopt, morvane::embedded::gem_standin_wgsl_text());
  if (!ok(state, made)) return;
  GemTracer& t = std::get<GemTracer>(made);
  if (auto e = t.render_batch(morvane::scene::GemScene{}, 1)) return state.SkipWithError(e->c_str());
  for (auto _ : state) {
    auto pixels = t.readback_accum();
    if (!ok(state, pixels)) return;
    benchmark::DoNotOptimize(pixels);
  }
}
BENCHMARK(BM_Readback)->Args({96, 72})->Args({1600, 2000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
