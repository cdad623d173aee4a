// The optical bench's window drawing: the raster preview of the glass
// solid (`Renderer`, pipeline "prism-pipeline") and the view of the camera
// pass's accumulation (`AccumPresenter`, pipeline "present"). Both draw
// into a target the window hands out; neither owns the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/device.h"
#include "gpu/resources.h"
#include "prism/harness.h"
#include "prism/mesh.h"
#include "prism/passes.h"
#include "prism/uniforms.h"

namespace morvane::prism {

// Whether a window of width x height fits the device's 2-D textures (the
// surface and the depth target); nothing when it does.
std::optional<std::string> check_target_size(const gpu::wgpu::WGPULimits& limits, uint32_t width, uint32_t height);

struct DepthTarget {
  gpu::Texture texture;
  gpu::TextureView view;
};

// A Depth32Float render attachment "depth" of the given size.
gpu::Result<DepthTarget> make_depth(const gpu::Gpu& gpu, uint32_t width, uint32_t height);

class Renderer {
 public:
  // The pipeline for targets of `format`, and a depth target of the size.
  static gpu::Result<Renderer> create(const gpu::Gpu& gpu, gpu::wgpu::WGPUTextureFormat format, uint32_t width,
                                      uint32_t height);

  // Rebuilds the vertex and index buffers when the solid changed.
  gpu::MaybeError ensure_mesh(const harness::Scene& scene);

  // A new depth target (sizes the device cannot take are refused and the
  // old target kept; a zero side or the current size changes nothing).
  gpu::MaybeError resize(uint32_t width, uint32_t height);

  // Draws the solid over the clear colour (0.02, 0.02, 0.03) into
  // `target`, which must have this renderer's size, and submits.
  gpu::MaybeError render(const harness::Scene& scene, gpu::wgpu::WGPUTextureView target);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t index_count() const { return index_count_; }

 private:
  explicit Renderer(gpu::Gpu gpu) : gpu_(std::move(gpu)) {}

  gpu::Gpu gpu_;
  gpu::Buffer uniforms_;
  gpu::BindGroupLayout bgl_;
  gpu::BindGroup group_;
  gpu::ShaderModule module_;
  gpu::PipelineLayout layout_;
  gpu::RenderPipeline pipeline_;
  DepthTarget depth_;
  gpu::Buffer vbuf_;
  gpu::Buffer ibuf_;
  uint32_t index_count_ = 0;
  std::optional<GeometryKey> key_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Shows a `Tracer`'s running average in a target: exposure 3, filmic
// curve, encoded by the sRGB target.
class AccumPresenter {
 public:
  static gpu::Result<AccumPresenter> create(const gpu::Gpu& gpu, gpu::wgpu::WGPUTextureFormat format);

  // Reads this tracer's accumulation from now on (again after it resized).
  gpu::MaybeError bind(const Tracer& tracer);

  // Draws over opaque black into `target` and submits.
  gpu::MaybeError draw(gpu::wgpu::WGPUTextureView target);

 private:
  explicit AccumPresenter(gpu::Gpu gpu) : gpu_(std::move(gpu)) {}

  gpu::Gpu gpu_;
  gpu::Buffer uniforms_;
  gpu::BindGroupLayout bgl_;
  gpu::BindGroup group_;
  gpu::ShaderModule module_;
  gpu::PipelineLayout layout_;
  gpu::RenderPipeline pipeline_;
};

}  // namespace morvane::prism
