#include "cli/still_render.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "gpu/device.h"
#include "gpu/gem_tracer.h"
#include "offscreen/frame_tracer.h"
#include "output/png.h"
#include "recipes/registry.h"
#include "scene/recipe.h"
#include "shaders/sources.h"
#include "util/log.h"

namespace morvane::cli {
namespace {

auto logger() { return log::get("morvane::offscreen"); }

std::optional<gpu::Decal> as_decal(const std::optional<image::Image>& img) {
  if (!img) return std::nullopt;
  return gpu::Decal{img->width, img->height, img->bytes};
}

}  // namespace

std::optional<JobEnd> refuse_output(const std::string& out) {
  if (auto err = png::prepare_output(out)) return fatal("failed to write PNG: " + *err);
  return std::nullopt;
}

JobEnd render_mesh_to_png(const scene::GemScene& scene, const gem::GemMesh& mesh,
                          const std::optional<image::Image>& decal, const std::string& out, denoise::Hook& hook) {
  // A path that cannot take the picture fails now, not after the trace.
  if (auto refused = refuse_output(out)) return *refused;
  if (decal && decal->channels != 4) return fatal("decal: expected an RGBA image");

  auto device = gpu::headless_device("gem");
  if (auto* err = std::get_if<std::string>(&device)) return fatal(*err);
  const gpu::Gpu& gpu = std::get<gpu::Gpu>(device);
  const uint32_t width = scene.render.width, height = scene.render.height, total = scene.render.samples;

  auto made = gpu::GemTracer::create(gpu, width, height, mesh, as_decal(decal),
                                     shaders::gem_source());
  if (auto* err = std::get_if<std::string>(&made)) return fatal(*err);
  gpu::GemTracer& tracer = std::get<gpu::GemTracer>(made);

  logger()->info("tracing {} samples at {}x{} ...", total, width, height);
  for (uint32_t done = 0; done < total;) {
    const uint32_t chunk = std::min(total - done, kStillChunk);
    if (auto err = tracer.converge(scene, chunk, gpu::offline_batch())) return fatal(*err);
    // Waiting here keeps the progress lines honest and never queues the
    // whole render at once.
    if (auto err = gpu.wait_idle()) return fatal(*err);
    done += chunk;
    logger()->info("  sample {}/{}", done, total);
  }

  auto accum = tracer.readback_accum();
  if (auto* err = std::get_if<std::string>(&accum)) return fatal(*err);
  std::vector<float>& sums = std::get<std::vector<float>>(accum);
  const image::Image picture = offscreen::develop(sums, width, height, scene, hook);
  if (auto err = png::write(out, picture)) return fatal("failed to write PNG: " + *err);
  logger()->info("wrote {}", out);
  return done();
}

JobEnd render_recipe_still(const scene::LoadedScene& file, const std::string& out, denoise::Hook& hook) {
  // A subject this build does not carry yet is reported like a command that
  // is not built yet.
  if (!recipes::available(file.recipe))
    return usage(fmt::format("recipe {}: not available in this build yet", scene::recipe_name(file.recipe)));
  if (auto refused = refuse_output(out)) return *refused;
  auto mesh = recipes::mesh(file.recipe, file.scene, file.cube_mat, file.chip_t);
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal(*err);
  auto decal = recipes::decal(file.recipe);
  if (auto* err = std::get_if<std::string>(&decal)) return fatal(*err);
  return render_mesh_to_png(file.scene, std::get<gem::GemMesh>(mesh), std::get<std::optional<image::Image>>(decal),
                            out, hook);
}

}  // namespace morvane::cli
