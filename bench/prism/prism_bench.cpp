// The optical bench on the real device (lavapipe without a GPU).
//
// PhotonPass: the default prism's photons, fired in dispatches of one
// million into the still's 512 x 512 wall grid, waiting for the GPU at the
// end of each batch of four (as the caustic render does). The counter
// "photons" is photons per second of wall time.
//
// CameraPass: one-sample dispatches of the camera tracer at the given size
// (wall scene with its caustic, and the darkside studio with its glows),
// waiting for the GPU. The counter "samples" is pixel samples per second.
#include <benchmark/benchmark.h>

#include "prism/passes.h"
#include "support/gpu_bench.h"

namespace {

using morvane::bench::device;
using morvane::bench::ok;
namespace prism = morvane::prism;
namespace harness = morvane::harness;

void PhotonPass(benchmark::State& state) {
  const morvane::gpu::Gpu* gpu = device();
  if (gpu == nullptr) {
    state.SkipWithError("no GPU device");
    return;
  }
  auto made = prism::PhotonTracer::create(*gpu, 512, 512);
  if (!ok(state, made)) return;
  prism::PhotonTracer& photons = std::get<prism::PhotonTracer>(made);
  const harness::Scene scene = harness::default_scene();
  if (auto e = photons.dispatch(scene, 1000)) {  // compiles the pipeline
    state.SkipWithError(e->c_str());
    return;
  }
  (void)gpu->wait_idle();
  constexpr int kDispatches = 4;
  for (auto _ : state) {
    for (int i = 0; i < kDispatches; ++i)
      if (auto e = photons.dispatch(scene, prism::kPhotonWorkgroup * 15625)) {
        state.SkipWithError(e->c_str());
        return;
      }
    if (auto e = gpu->wait_idle()) {
      state.SkipWithError(e->c_str());
      return;
    }
  }
  state.counters["photons"] =
      benchmark::Counter(1e6 * kDispatches * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PhotonPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void CameraPass(benchmark::State& state) {
  const morvane::gpu::Gpu* gpu = device();
  if (gpu == nullptr) {
    state.SkipWithError("no GPU device");
    return;
  }
  const bool dark = state.range(2) != 0;
  const auto w = static_cast<uint32_t>(state.range(0));
  const auto h = static_cast<uint32_t>(state.range(1));
  auto made_photons = prism::PhotonTracer::create(*gpu, 512, 512);
  if (!ok(state, made_photons)) return;
  prism::PhotonTracer& photons = std::get<prism::PhotonTracer>(made_photons);
  const harness::Scene scene = dark ? harness::darkside_scene(nullptr, nullptr) : harness::default_scene();
  if (auto e = photons.dispatch(scene, 1000000)) {
    state.SkipWithError(e->c_str());
    return;
  }
  auto made = prism::Tracer::create(*gpu, w, h, photons, dark);
  if (!ok(state, made)) return;
  prism::Tracer& tracer = std::get<prism::Tracer>(made);
  if (auto e = tracer.render(scene)) {  // compiles the pipeline
    state.SkipWithError(e->c_str());
    return;
  }
  (void)gpu->wait_idle();
  for (auto _ : state) {
    if (auto e = tracer.render(scene)) {
      state.SkipWithError(e->c_str());
      return;
    }
    if (auto e = gpu->wait_idle()) {
      state.SkipWithError(e->c_str());
      return;
    }
  }
  state.counters["samples"] =
      benchmark::Counter(double(w) * h * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CameraPass)
    ->Args({640, 400, 0})
    ->Args({640, 400, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
