/*
 * Packs the fixed scene constants, the look, the mode and the per-dispatch counts into the
 * 128-byte uniform block at explicit byte offsets. Each vec3 takes 12 bytes starting on a 16-byte
 * boundary, and a scalar fills the 4 bytes after it. The counts follow as plain u32 words from
 * offset 92.
 */
#include "cloud/cloud_uniforms.h"

#include <cstring>

namespace morvane::cloud {
namespace {

// The camera stands on the ground 13 m south of the deck's centre line and
// looks north, tilted up; the sun is high in the north-east.
constexpr float kCamPos[3] = {0.0f, -13.0f, 1.3f};
constexpr float kTanHalfFov = 0.52056706f;
constexpr float kCamFwd[3] = {0.0f, 0.94655883f, 0.32253116f};
constexpr float kCamRight[3] = {1.0f, 0.0f, 0.0f};
constexpr float kCamUp[3] = {0.0f, -0.32253116f, 0.94655883f};
constexpr float kAnisotropy = 0.7f;
constexpr float kSunDir[3] = {0.31221217f, 0.64523846f, 0.69727385f};
constexpr float kAlbedo = 0.985f;
constexpr float kSunRad[3] = {5.0f, 4.8f, 4.5f};

class Writer {
 public:
  explicit Writer(UniformBytes& out) : out_(out) {}
  // memcpy stores the value's bytes in host order, whatever the alignment of the offset.
  void f32(std::size_t offset, float v) { std::memcpy(out_.data() + offset, &v, 4); }
  void u32(std::size_t offset, uint32_t v) { std::memcpy(out_.data() + offset, &v, 4); }
  void vec3(std::size_t offset, const float (&v)[3]) {
    for (std::size_t i = 0; i < 3; ++i) f32(offset + 4 * i, v[i]);
  }

 private:
  UniformBytes& out_;
};

}  // namespace

std::string_view mode_name(Mode mode) { return mode == Mode::Path ? "path" : "march"; }

// The multiplication wraps modulo 2^32. Frame 0 gives 1, frame 1 gives 2654435770, and frame 2
// gives 5308871538 - 4294967296 + 1 = 1013904243.
uint32_t seed_word(uint32_t frame_index) { return 1u + frame_index * 2654435769u; }

UniformBytes pack_uniforms(Mode mode, const Look& look, const Dispatch& dispatch) {
  // Value-initialised, so every byte not written below is zero, the tail padding included.
  UniformBytes out{};
  Writer w(out);
  w.vec3(0, kCamPos);
  w.f32(12, kTanHalfFov);
  w.vec3(16, kCamFwd);
  w.f32(28, look.exposure);
  w.vec3(32, kCamRight);
  w.f32(44, look.sigma);
  w.vec3(48, kCamUp);
  w.f32(60, kAnisotropy);
  w.vec3(64, kSunDir);
  w.f32(76, kAlbedo);
  w.vec3(80, kSunRad);
  // The word stored is the enum's value: 0 for March, 1 for Path.
  w.u32(92, static_cast<uint32_t>(mode));
  w.u32(96, dispatch.width);
  w.u32(100, dispatch.height);
  w.u32(104, dispatch.frame_index);
  w.u32(108, seed_word(dispatch.frame_index));
  w.u32(112, dispatch.batch);
  return out;  // 116 to 127: padding, zero
}

}  // namespace morvane::cloud
