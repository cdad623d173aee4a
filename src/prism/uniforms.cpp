/*
 * Packs scene state into fixed-size byte blocks for three GPU passes: the camera tracer, the
 * photon pass and the raster preview. Each packer starts from a zero-filled array and writes every
 * value at a fixed byte offset through a small Writer, so bytes never written, padding included,
 * stay 0. The offsets are the whole contract with the shader layouts; moving a field means moving
 * it on both sides.
 */
#include "prism/uniforms.h"

#include <cmath>
#include <cstring>

namespace morvane::prism {
namespace {

// Holds a reference to the output array and copies four bytes per scalar in host byte order. vec3
// fills 12 bytes; vec3f also puts a float at +12, completing a 16-byte slot.
template <std::size_t N>
struct Writer {
  std::array<std::byte, N>& out;
  void f32(std::size_t at, float v) { std::memcpy(out.data() + at, &v, 4); }
  void u32(std::size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
  void vec3(std::size_t at, glm::vec3 v) {
    f32(at, v.x);
    f32(at + 4, v.y);
    f32(at + 8, v.z);
  }
  void vec3f(std::size_t at, glm::vec3 v, float w) {
    vec3(at, v);
    f32(at + 12, w);
  }
};

// Writes a fan's four vectors at the given offsets. Callers space them 16 bytes apart so each
// vector's fourth slot can carry a separate scalar.
void put_fan(Writer<kTracerUniformsSize>& w, const harness::FanInfo& fan, std::size_t origin, std::size_t red,
             std::size_t violet, std::size_t entry) {
  w.vec3(origin, fan.origin);
  w.vec3(red, fan.dir_red);
  w.vec3(violet, fan.dir_violet);
  w.vec3(entry, fan.entry);
}

}  // namespace

CameraFrame camera_frame(const harness::CameraParams& camera) {
  CameraFrame f;
  f.pos = camera.eye();
  f.fwd = harness::unit_or_zero(camera.target - f.pos);
  // Right is forward crossed with world up. A camera looking straight up or down, or sitting on
  // its target, gets a zero right and therefore a zero up.
  f.right = harness::unit_or_zero(glm::cross(f.fwd, glm::vec3(0.0f, 1.0f, 0.0f)));
  f.up = glm::cross(f.right, f.fwd);
  return f;
}

TracerUniformBytes pack_tracer_uniforms(const harness::Scene& s, const harness::FanPair& fans,
                                        const TracerPass& pass) {
  TracerUniformBytes out{};
  Writer<kTracerUniformsSize> w{out};
  const CameraFrame cam = camera_frame(s.camera);
  w.vec3(0, cam.pos);
  w.vec3(16, cam.fwd);
  w.vec3(32, cam.right);
  // The fourth slot holds tan(fov/2), the image plane's half-height at unit distance.
  w.vec3f(48, cam.up, std::tan(s.camera.fov / 2.0f));
  w.vec3f(64, s.glass.b, s.radius);
  w.vec3f(80, s.glass.c, s.length / 2.0f);
  // Sides are raised to at least 3, so the shader never sees a prism with fewer faces.
  w.u32(96, std::max(s.sides, 3u));
  w.f32(100, s.roll);
  w.u32(104, pass.frame);
  // A per-frame seed: the frame number times a fixed constant, wrapping in 32 bits.
  w.u32(108, pass.frame * 2654435761u);
  w.vec3f(112, s.beam_origin, s.beam_radius);
  w.vec3f(128, harness::unit_or_zero(s.beam_dir), s.beam_lo_nm);
  w.f32(144, s.beam_hi_nm);
  w.u32(148, pass.width);
  w.u32(152, pass.height);
  w.u32(156, static_cast<uint32_t>(s.shape));
  w.vec3f(160, s.wall_point, s.wall_half_u);
  w.vec3f(176, harness::unit_or_zero(s.wall_normal), s.wall_half_v);
  w.u32(192, pass.wall_res_u);
  w.u32(196, pass.wall_res_v);
  w.f32(200, s.caustic_scale);
  // fan1 is dominant when blend is at least 0.5. For example, blend 0.3 with no fan2 writes mode 0
  // even on a darkside pass.
  const bool fan1_dominant = fans.blend >= 0.5f;
  const bool dominant_valid = fan1_dominant ? fans.fan1.has_value() : fans.fan2.has_value();
  w.u32(204, pass.darkside && dominant_valid ? 1u : 0u);
  // Several scalars here (236, 252, 268, 284) sit in the fourth slots of vectors written later;
  // those writes cover only 12 bytes, so the scalars survive.
  w.vec3f(208, s.center, 0.55f);  // beam_glow
  w.f32(236, 0.9f);                // fan_glow
  w.f32(252, 0.01f);               // glow_sigma
  w.f32(268, s.bevel);
  w.f32(284, s.yaw);
  if (fans.fan1) {
    put_fan(w, *fans.fan1, 224, 240, 256, 272);
    w.f32(300, fans.fan1->lam_lo);
  }
  const harness::SoftboxFrame box = harness::softbox_frame(s);
  w.vec3(288, box.pos);
  w.vec3(304, box.u);
  w.vec3(320, box.v);
  w.vec3(336, box.emit);
  // Each fan's weight is blend for fan1 and 1 − blend for fan2, or 0 when that fan is absent, so a
  // missing fan contributes nothing.
  w.f32(364, fans.fan1 ? fans.blend : 0.0f);
  if (fans.fan2) {
    put_fan(w, *fans.fan2, 352, 368, 384, 400);
    w.f32(380, fans.fan2->lam_lo);
  }
  w.f32(396, fans.fan2 ? 1.0f - fans.blend : 0.0f);
  return out;
}

PhotonUniformBytes pack_photon_uniforms(const harness::Scene& s, const PhotonPass& pass) {
  PhotonUniformBytes out{};
  Writer<kPhotonUniformsSize> w{out};
  w.vec3f(0, s.glass.b, s.radius);
  w.vec3f(16, s.glass.c, s.length / 2.0f);
  w.u32(32, std::max(s.sides, 3u));
  w.f32(36, s.roll);
  w.u32(40, pass.photons);
  // Adding 1 keeps the first dispatch's seed non-zero; the product wraps in 32 bits.
  w.u32(44, (pass.dispatch + 1u) * 2246822519u);
  w.vec3f(48, s.beam_origin, s.beam_radius);
  w.vec3f(64, harness::unit_or_zero(s.beam_dir), s.beam_lo_nm);
  w.f32(80, s.beam_hi_nm);
  w.f32(84, s.divergence);
  w.vec3f(96, s.wall_point, s.wall_half_u);
  w.vec3f(112, harness::unit_or_zero(s.wall_normal), s.wall_half_v);
  w.u32(128, pass.wall_res_u);
  w.u32(132, pass.wall_res_v);
  w.u32(136, static_cast<uint32_t>(s.shape));
  w.vec3f(144, s.center, s.bevel);
  return out;
}

RasterUniformBytes pack_raster_uniforms(const harness::Scene& scene, float aspect) {
  RasterUniformBytes out{};
  Writer<kRasterUniformsSize> w{out};
  const glm::mat4 m = scene.camera.view_proj(aspect);
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) w.f32(static_cast<std::size_t>(col * 16 + row * 4), m[col][row]);
  w.vec3(64, scene.camera.eye());
  // The glass's refractive index at three wavelengths, in red, green, blue order.
  w.vec3(80, {harness::glass_index(scene.glass, 680.0f), harness::glass_index(scene.glass, 550.0f),
              harness::glass_index(scene.glass, 440.0f)});
  w.vec3(96, harness::unit_or_zero(scene.beam_dir));
  return out;
}

}  // namespace morvane::prism
