// The particle burst on the real device (lavapipe without a GPU): one
// frame of the default film (720 x 1280) integrating `count` particles at
// the still's default age (t = 3.5, 131 steps), including the film clear
// and the wait for the GPU, not the readback. The counter
// "particle_steps" is particles x steps per second of wall time.
#include <benchmark/benchmark.h>

#include "burst/burst.h"
#include "support/gpu_bench.h"

namespace {

using morvane::bench::device;
using morvane::bench::ok;
namespace burst = morvane::burst;

void BurstFrame(benchmark::State& state) {
  const morvane::gpu::Gpu* gpu = device();
  if (gpu == nullptr) {
    state.SkipWithError("no GPU device");
    return;
  }
  auto made = burst::BurstRenderer::create(*gpu, 720, 1280, burst::kStillLabels);
  if (!ok(state, made)) return;
  burst::BurstRenderer& renderer = std::get<burst::BurstRenderer>(made);
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  const float t = 3.5f;
  const burst::Frame frame{count, 720, 1280, 7, t, burst::still_field_time(t)};
  // The first frame compiles the pipeline.
  if (auto e = renderer.render(frame)) {
    state.SkipWithError(e->c_str());
    return;
  }
  for (auto _ : state) {
    if (auto e = renderer.render(frame)) {
      state.SkipWithError(e->c_str());
      return;
    }
  }
  const double steps = double(count) * burst::substeps_for(t);
  state.counters["particle_steps"] =
      benchmark::Counter(steps * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BurstFrame)->Arg(1 << 18)->Arg(1500000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
