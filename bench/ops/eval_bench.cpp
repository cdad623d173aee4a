// ops::eval and the GLB mesh writer on a large Revolve/Rock graph: a lathed
// ring with a long profile beside a field of rocks, about half a million
// triangles in all.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "gltf/mesh_export.h"
#include "ops/eval.h"
#include "ops/op_json.h"

namespace morvane {
namespace {

// A closed, wavy profile of about 11 units of length (roughly 290 points
// after resampling), revolved in `radial` segments, and `rocks` rocks.
ops::OpList graph(uint32_t radial, uint32_t rocks) {
  std::vector<ops::ProfPt> profile;
  constexpr int kPoints = 64;
  for (int k = 0; k < kPoints; ++k) {
    const float t = 6.2831855f * static_cast<float>(k) / kPoints;
    const float r = 0.5f + 0.08f * std::sin(7.0f * t);
    profile.push_back({2.0f + r * std::cos(t), 1.2f * r * std::sin(t), static_cast<uint32_t>(k % 3)});
  }
  ops::OpList ops = {ops::Op{ops::Revolve{profile, radial, 1.0f}}};
  for (uint32_t k = 0; k < rocks; ++k) ops.push_back(ops::Op{ops::Rock{k, 0.2f + 0.01f * static_cast<float>(k % 7), 4}});
  return ops;
}

const ops::OpList& large_graph() {
  static const ops::OpList ops = graph(512, 64);
  return ops;
}

const ops::Mesh& large_mesh() {
  static const ops::Mesh mesh = std::get<ops::Mesh>(ops::eval(large_graph()));
  return mesh;
}

void BM_EvalRevolve(benchmark::State& state) {
  const ops::OpList ops = graph(static_cast<uint32_t>(state.range(0)), 0);
  std::size_t triangles = 0;
  for (auto _ : state) {
    ops::Evaluated r = ops::eval(ops);
    triangles = std::get<ops::Mesh>(r).tris.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * triangles));
}
BENCHMARK(BM_EvalRevolve)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_EvalRocks(benchmark::State& state) {
  const ops::OpList ops = graph(0, static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ops::eval(ops));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 5120);
}
BENCHMARK(BM_EvalRocks)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_EvalLargeGraph(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ops::eval(large_graph()));
  state.counters["triangles"] = static_cast<double>(large_mesh().tris.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * large_mesh().tris.size()));
}
BENCHMARK(BM_EvalLargeGraph)->Unit(benchmark::kMillisecond);

void BM_FlattenAndNormalise(benchmark::State& state) {
  for (auto _ : state) {
    mesh_export::Flat flat = mesh_export::flatten(large_mesh());
    mesh_export::normalise(flat, true, 2.0f);
    benchmark::DoNotOptimize(flat);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * large_mesh().tris.size()));
}
BENCHMARK(BM_FlattenAndNormalise)->Unit(benchmark::kMillisecond);

// The GLB bytes (document, padding, buffer) into memory.
void BM_WriteGlbToMemory(benchmark::State& state) {
  mesh_export::Flat flat = mesh_export::flatten(large_mesh());
  mesh_export::normalise(flat, true, 0.0f);
  for (auto _ : state) {
    std::ostringstream out;
    auto r = mesh_export::write_glb(out, flat, "bench");
    benchmark::DoNotOptimize(r);
    state.counters["bytes"] = static_cast<double>(out.tellp());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * large_mesh().tris.size()));
}
BENCHMARK(BM_WriteGlbToMemory)->Unit(benchmark::kMillisecond);

// The whole export as --export-glb runs it: evaluate, flatten, normalise,
// write the file.
void BM_ExportFile(benchmark::State& state) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("morvane-bench-" + std::to_string(::getpid()) + ".glb");
  for (auto _ : state) {
    auto r = mesh_export::write(large_graph(), out, "bench", true, 0.0f);
    if (std::holds_alternative<std::string>(r)) state.SkipWithError(std::get<std::string>(r).c_str());
  }
  std::filesystem::remove(out);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * large_mesh().tris.size()));
}
BENCHMARK(BM_ExportFile)->Unit(benchmark::kMillisecond);

// Reading an op file of a few thousand ops.
void BM_ParseOpFile(benchmark::State& state) {
  const std::string text = ops::write_list(graph(64, 4000));
  for (auto _ : state) benchmark::DoNotOptimize(ops::parse_list(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOpFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
