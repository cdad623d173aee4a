// The optical bench's two GPU passes. `PhotonTracer` traces light forwards
// from the beam and splats it into the caustic grid on the wall;
// `Tracer` traces camera rays backwards, one wavelength per pixel sample,
// and reads the caustic where a ray meets the wall.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/resources.h"
#include "prism/harness.h"

namespace morvane::prism {

// Fixed-point scale of the caustic counters: units per unit of energy.
inline constexpr float kFixed = 4096.0f;

// Photons per workgroup of the photon pass.
inline constexpr uint32_t kPhotonWorkgroup = 64;

// Whether a caustic grid of u x v texels (3 counters each) fits the device
// in one bound buffer; "" sizes are refused too.
std::optional<std::string> check_caustic_size(const gpu::wgpu::WGPULimits& limits, uint32_t res_u, uint32_t res_v);

// Whether an accumulation of width x height pixels (16 bytes each) fits
// the device, and its 8 x 8 workgroups fit one dispatch.
std::optional<std::string> check_accum_size(const gpu::wgpu::WGPULimits& limits, uint32_t width, uint32_t height);

// Whether one dispatch of n photons fits the device's workgroup limit.
std::optional<std::string> check_photon_dispatch(const gpu::wgpu::WGPULimits& limits, uint32_t photons);

class PhotonTracer {
 public:
  // The caustic buffer "caustic" (zeroed) and the pipeline "photon".
  static gpu::Result<PhotonTracer> create(const gpu::Gpu& gpu, uint32_t res_u, uint32_t res_v);

  // Zeros every counter and resets the dispatch count.
  gpu::MaybeError clear();

  // Fires n photons (nothing when the scene's caustic scale is 0 or less,
  // or n is 0). Does not wait for the GPU.
  gpu::MaybeError dispatch(const harness::Scene& scene, uint32_t photons);

  // Waits, then the caustic as energies: res_u x res_v x 3 floats, rows
  // from texel row 0.
  gpu::Result<std::vector<float>> readback() const;

  const gpu::Buffer& caustic() const { return caustic_; }
  uint32_t res_u() const { return res_u_; }
  uint32_t res_v() const { return res_v_; }
  uint32_t dispatches() const { return dispatches_; }

 private:
  explicit PhotonTracer(gpu::Gpu gpu) : gpu_(std::move(gpu)) {}

  gpu::Gpu gpu_;
  gpu::Buffer caustic_;
  gpu::Buffer uniforms_;
  gpu::ShaderModule module_;
  gpu::BindGroupLayout bgl_;
  gpu::PipelineLayout layout_;
  gpu::ComputePipeline pipeline_;
  gpu::BindGroup group_;
  std::vector<std::byte> zeros_;
  uint32_t res_u_ = 0;
  uint32_t res_v_ = 0;
  uint32_t dispatches_ = 0;
};

class Tracer {
 public:
  // The accumulation "accum" (a storage buffer of vec4<f32> per pixel: rgb
  // sum, sample count) and the pipeline "tracer-compute", reading the
  // photon tracer's caustic (that photon tracer must outlive this one).
  static gpu::Result<Tracer> create(const gpu::Gpu& gpu, uint32_t width, uint32_t height, const PhotonTracer& photons,
                                    bool darkside);

  // One sample per pixel; the first frame clears the sums. Does not wait.
  gpu::MaybeError render(const harness::Scene& scene);

  // Starts accumulating afresh on the next render.
  void restart() { frame_ = 0; }

  // A new accumulation of width x height (refused, keeping the old one,
  // when the device cannot take it), accumulating afresh. A size with a
  // zero side, or the current size, changes nothing.
  gpu::MaybeError resize(uint32_t width, uint32_t height);

  // The running sums, a vec4<f32> per pixel, rows from the top.
  const gpu::Buffer& accum() const { return accum_; }

  // Waits, then width x height x 4 floats (rgb sum, sample count), rows
  // from the top.
  gpu::Result<std::vector<float>> readback_accum() const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t frame() const { return frame_; }

 private:
  explicit Tracer(gpu::Gpu gpu) : gpu_(std::move(gpu)) {}
  // The sums buffer and the bind group that reads it, at this size.
  gpu::MaybeError make_accum(uint32_t width, uint32_t height);

  gpu::Gpu gpu_;
  gpu::Buffer accum_;
  gpu::Buffer uniforms_;
  gpu::ShaderModule module_;
  gpu::BindGroupLayout bgl_;
  gpu::PipelineLayout layout_;
  gpu::ComputePipeline pipeline_;
  gpu::BindGroup group_;
  gpu::BindEntry caustic_;  // the photon tracer's buffer, which outlives this tracer
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t res_u_ = 0;
  uint32_t res_v_ = 0;
  uint32_t frame_ = 0;
  bool darkside_ = false;
};

}  // namespace morvane::prism
