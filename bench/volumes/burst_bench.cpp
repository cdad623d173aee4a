// The particle burst on the real device (lavapipe without a GPU): one
// frame of the default film (720 x 1280) integrating `count` particles at
// the still's default age (t = 3.5, 131 steps), including the film clear
// and the wait for the GPU, not the readback. The counter
// "particle_steps" is particles x steps per second of wall time.
//
// Six kernels side by side, so that one run compares them under the same
// machine load: "shipped" (a pixel's three sums packed in one word, one
// atomic add a pixel, the carries counted in a loop every other step),
// "packed" (the shipped kernel before that loop: three conditional carry
// adds a pixel, and float-to-integer conversions), "atomic" (one atomic
// add a counter, saturating: the kernel as shipped before packing),
// "binned" (the same splats through the deposit passes without film
// atomics; burst/burst_passes.h), "reference" (the atomic kernel before
// its curl shared lattice work; the same film bit for bit) and
// "unwritten" (the shipped kernel doing all its work but its packed adds
// and carry adds: its speed if deposits cost nothing). Both counts pack.
// On a shared machine, compare steps_per_cpu_s; with LP_NUM_THREADS=1 the
// software GPU runs one thread and that counter varies least, but it then
// leaves out the two threads' contention on the film's words (about a
// tenth of the shipped kernel's time), so compare it only with itself.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "burst/burst.h"
#include "support/gpu_bench.h"

namespace {

using morvane::bench::device;
using morvane::bench::ok;
namespace burst = morvane::burst;

constexpr const char* kKernelNames[] = {"shipped", "packed", "atomic", "binned", "reference", "unwritten"};
constexpr burst::Kernel kKernels[] = {burst::Kernel::shipped, burst::Kernel::packed,    burst::Kernel::atomic,
                                      burst::Kernel::binned,  burst::Kernel::reference, burst::Kernel::unwritten};

// User and system time of every thread of the process so far.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BurstFrame(benchmark::State& state) {
  const morvane::gpu::Gpu* gpu = device();
  if (gpu == nullptr) {
    state.SkipWithError("no GPU device");
    return;
  }
  const auto kernel = static_cast<std::size_t>(state.range(0));
  state.SetLabel(kKernelNames[kernel]);
  auto made = burst::BurstRenderer::create(*gpu, 720, 1280, burst::kStillLabels, kKernels[kernel]);
  if (!ok(state, made)) return;
  burst::BurstRenderer& renderer = std::get<burst::BurstRenderer>(made);
  const uint32_t count = static_cast<uint32_t>(state.range(1));
  const float t = 3.5f;
  const burst::Frame frame{count, 720, 1280, 7, t, burst::still_field_time(t)};
  // The first frame compiles the pipeline.
  if (auto e = renderer.render(frame)) {
    state.SkipWithError(e->c_str());
    return;
  }
  const double cpu_start = process_cpu_seconds();
  for (auto _ : state) {
    if (auto e = renderer.render(frame)) {
      state.SkipWithError(e->c_str());
      return;
    }
  }
  const double steps = double(count) * burst::substeps_for(t);
  state.counters["particle_steps"] =
      benchmark::Counter(steps * double(state.iterations()), benchmark::Counter::kIsRate);
  // Per second of the whole process's CPU time, the software GPU's threads
  // included: on a shared machine the wall clock also counts other
  // people's work, this does not (times the two cores, it is what a quiet
  // machine would show).
  state.counters["steps_per_cpu_s"] = steps * double(state.iterations()) / (process_cpu_seconds() - cpu_start);
}
// Interleaved by count, so that each count's kernels run close
// together in time.
BENCHMARK(BurstFrame)
    ->ArgNames({"kernel", "count"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1 << 18, 1500000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
