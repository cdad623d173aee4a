// The cloud still on the real device (lavapipe without a GPU): milliseconds
// per sample at 160 x 90 for each transport, one sample per dispatch,
// waiting for the GPU after each (the pipeline is compiled before timing).
#include <benchmark/benchmark.h>

#include "cloud/cloud.h"
#include "support/gpu_bench.h"

namespace {

using morvane::bench::device;
using morvane::bench::ok;
namespace cloud = morvane::cloud;

void CloudSample(benchmark::State& state, cloud::Mode mode) {
  const morvane::gpu::Gpu* gpu = device();
  if (gpu == nullptr) {
    state.SkipWithError("no GPU device");
    return;
  }
  auto made = cloud::CloudRenderer::create(*gpu, 160, 90);
  if (!ok(state, made)) return;
  cloud::CloudRenderer& renderer = std::get<cloud::CloudRenderer>(made);
  const cloud::Look look;
  uint32_t frame = 0;
  auto one = [&]() -> morvane::gpu::MaybeError {
    if (auto e = renderer.dispatch(mode, look, frame++, 1)) return e;
    return renderer.gpu().wait_idle();
  };
  if (auto e = one()) {
    state.SkipWithError(e->c_str());
    return;
  }
  for (auto _ : state) {
    if (auto e = one()) {
      state.SkipWithError(e->c_str());
      return;
    }
  }
}
BENCHMARK_CAPTURE(CloudSample, march, cloud::Mode::March)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(CloudSample, path, cloud::Mode::Path)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
