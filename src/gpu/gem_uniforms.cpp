/*
 * Fills the tracer's uniform block for one dispatch from a scene and the tracer's dispatch state,
 * then hands it out as raw bytes. pack_uniforms is the hub: it derives the orbit camera's basis,
 * compacts the lit light slots into shader panels, seeds the sampler and attaches per-channel
 * wavelength gains. The gains come from averaging the double-precision colour fit over the fixed
 * band; they are computed on first use and cached. camera_problem reuses the same basis so a
 * camera that would trace NaN rays can be reported before any dispatch. uniform_bytes copies the
 * struct verbatim, so its layout is the wire format.
 */
#include "gpu/gem_uniforms.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "util/text.h"

namespace morvane::gpu {
namespace {

// The spectral band one path samples its wavelength from, in nanometres.
constexpr float kLambdaLo = 390.0f;
// The band is 330 nm wide, so wavelength_gain integrates it in 33000 midpoint steps of 0.01 nm.
constexpr float kLambdaHi = 720.0f;
// Per-channel ceiling of one sample's radiance (the firefly clamp).
constexpr float kClampRadiance = 12.0f;

glm::vec3 v3(const scene::Vec3& v) { return {v.x, v.y, v.z}; }
glm::vec4 v4(const scene::Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// Scaled by the reciprocal length, as the shader's own normalize does.
glm::vec3 unit(glm::vec3 v) { return v * (1.0f / std::sqrt(glm::dot(v, v))); }

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Copies each card slot component by component, since the scene's vector type is not a glm type.
std::array<glm::vec4, scene::kCardSlots> cards(const std::array<scene::Vec4, scene::kCardSlots>& in) {
  std::array<glm::vec4, scene::kCardSlots> out{};
  for (size_t i = 0; i < in.size(); ++i) out[i] = v4(in[i]);
  return out;
}

// The panel of one kept slot. Its side vector is horizontal; a panel aimed
// straight up or down has none, and takes +x.
UniformLight panel(const scene::Light& light, glm::vec3 dir) {
  // (dir.z, 0, -dir.x) has zero y and a zero dot product with dir, so it is a horizontal
  // perpendicular. For dir = (0, 1, 0) it is the zero vector, and normalize_or_zero returns zero.
  glm::vec3 side = normalize_or_zero(glm::vec3(dir.z, 0.0f, -dir.x));
  // A unit side has squared length 1 and a degenerate one has 0, so 0.5 separates the two cases.
  if (glm::dot(side, side) < 0.5f) side = glm::vec3(1.0f, 0.0f, 0.0f);
  UniformLight out;
  out.pos = v3(light.pos);
  out.u = side * light.half_w;
  // dir and side are perpendicular unit vectors, so their cross product is unit too. cross(u, v)
  // then works out to half_w * half_h * dir, which means the panel emits along its aim.
  out.v = glm::cross(dir, side) * light.half_h;
  out.emit = v3(light.radiance);
  return out;
}

// One lobe of the piecewise-Gaussian colour-matching fit: s1 below the
// mean, s2 above it.
double cie_lobe(double x, double mu, double s1, double s2) {
  // For example, with x = 580, mu = 599.8 and s1 = 37.9, t is about -0.52 and the lobe is about
  // 0.87.
  const double t = (x - mu) / (x < mu ? s1 : s2);
  return std::exp(-0.5 * t * t);
}

// The band's gains, computed once: the band is fixed.
glm::vec3 band_gain() {
  // A function-local static is initialised once, and the language makes that first call
  // thread-safe.
  static const glm::vec3 gain = wavelength_gain(kLambdaLo, kLambdaHi);
  return gain;
}

}  // namespace

glm::dvec3 wavelength_rgb(double w) {
  const double x = 1.056 * cie_lobe(w, 599.8, 37.9, 31.0) + 0.362 * cie_lobe(w, 442.0, 16.0, 26.7) -
                   0.065 * cie_lobe(w, 501.1, 20.4, 26.2);
  const double y = 0.821 * cie_lobe(w, 568.8, 46.9, 40.5) + 0.286 * cie_lobe(w, 530.9, 16.3, 31.1);
  const double z = 1.217 * cie_lobe(w, 437.0, 11.8, 36.0) + 0.681 * cie_lobe(w, 459.0, 26.0, 13.8);
  const glm::dvec3 rgb(3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                       0.0557 * x - 0.2040 * y + 1.0570 * z);
  // Any channel driven negative by the matrix is cut to zero after the factor of 3.
  return glm::max(rgb * 3.0, glm::dvec3(0.0));
}

glm::vec3 wavelength_gain(float lo_nm, float hi_nm) {
  const double lo = lo_nm, hi = hi_nm;
  // Written so that NaN bounds, and bands with hi <= lo, fail the test and get neutral gains.
  if (!(std::isfinite(lo) && std::isfinite(hi) && hi > lo)) return glm::vec3(1.0f);
  // At least one step; at most one per 0.01 nm, and never more than a
  // million (a band wider than 10 um is far outside the fit anyway).
  const double steps = std::clamp(std::ceil((hi - lo) * 100.0), 1.0, 1e6);
  const double dw = (hi - lo) / steps;
  glm::dvec3 sum(0.0);
  // Each sample is taken at the centre of its step; the counter is a double so that it compares
  // directly with steps.
  for (double i = 0.0; i < steps; i += 1.0) sum += wavelength_rgb(lo + (i + 0.5) * dw);
  const glm::dvec3 mean = sum / steps;
  glm::vec3 gain(1.0f);
  for (int c = 0; c < 3; ++c)
    if (mean[c] > 1e-12) gain[c] = static_cast<float>(1.0 / mean[c]);
  return gain;
}

bool CameraBasis::usable() const { return finite(pos) && finite(fwd) && finite(right) && finite(up); }

std::optional<std::string> camera_problem(const scene::Camera& camera) {
  if (camera_basis(camera).usable()) return std::nullopt;
  return fmt::format(
      "the camera has no view direction (camera.distance = {}, camera.yaw = {}, camera.pitch = {}, "
      "camera.target = {} {} {})",
      text::shortest(camera.distance), text::shortest(camera.yaw), text::shortest(camera.pitch),
      text::shortest(camera.target.x), text::shortest(camera.target.y), text::shortest(camera.target.z));
}

CameraBasis camera_basis(const scene::Camera& camera) {
  const glm::vec3 target = v3(camera.target);
  const float cy = std::cos(camera.yaw), sy = std::sin(camera.yaw);
  const float cp = std::cos(camera.pitch), sp = std::sin(camera.pitch);
  const float d = camera.distance;
  CameraBasis b;
  // The camera orbits its target on a sphere of radius distance. At distance 0, pos equals target,
  // fwd becomes 0 * inf = NaN, and usable() reports false.
  b.pos = glm::vec3(target.x + cy * cp * d, target.y + sp * d, target.z + sy * cp * d);
  b.fwd = unit(target - b.pos);
  // If fwd is exactly vertical, this vector has zero length and unit() yields NaN, which also
  // fails usable().
  b.right = unit(glm::vec3(-b.fwd.z, 0.0f, b.fwd.x));  // cross(fwd, +y)
  // right and fwd are perpendicular unit vectors, so up needs no normalising.
  b.up = glm::cross(b.right, b.fwd);
  return b;
}

glm::vec3 normalize_or_zero(glm::vec3 v) {
  const float rcp = 1.0f / std::sqrt(glm::dot(v, v));
  // std::isnormal rejects the inf from a zero vector, the zero from an overflowing length, NaN and
  // subnormals.
  return std::isnormal(rcp) ? v * rcp : glm::vec3(0.0f);
}

PackedLights pack_lights(const std::array<scene::Light, scene::kLightSlots>& lights) {
  PackedLights out;
  for (const scene::Light& light : lights) {
    const glm::vec3 radiance = v3(light.radiance);
    // Written so that a NaN radiance counts as off.
    if (!(glm::dot(radiance, radiance) > 0.0f)) continue;
    // A panel aimed at its own centre (or at a non-finite point) has no
    // direction; packed, it would hand the shader NaN edges.
    const glm::vec3 dir = normalize_or_zero(v3(light.aim) - v3(light.pos));
    if (glm::dot(dir, dir) == 0.0f) continue;
    // Each slot is visited once, so count can never pass the array's length.
    out.lights[out.count++] = panel(light, dir);
  }
  return out;
}

Uniforms pack_uniforms(const scene::GemScene& s, const DispatchState& state) {
  Uniforms u;
  const CameraBasis cam = camera_basis(s.camera);
  u.cam_pos = cam.pos;
  u.tan_half_fov = std::tan(s.camera.fov_y * 0.5f);
  u.cam_fwd = cam.fwd;
  u.cam_right = cam.right;
  u.cam_up = cam.up;
  u.sell_b = v3(s.sell_b);
  u.floor_y = s.floor_y;
  u.sell_c = v3(s.sell_c);
  u.floor_gloss = s.floor_gloss;
  u.width = state.width;
  u.height = state.height;
  u.frame_index = state.frame;
  u.write_guides = state.guides ? 1.0f : 0.0f;
  // For example, frame 2 with salt 0 gives 2 * 2654435761 mod 2^32 = 1013904226.
  u.seed = dispatch_seed(state.frame, state.salt);
  u.lambda_lo = kLambdaLo;
  u.lambda_hi = kLambdaHi;
  const PackedLights lights = pack_lights(s.lights);
  u.light_count = lights.count;
  u.floor_albedo = s.floor_albedo;
  u.clamp_radiance = kClampRadiance;
  u.aperture = s.aperture;
  u.focus = s.focus;
  u.floor_on = s.floor_on ? 1.0f : 0.0f;
  u.decal_rect = v4(s.decal_rect);
  u.env_tint = v3(s.env_tint);
  u.back_pow = s.back_pow;
  u.back_lo = v3(s.back_lo);
  u.decal_ink = s.decal_ink;
  u.back_hi = v3(s.back_hi);
  // This assignment compiles only if kLightSlots matches the block's four light entries.
  u.lights = lights.lights;
  u.set_mode = s.set.on ? 1u : 0u;
  u.sun_softness = s.set.sun_softness;
  u.sun_ambient = s.set.sun_ambient;
  u.floor_rough = s.set.floor_rough;
  u.sun_dir = normalize_or_zero(v3(s.set.sun_dir));
  u.sky_mix = s.set.sky_mix;
  u.sun_col = v3(s.set.sun_color);
  u.floor_tint = v3(s.set.floor_tint);
  const scene::Gobo& g = s.set.gobo;
  u.gobo = glm::vec4(g.freq, g.duty, g.blur, g.warp);
  u.gobo_c = glm::vec4(g.center.x, g.center.y, g.pool_near, g.pool_far);
  u.paper = glm::vec4(s.set.tooth, s.set.tooth_scale, s.set.mottle, s.set.gobo_depth);
  u.gem_absorb = v3(s.gem_absorb);
  u.shade_clay = s.shade_clay ? 1.0f : 0.0f;
  u.card_o = cards(s.card_o);
  u.card_u = cards(s.card_u);
  u.card_v = cards(s.card_v);
  u.metal_f0 = v3(s.metal_f0);
  u.metal_gloss = s.metal_gloss;
  u.bg_vertical = s.bg_vertical;
  // The shader receives at least one sample per dispatch.
  u.batch = state.batch == 0 ? 1u : state.batch;
  u.salt = state.salt;
  u.smoke_t = s.smoke_t;
  u.gem_absorb_hi = v3(s.gem_absorb_hi);
  u.gem_grad = s.gem_grad;
  u.gem_grad_y0 = s.gem_grad_y0;
  u.gem_grad_y1 = s.gem_grad_y1;
  u.glass_rough = s.glass_rough;
  u.glass_milk = s.glass_milk;
  u.bg_backlit = s.bg_backlit;
  const glm::vec3 gain = band_gain();
  u.wl_gain_r = gain.r;
  u.wl_gain_g = gain.g;
  u.wl_gain_b = gain.b;
  u.expl = v4(s.expl);
  u.expl2 = v4(s.expl2);
  u.haze = v4(s.haze);
  return u;
}

std::array<std::byte, kUniformsSize> uniform_bytes(const Uniforms& u) {
  static_assert(std::endian::native == std::endian::little, "the block is little-endian on the wire");
  std::array<std::byte, kUniformsSize> out;
  // The padding fields are value-initialised to zero, so the copied bytes are fully determined by
  // the packed values.
  std::memcpy(out.data(), &u, kUniformsSize);
  return out;
}

}  // namespace morvane::gpu
