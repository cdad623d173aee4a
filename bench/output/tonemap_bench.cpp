// Tonemapping a full-HD accumulator with the emerald grade and with every
// knob on, and encoding the PNG of the result.
#include <benchmark/benchmark.h>

#include <cmath>
#include <variant>
#include <vector>

#include "output/png.h"
#include "output/tonemap.h"
#include "scene/recipe.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// A converged-looking frame: a smooth gradient with a few hot highlights
// and per-pixel noise, 256 samples summed.
std::vector<float> accumulator() {
  // Four floats per pixel, 1920 x 1080 x 4 = 8,294,400 in all; the std::size_t operand makes the
  // product wide before it is multiplied.
  std::vector<float> a(std::size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
      const float base = 0.05f + 0.5f * std::sin(0.003f * x) * std::cos(0.004f * y);
      // The index hash mod 101 gives 0 to 100, so the noise is 0 to 0.2: at (1, 0), 7919 % 101 =
      // 41 and the noise is 0.082. Both products fit in 32 bits at this size.
      const float noise = static_cast<float>((x * 7919u + y * 104729u) % 101u) / 500.0f;
      // Each 40 x 40 block whose block coordinates sum to a multiple of 17 gets +6 in every
      // channel; block (0, 0) is one of them.
      const float hot = ((x / 40 + y / 40) % 17 == 0) ? 6.0f : 0.0f;
      a[i + 0] = (base + noise + hot) * 256.0f;
      a[i + 1] = (0.9f * base + noise + hot) * 256.0f;
      a[i + 2] = (0.7f * base + noise + hot) * 256.0f;
      // Channel 3 holds the sample count, 256, matching the factor on the colours, so each pixel's
      // mean colour is base + noise + hot.
      a[i + 3] = 256.0f;
    }
  }
  return a;
}

morvane::scene::GemScene emerald() { return morvane::scene::recipe_scene(morvane::scene::Recipe::emerald); }

// Starts from the emerald grade, then turns on bloom and every grade field.
morvane::scene::GemScene every_knob() {
  morvane::scene::GemScene s = emerald();
  s.render.bloom = 0.4f;
  s.grade_glow = 0.3f;
  s.grade_glare = 0.2f;
  s.grade_ca = 1.5f;
  s.grade_warm = 0.5f;
  s.grade_denoise = 0.6f;
  s.grade_sharpen = 0.5f;
  return s;
}

void run_tonemap(benchmark::State& state, const morvane::scene::GemScene& scene) {
  // Built once per benchmark so that only tonemap_gem is timed.
  const std::vector<float> a = accumulator();
  for (auto _ : state) benchmark::DoNotOptimize(morvane::offscreen::tonemap_gem(a, kWidth, kHeight, scene));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_TonemapEmeraldGrade(benchmark::State& state) { run_tonemap(state, emerald()); }
BENCHMARK(BM_TonemapEmeraldGrade)->Unit(benchmark::kMillisecond);

void BM_TonemapEveryKnob(benchmark::State& state) { run_tonemap(state, every_knob()); }
BENCHMARK(BM_TonemapEveryKnob)->Unit(benchmark::kMillisecond);

void BM_PngEncodeRgb(benchmark::State& state) {
  // Tonemapped once, outside the loop, so only the encoder is timed.
  const morvane::image::Image img = morvane::offscreen::tonemap_gem(accumulator(), kWidth, kHeight, emerald());
  std::size_t size = 0;
  for (auto _ : state) {
    auto encoded = morvane::png::encode(img);
    size = std::get<std::vector<uint8_t>>(encoded).size();
    benchmark::DoNotOptimize(encoded);
  }
  state.counters["png_bytes"] = static_cast<double>(size);
  // Counts the input image's bytes, not the PNG's.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(img.bytes.size()));
}
BENCHMARK(BM_PngEncodeRgb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
