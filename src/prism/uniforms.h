// The optical bench's two uniform blocks, filled byte for byte in WGSL
// uniform layout (pads written as 0): the camera tracer's 416 bytes
// (shaders/tracer.wgsl) and the photon pass's 160 bytes
// (shaders/photon.wgsl).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "prism/harness.h"

namespace morvane::prism {

inline constexpr std::size_t kTracerUniformsSize = 416;
inline constexpr std::size_t kPhotonUniformsSize = 160;
using TracerUniformBytes = std::array<std::byte, kTracerUniformsSize>;
using PhotonUniformBytes = std::array<std::byte, kPhotonUniformsSize>;

// The orbit camera's frame.
struct CameraFrame {
  glm::vec3 pos{0.0f};
  glm::vec3 fwd{0.0f};
  glm::vec3 right{0.0f};
  glm::vec3 up{0.0f};
};
CameraFrame camera_frame(const harness::CameraParams& camera);

struct TracerPass {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t wall_res_u = 0;
  uint32_t wall_res_v = 0;
  uint32_t frame = 0;
  bool darkside = false;
};

// The fan fields come from scene.fan_pair(); mode is 1 only for a darkside
// pass whose dominant fan exists.
TracerUniformBytes pack_tracer_uniforms(const harness::Scene& scene, const harness::FanPair& fans,
                                        const TracerPass& pass);

struct PhotonPass {
  uint32_t photons = 0;
  uint32_t wall_res_u = 0;
  uint32_t wall_res_v = 0;
  uint32_t dispatch = 0;  // k, from 0: the seed is (k + 1) x 2246822519, wrapping
};

PhotonUniformBytes pack_photon_uniforms(const harness::Scene& scene, const PhotonPass& pass);

// The raster preview's block (shaders/prism.wgsl, 112 bytes): view_proj at
// the aspect ratio, the orbit eye, the glass's index at 680, 550 and
// 440 nm, and the unit beam direction (zero when it has none).
inline constexpr std::size_t kRasterUniformsSize = 112;
using RasterUniformBytes = std::array<std::byte, kRasterUniformsSize>;
RasterUniformBytes pack_raster_uniforms(const harness::Scene& scene, float aspect);

}  // namespace morvane::prism
