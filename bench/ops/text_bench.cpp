// Lettering and tyre ops: a short label, a 1,000-character paragraph and a
// single character (whose time would be dominated by parsing the font if
// faces were parsed per call rather than once per process), and a tyre's
// carcass and tread at recipe density.
#include <benchmark/benchmark.h>

#include <string>

#include "ops/text.h"
#include "ops/tyre_ops.h"

namespace morvane {
namespace {

std::string paragraph() {
  const std::string words =
      "Spectral light paths split in cut glass, and every wavelength takes its own way through the stone. ";
  std::string text;
  while (text.size() < 1000) text += words;
  text.resize(1000);
  return text;
}

void run_text(benchmark::State& state, const std::string& text, const char* font) {
  std::size_t triangles = 0;
  for (auto _ : state) {
    ops::Built m = ops::text_mesh(text, font, 0, 0.1f, 0.0f, 0.02f);
    triangles = std::get<ops::Mesh>(m).tris.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["chars"] = static_cast<double>(text.size());
}

void BM_TextHelloWorld(benchmark::State& state) { run_text(state, "Hello, world", "ibm-plex-sans"); }
BENCHMARK(BM_TextHelloWorld)->Unit(benchmark::kMillisecond);

void BM_TextParagraph(benchmark::State& state) { run_text(state, paragraph(), "ibm-plex-sans"); }
BENCHMARK(BM_TextParagraph)->Unit(benchmark::kMillisecond);

void BM_TextParagraphSerif(benchmark::State& state) { run_text(state, paragraph(), "cormorant"); }
BENCHMARK(BM_TextParagraphSerif)->Unit(benchmark::kMillisecond);

void BM_TextOneCharacter(benchmark::State& state) { run_text(state, "I", "cormorant"); }
BENCHMARK(BM_TextOneCharacter)->Unit(benchmark::kMicrosecond);

void BM_Wheel(benchmark::State& state) {
  const ops::Wheel op{256, 1.0f, 0.62f, 0.42f, 0.06f, 0};
  for (auto _ : state) benchmark::DoNotOptimize(ops::wheel(op));
  state.counters["triangles"] = 256.0 * 18;
}
BENCHMARK(BM_Wheel)->Unit(benchmark::kMillisecond);

void BM_Tread(benchmark::State& state) {
  const ops::Tread op{96, {0.2f, 0.4f, 0.6f, 0.8f}, 0.6f, 0.08f, 0.2f, 0.1f, 0.7f, 1.0f, 0.02f, 1.06f, 0.02f, 0.21f, 0};
  std::size_t triangles = 0;
  for (auto _ : state) {
    ops::Built m = ops::tread(op);
    triangles = std::get<ops::Mesh>(m).tris.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_Tread)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
