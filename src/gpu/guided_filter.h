// The guided denoiser on the device: an edge-avoiding a-trous filter over
// the mesh tracer's read-back sums, steered by the guide sums the tracer
// keeps beside them (GemTracer::keep_guides). It filters the illumination
// (colour over albedo) and multiplies the albedo back, so texture and
// lettering stay sharp; see shaders/denoise.wgsl for the weights.
//
// A job makes one filter (its pipelines are compiled once) and applies it
// to every frame. Images whose buffers would pass one storage binding go
// through in bands of rows with enough rows of overlap that every pixel
// comes out as it would in one piece.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gpu/device.h"
#include "gpu/resources.h"

namespace morvane::gpu {

// The a-trous passes: steps 1, 2, 4, 8 and 16, a reach of 62 pixels.
inline constexpr uint32_t kFilterPasses = 5;

struct FilterOptions {
  // Rows of image per band besides the overlap; 0: as many as one buffer
  // binding of the device takes. (Tests make it small.)
  uint32_t band_rows = 0;
};

// Rows a band carries above and below its own: the passes' reach, the
// blurs' row per pass (the variance, and the first pass's brightness) and the
// final fill's two rows.
uint32_t filter_overlap_rows();

class GuidedFilter {
 public:
  // Compiles the filter's four entry points.
  static Result<GuidedFilter> create(const Gpu& gpu);

  // Rewrites `accum` (width x height x 4 floats: rgb sums and the sample
  // count, rows from the top) with the denoised colour times the pixel's
  // count (at least 1), the count unchanged. `guides` holds width x height
  // x kGuideFloats guide sums of the same samples. On an error `accum` is
  // left as it was.
  MaybeError apply(std::span<float> accum, std::span<const float> guides, uint32_t width, uint32_t height,
                   const FilterOptions& options = {}) const;

 private:
  explicit GuidedFilter(Gpu gpu) : gpu_(std::move(gpu)) {}
  // Filters one band of rows in place, rows outside it counting as outside
  // the image.
  MaybeError apply_band(std::span<float> sums, std::span<const float> guides, uint32_t width, uint32_t rows) const;

  Gpu gpu_;
  BindGroupLayout bgl_;
  PipelineLayout layout_;
  ShaderModule module_;
  ComputePipeline prepare_, blur_bright_, atrous_, finish_;
};

}  // namespace morvane::gpu
