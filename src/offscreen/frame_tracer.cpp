/*
 * Keeps one GPU tracer alive across a job's frames and turns its read-back sums into pictures. The
 * first trace with a mesh builds the tracer with the decal; later meshes only replace the mesh,
 * and an empty mesh is swapped for a lazily built triangle that no ray can hit. Before each trace
 * the guide setting is brought in line, accumulation restarts and the salt is set; then the sums,
 * and the guides when kept, are read back. develop runs the chosen denoiser and then the
 * tonemapper over those sums.
 */
#include "offscreen/frame_tracer.h"

#include <utility>
#include <variant>

#include "output/tonemap.h"
#include "shaders/sources.h"
#include "util/log.h"

namespace morvane::offscreen {
namespace {

// A subject no ray can meet: one triangle whose corners coincide (the
// intersection test refuses a zero determinant), far below the studio. The
// tracer needs a mesh; a frame without a subject gets this one.
gpu::Result<gem::GemMesh> no_subject() {
  // All three corners share one point, so the triangle has no area, and the bounds are that same
  // point.
  const glm::vec4 at(0.0f, -1.0e4f, 0.0f, 1.0f);
  const glm::vec3 corner(at);
  return gem::assemble({at, at, at}, std::vector<glm::vec4>(3, glm::vec4(0, 1, 0, 0)), {glm::uvec4(0, 1, 2, 8)},
                       {}, corner, corner);
}

}  // namespace

FrameTracer::FrameTracer(gpu::Gpu gpu, uint32_t width, uint32_t height, std::optional<image::Image> decal)
    : FrameTracer(std::move(gpu), width, height, std::move(decal), shaders::gem_source()) {}

FrameTracer::FrameTracer(gpu::Gpu gpu, uint32_t width, uint32_t height, std::optional<image::Image> decal,
                         std::string transport)
    : gpu_(std::move(gpu)),
      width_(width),
      height_(height),
      decal_(std::move(decal)),
      transport_(std::move(transport)) {}

gpu::MaybeError FrameTracer::use_mesh(const gem::GemMesh& mesh) {
  if (mesh.tris.empty()) {
    // Built at most once per tracer and reused by every later frame that has no subject.
    if (!nothing_) {
      auto made = no_subject();
      if (auto* err = std::get_if<std::string>(&made)) return *err;
      nothing_ = std::get<gem::GemMesh>(std::move(made));
    }
    return use_mesh(*nothing_);
  }
  // Once the tracer exists, its pipeline and decal stay; only the mesh changes, so pipelines_
  // stays at 1.
  if (tracer_) return tracer_->replace_mesh(mesh);
  std::optional<gpu::Decal> decal;
  if (decal_) {
    // Checked only when the tracer is first built, so a decal without four channels fails the
    // first traced frame.
    if (decal_->channels != 4) return std::string("decal: expected an RGBA image");
    decal = gpu::Decal{decal_->width, decal_->height, decal_->bytes};
  }
  auto made = gpu::GemTracer::create(gpu_, width_, height_, mesh, decal, transport_);
  if (auto* err = std::get_if<std::string>(&made)) return *err;
  tracer_.emplace(std::get<gpu::GemTracer>(std::move(made)));
  ++pipelines_;
  return std::nullopt;
}

gpu::Result<std::vector<float>> FrameTracer::trace(const scene::GemScene& scene, const gem::GemMesh* mesh,
                                                   uint32_t spp, uint32_t salt, uint32_t batch) {
  if (mesh) {
    if (auto err = use_mesh(*mesh)) return *err;
  } else if (!tracer_) {
    return std::string("no subject to trace: the first frame needs a mesh");
  }
  // Cleared first, so a failed trace, or one without kept guides, never hands the previous frame's
  // guides to develop.
  guides_.clear();
  // No samples: the empty picture a fresh tracer reads back, never the
  // previous frame's sums (and guides of no samples, when they are wanted).
  if (spp == 0) {
    if (guides_wanted_ && !guides_refused_) guides_.assign(size_t{width_} * height_ * gpu::kGuideFloats, 0.0f);
    return std::vector<float>(size_t{width_} * height_ * 4, 0.0f);
  }
  keep_guides_if_wanted();
  tracer_->frame = 0;  // the first dispatch discards the previous frame's sums
  tracer_->salt = salt;
  // A batch of 0 falls back to gpu::offline_batch().
  if (auto err = tracer_->converge(scene, spp, batch ? batch : gpu::offline_batch())) return *err;
  if (tracer_->keeps_guides()) {
    auto guides = tracer_->readback_guides();
    if (auto* err = std::get_if<std::string>(&guides)) return *err;
    guides_ = std::get<std::vector<float>>(std::move(guides));
  }
  return tracer_->readback_accum();
}

void FrameTracer::keep_guides_if_wanted() {
  const bool on = guides_wanted_ && !guides_refused_;
  // keep_guides is called only when the state must change; after a refusal `on` stays false, so
  // later frames do not ask again.
  if (tracer_->keeps_guides() == on) return;
  if (auto err = tracer_->keep_guides(on)) {
    log::get("morvane::denoise")->warn("{}; rendering without the guided denoise", *err);
    guides_refused_ = true;
  }
}

void denoise_sums(std::vector<float>& sums, std::span<const float> guides, const gpu::Gpu& gpu, uint32_t width,
                  uint32_t height, denoise::Hook& hook) {
  // The environment's mode picks the filter; guides may be empty when the tracer refused to keep
  // them.
  if (denoise::mode() == denoise::Mode::guided) {
    denoise::guided(hook, gpu, sums, guides, width, height);
  } else {
    denoise::maybe(hook, sums, width, height);
  }
}

image::Image develop(std::vector<float>& sums, std::span<const float> guides, const gpu::Gpu& gpu, uint32_t width,
                     uint32_t height, const scene::GemScene& scene, denoise::Hook& hook) {
  denoise_sums(sums, guides, gpu, width, height, hook);
  return tonemap_gem(sums, width, height, scene);
}

bool guides_needed(bool denoises) { return denoises && denoise::mode() == denoise::Mode::guided; }

}  // namespace morvane::offscreen
