// The guided denoiser on the real device (lavapipe without a GPU):
//
// - DenoiseQuality/<subject>: the gem (glass), the carabiner (metal and its
//   engraved label), the tyre (rubber and sidewall lettering) and the
//   avatar in the hero studio (diffuse), at 320 x 256. Against a converged
//   reference of 4096 samples per pixel (traced once and kept in
//   MORVANE_BENCH_CACHE, default "bench-cache/"), the counters give the mean
//   squared error of the raw 16- and 256-sample pictures and of the guided
//   16-sample one, on the displayed picture (tonemapped, 0 to 1) and on the
//   linear radiance (each channel capped at 4, where the tone curve is
//   flat). "smooth_raw16", "smooth_raw256" and "smooth_guided16" are the
//   displayed error over the pixels away from edges and fine detail (the
//   reference varies by at most 8 levels around them), where an error is
//   noise, not coverage. "flat_guided16" is the guided picture's linear
//   mean over the reference's flat pixels divided by the reference's
//   ("flat_raw16" the same for the raw picture): a darkening or a
//   brightening shows as a ratio away from 1. The pictures are written to
//   that folder as PNGs, for crops.
// - DenoiseQualityFinal/<subject>: the same for the carabiner and the tyre
//   at the recipes' final size, 1200 x 950, against 1024 samples.
// - DenoiseQualityEveryRecipe/<n>: the same for every recipe (n: its place
//   in the list of recipes) at 160 x 128, against 1024 samples.
// - DenoiseCost: the guided denoise of a 1200 x 950 frame, against tracing
//   the same frame (the gem) with 64 samples: "trace_64spp_s" is the
//   measured time of 4 samples times 16 (tracing is linear in samples), and
//   "ratio" the denoise's share of it.
// - DenoiseFlicker: eight frames of a static camera with the film's noise
//   salt moving, 16 samples each (the gem at 160 x 128): the mean absolute
//   difference of the displayed pixels between neighbouring frames, raw and
//   denoised.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "avatar/avatar.h"
#include "avatar/avatar_export.h"
#include "gpu/gem_tracer.h"
#include "gpu/guided_filter.h"
#include "hero/hero.h"
#include "offscreen/frames.h"
#include "output/png.h"
#include "output/tonemap.h"
#include "recipes/registry.h"
#include "scene/recipe.h"
#include "scene/studios.h"
#include "shaders/sources.h"
#include "support/gpu_bench.h"
#include "util/files.h"

namespace {

using morvane::bench::device;
using morvane::gpu::GemTracer;
namespace gpu = morvane::gpu;
namespace scene = morvane::scene;
namespace image = morvane::image;

// The size and reference of a quality figure.
struct Setting {
  uint32_t width, height, reference_spp;
};
constexpr Setting kSmall{320, 256, 4096};
// The recipes' own final size; the reference of 1024 samples adds its own
// noise to both errors compared alike, so the comparison stands.
constexpr Setting kFinal{1200, 950, 1024};
// Every recipe, small enough to trace all twelve references in minutes.
constexpr Setting kEvery{160, 128, 1024};

struct Subject {
  std::string name;
  scene::GemScene scene;
  morvane::gem::GemMesh mesh;
  std::optional<image::Image> decal;
};

std::filesystem::path cache_dir() {
  const char* v = std::getenv("MORVANE_BENCH_CACHE");
  return v && *v ? std::filesystem::path(v) : std::filesystem::path("bench-cache");
}

std::variant<Subject, std::string> recipe_subject(scene::Recipe r) {
  scene::GemScene s = scene::recipe_scene(r);
  auto mesh = morvane::recipes::mesh(r, s, 8, 0.0f);
  if (auto* e = std::get_if<std::string>(&mesh)) return *e;
  auto decal = morvane::recipes::decal(r);
  if (auto* e = std::get_if<std::string>(&decal)) return *e;
  return Subject{std::string(scene::recipe_name(r)), s, std::get<morvane::gem::GemMesh>(std::move(mesh)),
                 std::get<std::optional<image::Image>>(std::move(decal))};
}

// The avatar as `--hero avatar.glb` shows it by default.
std::variant<Subject, std::string> hero_avatar() {
  const std::filesystem::path glb = cache_dir() / "avatar.glb";
  std::error_code ec;
  std::filesystem::create_directories(cache_dir(), ec);
  auto written = morvane::avatar_export::write(glb, morvane::avatar::scene());
  if (auto* e = std::get_if<std::string>(&written)) return *e;
  auto fitted = morvane::hero::load_fitted(glb.string());
  if (auto* e = std::get_if<std::string>(&fitted)) return *e;
  auto& model = std::get<morvane::import::Imported>(fitted);
  scene::GemScene s = scene::hero_scene(232.0f, 14.0f, 6.4f);
  if (model.faces_minus_z) scene::turn_hero_lights_to_minus_z(s);
  auto mesh = std::move(model).into_gem_mesh();
  if (auto* e = std::get_if<std::string>(&mesh)) return *e;
  return Subject{"hero-avatar", s, std::get<morvane::gem::GemMesh>(std::move(mesh)), std::nullopt};
}

const Subject* subject(int which) {
  static std::map<int, Subject*> made;
  if (auto it = made.find(which); it != made.end()) return it->second;
  std::variant<Subject, std::string> s = which == 3 ? hero_avatar()
                                                    : recipe_subject(which == 0   ? scene::Recipe::gem
                                                                     : which == 1 ? scene::Recipe::carabiner
                                                                                  : scene::Recipe::tire);
  Subject* out = std::holds_alternative<Subject>(s) ? new Subject(std::get<Subject>(std::move(s))) : nullptr;
  made[which] = out;
  return out;
}

// Recipe `i` of every recipe, by its name.
const Subject* every_recipe_subject(size_t i) {
  static std::map<size_t, Subject*> made;
  if (auto it = made.find(i); it != made.end()) return it->second;
  std::variant<Subject, std::string> s = recipe_subject(scene::kRecipes[i]);
  Subject* out = std::holds_alternative<Subject>(s) ? new Subject(std::get<Subject>(std::move(s))) : nullptr;
  made[i] = out;
  return out;
}

struct Traced {
  std::vector<float> sums, guides;
};

std::variant<Traced, std::string> trace(GemTracer& tracer, const scene::GemScene& s, uint32_t spp, uint32_t salt,
                                        bool guides) {
  if (auto e = tracer.keep_guides(guides)) return *e;
  tracer.frame = 0;
  tracer.salt = salt;
  if (auto e = tracer.converge(s, spp, 16)) return *e;
  auto sums = tracer.readback_accum();
  if (auto* e = std::get_if<std::string>(&sums)) return *e;
  Traced t{std::get<std::vector<float>>(std::move(sums)), {}};
  if (guides) {
    auto g = tracer.readback_guides();
    if (auto* e = std::get_if<std::string>(&g)) return *e;
    t.guides = std::get<std::vector<float>>(std::move(g));
  }
  return t;
}

// A trace kept in the cache folder as raw floats (sums, then guides when
// kept), made once per subject, size, samples and salt: the reference
// takes minutes, and the other traces of the quality figures are the same
// bits every run.
std::variant<Traced, std::string> cached(GemTracer& tracer, const Subject& s, uint32_t spp, uint32_t salt,
                                         bool guides) {
  const size_t pixels = size_t{tracer.width()} * tracer.height();
  const size_t floats = pixels * (4 + (guides ? gpu::kGuideFloats : 0));
  const std::filesystem::path file =
      cache_dir() / (s.name + "-" + std::to_string(tracer.width()) + "x" + std::to_string(tracer.height()) + "-" +
                     std::to_string(spp) + "spp-" + std::to_string(salt) + (guides ? "-guides" : "") + ".f32");
  std::string text;
  if (!morvane::files::read_whole(file, floats * sizeof(float), text) && text.size() == floats * sizeof(float)) {
    Traced t{std::vector<float>(pixels * 4), {}};
    std::memcpy(t.sums.data(), text.data(), pixels * 4 * sizeof(float));
    if (guides) {
      t.guides.resize(pixels * gpu::kGuideFloats);
      std::memcpy(t.guides.data(), text.data() + pixels * 4 * sizeof(float), t.guides.size() * sizeof(float));
    }
    return t;
  }
  auto traced = trace(tracer, s.scene, spp, salt, guides);
  if (auto* e = std::get_if<std::string>(&traced)) return *e;
  const Traced& t = std::get<Traced>(traced);
  std::string bytes(reinterpret_cast<const char*>(t.sums.data()), t.sums.size() * sizeof(float));
  bytes.append(reinterpret_cast<const char*>(t.guides.data()), t.guides.size() * sizeof(float));
  if (auto e = morvane::files::write_atomically(file, bytes)) return *e;
  return traced;
}

image::Image shown(const std::vector<float>& sums, const scene::GemScene& s, uint32_t w, uint32_t h) {
  return morvane::offscreen::tonemap_gem(sums, w, h, s);
}

double display_mse(const image::Image& a, const image::Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    const double d = (double(a.bytes[i]) - double(b.bytes[i])) / 255.0;
    sum += d * d;
  }
  return sum / double(a.bytes.size());
}

// Whether the reference's picture varies by at most `levels` over the 3 x 3
// neighbourhood of (x, y), in every channel: away from edges and fine
// detail, where a picture's error is its noise.
bool smooth_at(const image::Image& ref, uint32_t x, uint32_t y, int levels) {
  if (x == 0 || y == 0 || x + 1 >= ref.width || y + 1 >= ref.height) return false;
  for (int c = 0; c < 3; ++c) {
    const int centre = ref.bytes[(size_t{y} * ref.width + x) * 3 + c];
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (std::abs(ref.bytes[((size_t{y} + dy) * ref.width + x + dx) * 3 + c] - centre) > levels) return false;
  }
  return true;
}

// The displayed pictures' mean squared error over the reference's smooth
// pixels.
double smooth_mse(const image::Image& a, const image::Image& ref) {
  double sum = 0;
  size_t n = 0;
  for (uint32_t y = 0; y < ref.height; ++y)
    for (uint32_t x = 0; x < ref.width; ++x) {
      if (!smooth_at(ref, x, y, 8)) continue;
      for (int c = 0; c < 3; ++c, ++n) {
        const double d = (double(a.bytes[(size_t{y} * ref.width + x) * 3 + c]) -
                          double(ref.bytes[(size_t{y} * ref.width + x) * 3 + c])) / 255.0;
        sum += d * d;
      }
    }
  return n ? sum / double(n) : 0.0;
}

double linear_mse(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t p = 0; p + 3 < a.size(); p += 4)
    for (int c = 0; c < 3; ++c) {
      const double x = std::min(a[p + c] / std::max(a[p + 3], 1.0f), 4.0f);
      const double y = std::min(b[p + c] / std::max(b[p + 3], 1.0f), 4.0f);
      sum += (x - y) * (x - y);
      ++n;
    }
  return sum / double(n);
}

// The mean linear colour of `sums` over the pixels whose 3 x 3
// neighbourhood in the reference's picture varies by less than 2 levels,
// over the reference's mean there (the three channels together).
double flat_mean_ratio(const image::Image& ref_img, const std::vector<float>& ref, const std::vector<float>& sums) {
  const uint32_t w = ref_img.width;
  double a = 0, b = 0;
  for (uint32_t y = 1; y + 1 < ref_img.height; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) {
      if (!smooth_at(ref_img, x, y, 2)) continue;
      const size_t p = (size_t{y} * w + x) * 4;
      for (int c = 0; c < 3; ++c) {
        a += sums[p + c] / std::max(sums[p + 3], 1.0f);
        b += ref[p + c] / std::max(ref[p + 3], 1.0f);
      }
    }
  return b > 0 ? a / b : 0.0;
}

// A subject's tracer at one size, and the filter; nothing when either
// cannot be made (the benchmark is then skipped with the reason).
struct Rig {
  GemTracer tracer;
  gpu::GuidedFilter filter;
};

std::optional<Rig> rig_for(benchmark::State& state, const Subject* s, uint32_t w, uint32_t h) {
  const gpu::Gpu* gpu = device();
  if (!gpu || !s) {
    state.SkipWithError("no GPU adapter or no subject");
    return std::nullopt;
  }
  std::optional<gpu::Decal> decal;
  if (s->decal) decal = gpu::Decal{s->decal->width, s->decal->height, s->decal->bytes};
  auto made = GemTracer::create(*gpu, w, h, s->mesh, decal, morvane::shaders::gem_source());
  if (!morvane::bench::ok(state, made)) return std::nullopt;
  auto filter = gpu::GuidedFilter::create(*gpu);
  if (!morvane::bench::ok(state, filter)) return std::nullopt;
  return Rig{std::get<GemTracer>(std::move(made)), std::get<gpu::GuidedFilter>(std::move(filter))};
}

void quality(benchmark::State& state, const Setting& setting, const Subject* s) {
  const uint32_t kW = setting.width, kH = setting.height;
  std::optional<Rig> rig = rig_for(state, s, kW, kH);
  if (!rig) return;
  state.SetLabel(s->name);
  GemTracer& tracer = rig->tracer;
  auto ref = cached(tracer, *s, setting.reference_spp, 0x5EF5EF, false);
  auto raw256 = cached(tracer, *s, 256, 1, false);
  auto raw16 = cached(tracer, *s, 16, 2, true);
  for (auto* t : {&ref, &raw256, &raw16})
    if (auto* e = std::get_if<std::string>(t)) return state.SkipWithError(e->c_str());
  const std::vector<float>& ref_sums = std::get<Traced>(ref).sums;
  const image::Image ref_img = shown(ref_sums, s->scene, kW, kH);

  for (auto _ : state) {
    const Traced& r16 = std::get<Traced>(raw16);
    std::vector<float> guided = r16.sums;
    if (auto e = rig->filter.apply(guided, r16.guides, kW, kH))
      return state.SkipWithError(e->c_str());
    const std::vector<float>& r256 = std::get<Traced>(raw256).sums;
    const image::Image i256 = shown(r256, s->scene, kW, kH);
    const image::Image i16 = shown(r16.sums, s->scene, kW, kH);
    const image::Image ig = shown(guided, s->scene, kW, kH);
    state.counters["mse_raw16"] = display_mse(i16, ref_img);
    state.counters["mse_raw256"] = display_mse(i256, ref_img);
    state.counters["mse_guided16"] = display_mse(ig, ref_img);
    state.counters["lin_raw256"] = linear_mse(r256, ref_sums);
    state.counters["smooth_raw16"] = smooth_mse(i16, ref_img);
    state.counters["smooth_raw256"] = smooth_mse(i256, ref_img);
    state.counters["smooth_guided16"] = smooth_mse(ig, ref_img);
    state.counters["lin_guided16"] = linear_mse(guided, ref_sums);
    state.counters["flat_guided16"] = flat_mean_ratio(ref_img, ref_sums, guided);
    state.counters["flat_raw16"] = flat_mean_ratio(ref_img, ref_sums, r16.sums);
    const std::string ref_tag = "ref" + std::to_string(setting.reference_spp);
    for (const auto& [tag, img] : {std::pair{ref_tag.c_str(), &ref_img}, std::pair{"raw16", &i16},
                                   std::pair{"raw256", &i256}, std::pair{"guided16", &ig}})
      if (auto e = morvane::png::write(
              cache_dir() / (s->name + "-" + std::to_string(kW) + "x" + std::to_string(kH) + "-" + tag + ".png"), *img))
        return state.SkipWithError(e->c_str());
  }
}
void DenoiseQuality(benchmark::State& state) { quality(state, kSmall, subject(int(state.range(0)))); }
BENCHMARK(DenoiseQuality)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The carabiner and the tyre at their final size.
void DenoiseQualityFinal(benchmark::State& state) { quality(state, kFinal, subject(int(state.range(0)))); }
BENCHMARK(DenoiseQualityFinal)->DenseRange(1, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Every recipe at 160 x 128, by its place in the list of recipes.
void DenoiseQualityEveryRecipe(benchmark::State& state) {
  quality(state, kEvery, every_recipe_subject(size_t(state.range(0))));
}
BENCHMARK(DenoiseQualityEveryRecipe)
    ->DenseRange(0, int(scene::kRecipes.size()) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void DenoiseCost(benchmark::State& state) {
  const Subject* s = subject(0);
  constexpr uint32_t w = 1200, h = 950;
  std::optional<Rig> rig = rig_for(state, s, w, h);
  if (!rig) return;
  GemTracer& tracer = rig->tracer;
  const auto start = std::chrono::steady_clock::now();
  auto traced = trace(tracer, s->scene, 4, 0, true);
  const double trace4 = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (auto* e = std::get_if<std::string>(&traced)) return state.SkipWithError(e->c_str());
  const Traced& t = std::get<Traced>(traced);
  double filter_s = 0;
  for (auto _ : state) {
    std::vector<float> sums = t.sums;
    const auto f0 = std::chrono::steady_clock::now();
    if (auto e = rig->filter.apply(sums, t.guides, w, h))
      return state.SkipWithError(e->c_str());
    filter_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
  }
  filter_s /= double(state.iterations());
  state.counters["denoise_s"] = filter_s;
  state.counters["trace_64spp_s"] = trace4 * 16.0;
  state.counters["ratio"] = filter_s / (trace4 * 16.0);
}
BENCHMARK(DenoiseCost)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

double mean_abs_step(const std::vector<image::Image>& frames) {
  double sum = 0;
  size_t n = 0;
  for (size_t f = 1; f < frames.size(); ++f)
    for (size_t i = 0; i < frames[f].bytes.size(); ++i, ++n)
      sum += std::abs(double(frames[f].bytes[i]) - double(frames[f - 1].bytes[i]));
  return sum / double(n);
}

void DenoiseFlicker(benchmark::State& state) {
  const Subject* s = subject(0);
  constexpr uint32_t w = 160, h = 128;
  std::optional<Rig> rig = rig_for(state, s, w, h);
  if (!rig) return;
  GemTracer& tracer = rig->tracer;
  for (auto _ : state) {
    std::vector<image::Image> raw, denoised;
    for (uint32_t i = 0; i < 8; ++i) {
      auto traced = trace(tracer, s->scene, 16, morvane::offscreen::frame_salt(i), true);
      if (auto* e = std::get_if<std::string>(&traced)) return state.SkipWithError(e->c_str());
      Traced& t = std::get<Traced>(traced);
      raw.push_back(shown(t.sums, s->scene, w, h));
      if (auto e = rig->filter.apply(t.sums, t.guides, w, h))
        return state.SkipWithError(e->c_str());
      denoised.push_back(shown(t.sums, s->scene, w, h));
    }
    state.counters["step_raw"] = mean_abs_step(raw);
    state.counters["step_denoised"] = mean_abs_step(denoised);
  }
}
BENCHMARK(DenoiseFlicker)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
