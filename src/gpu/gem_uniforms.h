// The mesh tracer's uniform block: the wire format between the host and
// the tracer's shader. 1056 bytes in WGSL uniform layout, little-endian,
// every scalar 4 bytes, refilled from a GemScene before every dispatch.
// The shader declares the same block in shaders/gem_interface.wgsl.
#pragma once

#include <glm/vec3.hpp>
#include <glm/ext/vector_double3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "scene/gem_scene.h"

namespace morvane::gpu {

inline constexpr size_t kUniformsSize = 1056;

// A softbox as the shader sees it: a rectangle centred on `pos` spanned by
// +-u and +-v, emitting `emit` along cross(u, v).
struct UniformLight {
  glm::vec3 pos{0.0f};
  float _p0 = 0.0f;
  glm::vec3 u{0.0f};
  float _p1 = 0.0f;
  glm::vec3 v{0.0f};
  float _p2 = 0.0f;
  glm::vec3 emit{0.0f};
  float _p3 = 0.0f;
};
static_assert(sizeof(UniformLight) == 64);

struct Uniforms {
  glm::vec3 cam_pos{0.0f};
  float tan_half_fov = 0.0f;
  glm::vec3 cam_fwd{0.0f};
  float _f0 = 0.0f;
  glm::vec3 cam_right{0.0f};
  float _f1 = 0.0f;
  glm::vec3 cam_up{0.0f};
  float _f2 = 0.0f;
  glm::vec3 sell_b{0.0f};
  float floor_y = 0.0f;
  glm::vec3 sell_c{0.0f};
  float floor_gloss = 0.0f;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_index = 0;
  uint32_t seed = 0;
  float lambda_lo = 0.0f;
  float lambda_hi = 0.0f;
  uint32_t light_count = 0;
  float floor_albedo = 0.0f;
  float clamp_radiance = 0.0f;
  float aperture = 0.0f;
  float focus = 0.0f;
  float floor_on = 0.0f;
  glm::vec4 decal_rect{0.0f};
  glm::vec3 env_tint{0.0f};
  float back_pow = 0.0f;
  glm::vec3 back_lo{0.0f};
  float decal_ink = 0.0f;
  glm::vec3 back_hi{0.0f};
  float write_guides = 0.0f;  // 1: the dispatch also sums the denoiser's guides
  std::array<UniformLight, 4> lights{};
  uint32_t set_mode = 0;
  float sun_softness = 0.0f;
  float sun_ambient = 0.0f;
  float floor_rough = 0.0f;
  glm::vec3 sun_dir{0.0f};
  float sky_mix = 0.0f;
  glm::vec3 sun_col{0.0f};
  float _s1 = 0.0f;
  glm::vec3 floor_tint{0.0f};
  float _s2 = 0.0f;
  glm::vec4 gobo{0.0f};
  glm::vec4 gobo_c{0.0f};
  glm::vec4 paper{0.0f};
  glm::vec3 gem_absorb{0.0f};
  float shade_clay = 0.0f;
  std::array<glm::vec4, scene::kCardSlots> card_o{};
  std::array<glm::vec4, scene::kCardSlots> card_u{};
  std::array<glm::vec4, scene::kCardSlots> card_v{};
  glm::vec3 metal_f0{0.0f};
  float metal_gloss = 0.0f;
  float bg_vertical = 0.0f;
  uint32_t batch = 0;
  uint32_t salt = 0;
  float smoke_t = 0.0f;
  glm::vec3 gem_absorb_hi{0.0f};
  float gem_grad = 0.0f;
  float gem_grad_y0 = 0.0f;
  float gem_grad_y1 = 0.0f;
  float glass_rough = 0.0f;
  float glass_milk = 0.0f;
  float bg_backlit = 0.0f;
  // Per-channel gains on the wavelength colour, so that it averages (1, 1, 1)
  // over the band (see wavelength_gain).
  float wl_gain_r = 0.0f;
  float wl_gain_g = 0.0f;
  float wl_gain_b = 0.0f;
  glm::vec4 expl{0.0f};
  glm::vec4 expl2{0.0f};
  glm::vec4 haze{0.0f};
};
// The block is copied to the GPU as it lies in memory: no padding of the
// compiler's own may sit between the fields.
static_assert(sizeof(Uniforms) == kUniformsSize && std::is_standard_layout_v<Uniforms> &&
              std::is_trivially_copyable_v<Uniforms>);
static_assert(offsetof(Uniforms, width) == 96 && offsetof(Uniforms, decal_rect) == 144 &&
              offsetof(Uniforms, lights) == 208 && offsetof(Uniforms, set_mode) == 464 &&
              offsetof(Uniforms, card_o) == 592 && offsetof(Uniforms, metal_f0) == 928 &&
              offsetof(Uniforms, batch) == 948 && offsetof(Uniforms, haze) == 1040);

// What the tracer itself contributes to a dispatch.
struct DispatchState {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame = 0;  // samples per pixel already accumulated
  uint32_t salt = 0;
  uint32_t batch = 1;  // samples in this dispatch (0 counts as 1)
  bool guides = false;  // also sum the denoiser's guides
};

// The orbit camera's position and unit basis.
struct CameraBasis {
  glm::vec3 pos{0.0f};
  glm::vec3 fwd{0.0f};
  glm::vec3 right{0.0f};
  glm::vec3 up{0.0f};
  // False when the camera has no view direction (it sits on its target, or
  // a camera knob is not finite): every ray would be NaN.
  bool usable() const;
};

CameraBasis camera_basis(const scene::Camera& camera);

// Why a camera cannot be traced, naming the knobs and their values:
// "the camera has no view direction (camera.distance = 0, camera.yaw = ...,
// camera.pitch = ..., camera.target = x y z)"; nothing when it can.
std::optional<std::string> camera_problem(const scene::Camera& camera);

// v scaled to unit length; (0, 0, 0) when its reciprocal length is not a
// normal finite number (zero, tiny, huge or non-finite input).
glm::vec3 normalize_or_zero(glm::vec3 v);

struct PackedLights {
  std::array<UniformLight, scene::kLightSlots> lights{};
  uint32_t count = 0;
};

// The scene's lit slots, in slot order without gaps. A slot is kept when its
// radiance has a positive squared length and its panel has a direction
// (aim - pos of finite, non-zero length).
PackedLights pack_lights(const std::array<scene::Light, scene::kLightSlots>& lights);

// The colour one sampled wavelength carries before its gain: the shader's
// `wavelength_rgb` (the multi-lobe CIE fit taken to linear sRGB, times 3,
// negative lobes cut), evaluated here in double precision.
glm::dvec3 wavelength_rgb(double lambda_nm);

// The gains that make the wavelength colour average exactly (1, 1, 1) over a
// uniformly sampled band [lo, hi]: the reciprocal of each channel's mean,
// integrated by the midpoint rule at 0.01 nm steps (the fit's narrowest lobe
// is 11.8 nm wide, so the mean is exact far below float precision). Without
// them white light seen through glass comes out pink and too bright. A
// channel that is zero over the whole band (or a band that is empty or not
// finite) keeps gain 1: there is nothing to normalise.
glm::vec3 wavelength_gain(float lo_nm, float hi_nm);

// The whole block for one dispatch.
Uniforms pack_uniforms(const scene::GemScene& scene, const DispatchState& state);

// The block's bytes, as written to the uniform buffer.
std::array<std::byte, kUniformsSize> uniform_bytes(const Uniforms& u);

// The per-dispatch seed word: frame x 2654435761, exclusive-or salt, wrapping.
constexpr uint32_t dispatch_seed(uint32_t frame, uint32_t salt) { return frame * 2654435761u ^ salt; }

}  // namespace morvane::gpu
