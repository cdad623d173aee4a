// The heavy modelling ops on dense solids: booleans of two meshes of ten
// thousand triangles and more, a bevel and two levels of subdivision of a
// ten-thousand-triangle torus, and the face extrusion that shares their
// weld.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ops/bevel.h"
#include "ops/boolean.h"
#include "ops/eval.h"
#include "ops/extrude_normals.h"
#include "ops/placement.h"
#include "ops/primitives.h"
#include "ops/subsurf.h"

namespace morvane {
namespace {

// A torus: a circle of `chords` chords about (1.5, 0), radius 0.5,
// revolved in `radial` segments. With 16 chords and 52 segments it has
// 9984 triangles in 4992 flat quads.
ops::Mesh torus(uint32_t chords, uint32_t radial, uint32_t mat) {
  ops::Revolve r;
  for (uint32_t k = 0; k < chords; ++k) {
    const double a = 2 * 3.141592653589793 * k / chords;
    r.profile.push_back({static_cast<float>(1.5 + 0.5 * std::cos(a)), static_cast<float>(0.5 * std::sin(a)), mat});
  }
  r.radial = radial;
  return std::get<ops::Mesh>(ops::revolve(r));
}

// A sphere of revolution (convex: its tree is a chain as deep as it has
// faces): a half circle of 8 chords turned `radial` times.
ops::Mesh sphere(uint32_t radial, uint32_t mat) {
  ops::Revolve r;
  for (uint32_t i = 0; i <= 8; ++i) {
    const double a = -3.141592653589793 / 2 + 3.141592653589793 * i / 8;
    const bool pole = i == 0 || i == 8;
    r.profile.push_back({pole ? 0.0f : static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), mat});
  }
  r.radial = radial;
  return std::get<ops::Mesh>(ops::revolve(r));
}

const ops::Mesh& dense_torus() {
  static const ops::Mesh m = torus(16, 52, 1);
  return m;
}

// Two rocks side by side: 10240 triangles, nearly every one a face of its
// own (the torus's collinear profile samples merge its quads into 832
// faces).
const ops::Mesh& rock_pair() {
  static const ops::Mesh m = std::get<ops::Mesh>(ops::array_linear(ops::rock_op({5, 1.0f, 1}), 2, {3, 0, 0}));
  return m;
}

const ops::Mesh& solid(int64_t which) { return which == 0 ? dense_torus() : rock_pair(); }

void report(benchmark::State& state, const ops::Built& r, std::size_t input) {
  if (auto* err = std::get_if<std::string>(&r)) {
    state.SkipWithError(err->c_str());
    return;
  }
  state.counters["in_tris"] = static_cast<double>(input);
  state.counters["out_tris"] = static_cast<double>(std::get<ops::Mesh>(r).tris.size());
}

// Two tori of 10k triangles crossing each other at an angle.
void BM_BooleanTori(benchmark::State& state) {
  const char* op = state.range(0) == 0 ? "union" : state.range(0) == 1 ? "difference" : "intersect";
  const ops::Mesh& a = dense_torus();
  const ops::Mesh b = ops::transform(torus(16, 52, 2), {0.9f, 0.4f, 0.2f}, {60, 20, 0}, 1);
  ops::Built r;
  for (auto _ : state) r = ops::boolean(op, a, b);
  state.SetLabel(op);
  report(state, r, a.tris.size() + b.tris.size());
}
BENCHMARK(BM_BooleanTori)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Two noisy rocks of 5120 triangles: their surfaces cut each other into
// many pieces.
void BM_BooleanRocks(benchmark::State& state) {
  const ops::Mesh a = ops::rock_op({3, 0.8f, 1});
  const ops::Mesh b = ops::transform(ops::rock_op({4, 0.8f, 2}), {0.4f, 0.2f, 0.1f}, {10, 20, 30}, 1);
  ops::Built r;
  for (auto _ : state) r = ops::boolean("union", a, b);
  report(state, r, a.tris.size() + b.tris.size());
}
BENCHMARK(BM_BooleanRocks)->Unit(benchmark::kMillisecond);

// Convex spheres of `radial` x 174 triangles: trees that are chains as
// deep as the solid has faces (radial 640: about 111k triangles each).
void BM_BooleanDeepSpheres(benchmark::State& state) {
  const uint32_t radial = static_cast<uint32_t>(state.range(0));
  const ops::Mesh a = sphere(radial, 1);
  const ops::Mesh b = ops::transform(sphere(radial, 2), {0.6f, 0.3f, 0.2f}, {20, 30, 40}, 1);
  ops::Built r;
  for (auto _ : state) r = ops::boolean("difference", a, b);
  report(state, r, a.tris.size() + b.tris.size());
}
BENCHMARK(BM_BooleanDeepSpheres)->Arg(64)->Arg(640)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arg 0: the torus; 1: the rock pair.
void BM_Bevel(benchmark::State& state) {
  const ops::Mesh& m = solid(state.range(0));
  ops::Built r;
  for (auto _ : state) r = ops::bevel(m, 0.02f);
  report(state, r, m.tris.size());
}
BENCHMARK(BM_Bevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Args: the solid, the levels.
void BM_Subsurf(benchmark::State& state) {
  const ops::Mesh& m = solid(state.range(0));
  ops::Built r;
  for (auto _ : state) r = ops::subsurf(m, static_cast<uint32_t>(state.range(1)));
  report(state, r, m.tris.size());
}
BENCHMARK(BM_Subsurf)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Unit(benchmark::kMillisecond);

void BM_ExtrudeNormals(benchmark::State& state) {
  const ops::Mesh& m = solid(state.range(0));
  ops::Built r;
  for (auto _ : state) r = ops::extrude_normals(m, 0.02f, 0.2f, true);
  report(state, r, m.tris.size());
}
BENCHMARK(BM_ExtrudeNormals)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
