// The JSON reader on inputs the size of large op files (10 MB and 50 MB):
// parse time, throughput, and the memory the parsed tree takes as a
// multiple of the text.
//
// Memory is counted by replacing the global operator new/delete in this
// executable only: every allocation adds, and every release subtracts, the
// size of the heap chunk glibc hands out for it (malloc_usable_size plus
// the one-word chunk header), so the figures include rounding and per-block
// overhead, not only the requested bytes. The counters are
//   peak_x  highest live bytes during the parse, above what was live before,
//           over the input size (the tree plus the parser's scratch);
//   kept_x  bytes still held by the finished tree, over the input size.
// In the read-and-parse benchmarks peak_x covers reading the whole file and
// parsing it, so it counts the file text as well as the tree.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <variant>

#include "util/files.h"
#include "util/json.h"

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void note_allocated(void* p) {
  const auto bytes = static_cast<int64_t>(malloc_usable_size(p) + sizeof(void*));
  const int64_t live = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

void note_released(void* p) {
  g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p) + sizeof(void*)), std::memory_order_relaxed);
}

void* counted_alloc(std::size_t n, std::size_t align) {
  void* p = nullptr;
  if (align <= alignof(std::max_align_t)) {
    p = std::malloc(n == 0 ? 1 : n);
  } else {
    const std::size_t rounded = (n + align - 1) / align * align;
    p = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  }
  if (p) note_allocated(p);
  return p;
}

void* counted_new(std::size_t n, std::size_t align = alignof(std::max_align_t)) {
  void* p = counted_alloc(n, align);
  if (!p) throw std::bad_alloc();
  return p;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  note_released(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_new(n); }
void* operator new[](std::size_t n) { return counted_new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return counted_alloc(n, alignof(std::max_align_t));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return counted_alloc(n, alignof(std::max_align_t));
}
void* operator new(std::size_t n, std::align_val_t a) { return counted_new(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_new(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace morvane {
namespace {

using json::Value;

// A fixed pseudo-random sequence, so every run parses the same text.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
  float unit() { return static_cast<float>(next() & 0xFFFFFF) / static_cast<float>(0x1000000); }
  float coord() { return unit() * 4.0f - 2.0f; }
};

Value vec3(Lcg& r) {
  Value v = Value::array();
  for (int k = 0; k < 3; ++k) v.push(Value::f32(r.coord()));
  return v;
}

Value variant(const char* name, Value fields) {
  Value op = Value::object();
  op.add(name, std::move(fields));
  return op;
}

Value primitive(Lcg& r) {
  Value f = Value::object();
  switch (r.below(3)) {
    case 0:
      f.add("size", Value::f32(r.unit()));
      f.add("mat", Value::integer(uint64_t{r.below(8)}));
      return variant("Cube", std::move(f));
    case 1:
      f.add("radius", Value::f32(r.unit()));
      f.add("segments", Value::integer(uint64_t{8 + r.below(56)}));
      f.add("mat", Value::integer(uint64_t{r.below(8)}));
      return variant("Sphere", std::move(f));
    default: {
      static const char* const kWords[] = {"tide", "gem", "slab", "A-17", "carabiner", "no. 5"};
      f.add("text", Value::string(kWords[r.below(6)]));
      f.add("font", Value::string("ibm-plex-sans"));
      f.add("size", Value::f32(r.unit()));
      return variant("Text", std::move(f));
    }
  }
}

// One op as an op file holds it: a primitive, or a transform around a short
// list of primitives.
Value op(Lcg& r) {
  if (r.below(2) == 0) return primitive(r);
  Value f = Value::object();
  f.add(r.below(2) == 0 ? "by" : "axis", vec3(r));
  Value sub = Value::array();
  for (uint32_t k = 0, n = 1 + r.below(3); k < n; ++k) sub.push(primitive(r));
  f.add("sub", std::move(sub));
  return variant(r.below(2) == 0 ? "Translate" : "Rotate", std::move(f));
}

enum class Shape { ops_compact, ops_pretty, numbers };

// About `bytes` of JSON text: an array of ops written compactly or pretty
// (two-space indentation, as the program writes op files), or one flat array
// of vertex coordinates (shortest f32 text) and face indices.
std::string make_input(Shape shape, std::size_t bytes) {
  Lcg r;
  std::string text = "[";
  while (text.size() < bytes) {
    if (text.size() > 1) text += ',';
    switch (shape) {
      case Shape::ops_compact: text += json::write_compact(op(r)); break;
      case Shape::ops_pretty:
        text += "\n";
        text += json::write_pretty(op(r));
        break;
      case Shape::numbers:
        text += r.below(4) == 0 ? std::to_string(r.below(100000)) : json::number_text(Value::f32(r.coord()).number());
        break;
    }
  }
  text += shape == Shape::ops_pretty ? "\n]" : "]";
  return text;
}

void report(benchmark::State& state, std::size_t input, int64_t peak, int64_t kept) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input));
  state.counters["MB"] = static_cast<double>(input) / 1e6;
  state.counters["peak_x"] = static_cast<double>(peak) / static_cast<double>(input);
  if (kept >= 0) state.counters["kept_x"] = static_cast<double>(kept) / static_cast<double>(input);
}

void BM_JsonParse(benchmark::State& state, Shape shape) {
  const std::string text = make_input(shape, static_cast<std::size_t>(state.range(0)) << 20);
  int64_t peak = 0, kept = 0;
  for (auto _ : state) {
    const int64_t before = g_live.load();
    g_peak.store(before);
    auto parsed = json::parse(text);
    if (!std::holds_alternative<Value>(parsed)) {
      state.SkipWithError("the generated text did not parse");
      return;
    }
    peak = g_peak.load() - before;
    kept = g_live.load() - before;
    benchmark::DoNotOptimize(parsed);
  }
  report(state, text.size(), peak, kept);
}

// Reading the whole file as the op readers do, then parsing it: the peak
// holds the file text and the tree at once.
void BM_JsonReadAndParse(benchmark::State& state, Shape shape) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("json_bench_" + std::to_string(getpid()) + ".json");
  std::size_t size = 0;
  {
    const std::string text = make_input(shape, static_cast<std::size_t>(state.range(0)) << 20);
    size = text.size();
    if (auto err = files::write_atomically(path, text)) {
      state.SkipWithError(err->c_str());
      return;
    }
  }
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = g_live.load();
    g_peak.store(before);
    std::string text;
    if (auto err = files::read_whole(path, files::kLargeTextLimit, text)) {
      state.SkipWithError(err->c_str());
      break;
    }
    auto parsed = json::parse(text);
    peak = g_peak.load() - before;
    benchmark::DoNotOptimize(parsed);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  report(state, size, peak, -1);
}

BENCHMARK_CAPTURE(BM_JsonParse, ops_compact, Shape::ops_compact)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonParse, ops_pretty, Shape::ops_pretty)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonParse, numbers, Shape::numbers)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonReadAndParse, ops_pretty, Shape::ops_pretty)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JsonReadAndParse, numbers, Shape::numbers)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
