// The tyre pieces a document frame pays for: crease-aware smoothing of a
// tyre-sized op mesh (alone and with the studio pose and the hierarchy),
// smoothing of a wide fan, and drawing the sidewall decal.
#include <benchmark/benchmark.h>

#include "ops/eval.h"
#include "scene/gem_scene.h"
#include "tire/decal.h"
#include "tire/smooth.h"
#include "tire/tire.h"

namespace morvane {
namespace {

// The tyre's lathed carcass: the first op of the tyre's list, the whole
// 48-point profile through a full turn of 360 segments.
const ops::Mesh& tyre_lathe() {
  static const ops::Mesh mesh = [] {
    ops::OpList list = tire::tire_ops_anim(scene::GemScene{}, 1.0f, 1.0f, 0.3f);
    list.resize(1);
    return std::get<ops::Mesh>(ops::eval(list));
  }();
  return mesh;
}

void BM_AutoSmoothTyreLathe(benchmark::State& state) {
  const ops::Mesh& m = tyre_lathe();
  for (auto _ : state) benchmark::DoNotOptimize(tire::auto_smooth(m.positions, m.tris));
  state.counters["tris"] = static_cast<double>(m.tris.size());
}
BENCHMARK(BM_AutoSmoothTyreLathe)->Unit(benchmark::kMillisecond);

// Pose, smoothing and the tracer's hierarchy: what a frame's mesh costs
// once the op list is evaluated.
void BM_BuildRotatedTyreLathe(benchmark::State& state) {
  const ops::Mesh& m = tyre_lathe();
  for (auto _ : state) benchmark::DoNotOptimize(tire::build_rotated(m, 0.0f));
}
BENCHMARK(BM_BuildRotatedTyreLathe)->Unit(benchmark::kMillisecond);

// A cylinder whose caps are fans of a million faces round one centre.
void BM_AutoSmoothMillionSidedCylinder(benchmark::State& state) {
  static const ops::OpList list{ops::Op{ops::Cylinder{1000000, 1, 1.0f, 1.0f, 0}}};
  static const ops::Mesh m = std::get<ops::Mesh>(ops::eval(list));
  for (auto _ : state) benchmark::DoNotOptimize(tire::auto_smooth(m.positions, m.tris));
  state.counters["tris"] = static_cast<double>(m.tris.size());
}
BENCHMARK(BM_AutoSmoothMillionSidedCylinder)->Unit(benchmark::kMillisecond);

// The whole recipe tyre: both ops evaluated, posed, smoothed, its
// hierarchy built.
void BM_GenerateTyre(benchmark::State& state) {
  const scene::GemScene knobs;
  for (auto _ : state) benchmark::DoNotOptimize(tire::generate(knobs));
}
BENCHMARK(BM_GenerateTyre)->Unit(benchmark::kMillisecond);

void BM_AutoSmoothTyre(benchmark::State& state) {
  static const ops::Mesh m = std::get<ops::Mesh>(ops::eval(tire::tire_ops_anim(scene::GemScene{}, 1.0f, 1.0f, 0.3f)));
  for (auto _ : state) benchmark::DoNotOptimize(tire::auto_smooth(m.positions, m.tris));
  state.counters["tris"] = static_cast<double>(m.tris.size());
}
BENCHMARK(BM_AutoSmoothTyre)->Unit(benchmark::kMillisecond);

void BM_Decal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tire::decal());
}
BENCHMARK(BM_Decal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
