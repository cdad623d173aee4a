// The volumetric cloud still: one deck of broken cumulus under a sky and a
// sun, drawn on the GPU by one of two light transports (cloud_uniforms.h),
// accumulated, read back, tonemapped and written as an 8-bit RGB PNG. The
// scene is fixed; only the transport, the sample count, the size and two
// environment variables vary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cloud/cloud_uniforms.h"
#include "gpu/device.h"
#include "gpu/resources.h"
#include "output/image.h"

namespace morvane::cloud {

inline constexpr const char* kExposureVar = "CLOUD_EXPOSURE";
inline constexpr const char* kSigmaVar = "CLOUD_SIGMA";
inline constexpr float kDefaultExposure = 1.6f;
inline constexpr float kDefaultSigma = 0.7f;

// The variable parsed as an f32; the fallback when unset or unparsable.
float envf(const char* name, float fallback);

// CLOUD_SIGMA and CLOUD_EXPOSURE. A sigma that is not a finite positive
// number would make free flights infinite or undefined, and an exposure that
// is not finite would make every pixel NaN: such values take their defaults
// with a warning.
Look look_from_env();

// The side of the shader's workgroups.
inline constexpr uint32_t kWorkgroupSide = 8;

// Whether an image of this size can be accumulated on a device with these
// limits; the problem in words.
std::optional<std::string> check_size(const gpu::wgpu::WGPULimits& limits, uint32_t width, uint32_t height);

// The pipeline and accumulator of one image size. The accumulator
// "cloud-accum" is a storage buffer of one vec4<f32> per pixel (rgb sum,
// sample count), rows from the top; it starts at zero and every dispatch
// adds to it.
class CloudRenderer {
 public:
  static gpu::Result<CloudRenderer> create(const gpu::Gpu& gpu, uint32_t width, uint32_t height);

  // Queues one dispatch adding `batch` samples per pixel (0 counts as 1)
  // whose seeds follow from `frame_index`; does not wait for the GPU.
  gpu::MaybeError dispatch(Mode mode, const Look& look, uint32_t frame_index, uint32_t batch);

  // Waits for the GPU and returns width x height x 4 floats.
  gpu::Result<std::vector<float>> readback() const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const gpu::Gpu& gpu() const { return gpu_; }

 private:
  explicit CloudRenderer(gpu::Gpu gpu) : gpu_(std::move(gpu)) {}

  gpu::Gpu gpu_;
  gpu::Buffer accum_;
  gpu::Buffer uniforms_;
  gpu::ShaderModule module_;
  gpu::BindGroupLayout bgl_;
  gpu::PipelineLayout layout_;
  gpu::ComputePipeline pipeline_;
  gpu::BindGroup group_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Adds `spp` samples per pixel in dispatches of at most `batch` (0 counts
// as 1), waiting for the GPU and logging "  sample {done}/{spp}" whenever
// the count passes a multiple of 64, and at the end.
gpu::MaybeError converge(CloudRenderer& renderer, Mode mode, const Look& look, uint32_t spp, uint32_t batch);

// One channel of the average radiance, already multiplied by the exposure,
// through the ACES fit and gamma 1/2.2 to a byte; NaN gives 0.
uint8_t tone_byte(float exposed);

// The accumulator (4 floats per pixel) as an 8-bit RGB image.
image::Image tonemap(std::span<const float> accum, uint32_t width, uint32_t height, float exposure);

struct Request {
  Mode mode = Mode::March;
  std::string out = "cloud.png";
  uint32_t spp = 16;
  uint32_t width = 960;
  uint32_t height = 540;
};

// The whole still: checks the output path and the size, opens the device
// "cloud", converges with the batch of MORVANE_BATCH, tonemaps and writes
// the PNG. The caller applies draft mode to the request first. An error
// text on failure (nothing is written then).
std::optional<std::string> render_cloud_to_png(Request request);

}  // namespace morvane::cloud
