// The tracer a sequence keeps for its whole job. Creating a tracer compiles
// the transport's pipeline and uploads the material maps and the decal,
// which costs seconds on a software GPU; a frame or a sub-frame only swaps
// the subject's mesh (when it changed) and restarts accumulation, so every
// frame after the first costs its samples and little else. A reused tracer
// traces the same bits as a fresh one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/gem_mesh.h"
#include "gpu/gem_tracer.h"
#include "offscreen/denoise.h"
#include "output/image.h"
#include "scene/gem_scene.h"

namespace morvane::offscreen {

class FrameTracer {
 public:
  // Nothing reaches the device until the first `trace`. The decal is kept
  // for the job (an RGBA image, or none).
  FrameTracer(gpu::Gpu gpu, uint32_t width, uint32_t height, std::optional<image::Image> decal);
  // The same with another transport shader (the tests' stand-ins).
  FrameTracer(gpu::Gpu gpu, uint32_t width, uint32_t height, std::optional<image::Image> decal,
              std::string transport);

  // Traces `spp` samples of `scene` with the given salt and reads the sums
  // back (width x height x 4 floats: r, g, b sums and the count). `mesh` is
  // the subject when it changed since the last call; nullptr keeps the
  // previous one (an error before any mesh was given). A mesh without
  // triangles traces the studio alone. The record's own
  // render size is not consulted: the tracer's size is the job's. `batch`
  // is the samples per dispatch (0: gpu::offline_batch()).
  gpu::Result<std::vector<float>> trace(const scene::GemScene& scene, const gem::GemMesh* mesh, uint32_t spp,
                                        uint32_t salt, uint32_t batch = 0);

  // Whether the next frames also keep the guided denoiser's guide sums
  // (off by default). A tracer that cannot keep them for this size says so
  // once and traces on without them.
  void want_guides(bool on) { guides_wanted_ = on; }
  // The guide sums of the last `trace` (width x height x
  // gpu::kGuideFloats), or empty when none were kept.
  std::vector<float>& guides() { return guides_; }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const gpu::Gpu& gpu() const { return gpu_; }
  // How many times a pipeline was built (1 for a whole job).
  uint32_t pipelines_built() const { return pipelines_; }

 private:
  gpu::MaybeError use_mesh(const gem::GemMesh& mesh);
  void keep_guides_if_wanted();

  gpu::Gpu gpu_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::optional<image::Image> decal_;
  std::string transport_;
  std::optional<gpu::GemTracer> tracer_;
  std::optional<gem::GemMesh> nothing_;  // the stand-in for an empty subject
  uint32_t pipelines_ = 0;
  bool guides_wanted_ = false;
  bool guides_refused_ = false;
  std::vector<float> guides_;
};

// The denoiser a job's environment asks for, over the read-back sums: the
// external tool's hook, or the guided filter on `gpu` over `guides` (the
// guide sums of the same samples; empty when none were kept).
void denoise_sums(std::vector<float>& sums, std::span<const float> guides, const gpu::Gpu& gpu, uint32_t width,
                  uint32_t height, denoise::Hook& hook);

// The read-back sums made into the 8-bit RGB picture: the denoiser (which
// may rewrite the sums), then the tonemapper with the frame's grade.
image::Image develop(std::vector<float>& sums, std::span<const float> guides, const gpu::Gpu& gpu, uint32_t width,
                     uint32_t height, const scene::GemScene& scene, denoise::Hook& hook);

// Whether a job that denoises (`denoises`) should keep guide sums: only
// for the guided denoiser.
bool guides_needed(bool denoises);

}  // namespace morvane::offscreen
