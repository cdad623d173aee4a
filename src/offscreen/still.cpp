#include "offscreen/still.h"

#include <algorithm>
#include <variant>

#include "gpu/device.h"
#include "gpu/gem_tracer.h"
#include "offscreen/frame_tracer.h"
#include "output/png.h"
#include "shaders/sources.h"
#include "util/log.h"

namespace morvane::offscreen {
namespace {

auto logger() { return log::get("morvane::offscreen"); }

std::optional<gpu::Decal> as_decal(const std::optional<image::Image>& img) {
  if (!img) return std::nullopt;
  return gpu::Decal{img->width, img->height, img->bytes};
}

// The guide sums the guided denoiser reads, kept by the tracer from its
// first dispatch on when that denoiser is asked for. A tracer that cannot
// keep them says so and renders without.
void keep_guides_if_asked(gpu::GemTracer& tracer) {
  if (!guides_needed(true)) return;
  if (auto err = tracer.keep_guides(true))
    log::get("morvane::denoise")->warn("{}; rendering without the guided denoise", *err);
}

}  // namespace

std::optional<std::string> refuse_output(const std::string& out) {
  if (auto err = png::prepare_output(out)) return "failed to write PNG: " + *err;
  return std::nullopt;
}

std::optional<std::string> render_still(const scene::GemScene& scene, const gem::GemMesh& mesh,
                                        const std::optional<image::Image>& decal, const std::string& out,
                                        denoise::Hook& hook) {
  // A path that cannot take the picture fails now, not after the trace.
  if (auto refused = refuse_output(out)) return refused;
  if (decal && decal->channels != 4) return std::string("decal: expected an RGBA image");

  auto device = gpu::headless_device("gem");
  if (auto* err = std::get_if<std::string>(&device)) return *err;
  const gpu::Gpu& gpu = std::get<gpu::Gpu>(device);
  const uint32_t width = scene.render.width, height = scene.render.height, total = scene.render.samples;

  auto made = gpu::GemTracer::create(gpu, width, height, mesh, as_decal(decal), shaders::gem_source());
  if (auto* err = std::get_if<std::string>(&made)) return *err;
  gpu::GemTracer& tracer = std::get<gpu::GemTracer>(made);
  keep_guides_if_asked(tracer);

  logger()->info("tracing {} samples at {}x{} ...", total, width, height);
  for (uint32_t done = 0; done < total;) {
    const uint32_t chunk = std::min(total - done, kStillChunk);
    if (auto err = tracer.converge(scene, chunk, gpu::offline_batch())) return err;
    // Waiting here keeps the progress lines honest and never queues the
    // whole render at once.
    if (auto err = gpu.wait_idle()) return err;
    done += chunk;
    logger()->info("  sample {}/{}", done, total);
  }

  auto accum = tracer.readback_accum();
  if (auto* err = std::get_if<std::string>(&accum)) return *err;
  std::vector<float> guides;
  if (tracer.keeps_guides()) {
    auto read = tracer.readback_guides();
    if (auto* err = std::get_if<std::string>(&read)) return *err;
    guides = std::get<std::vector<float>>(std::move(read));
  }
  std::vector<float>& sums = std::get<std::vector<float>>(accum);
  const image::Image picture = develop(sums, guides, gpu, width, height, scene, hook);
  if (auto err = png::write(out, picture)) return "failed to write PNG: " + *err;
  logger()->info("wrote {}", out);
  return std::nullopt;
}

}  // namespace morvane::offscreen
