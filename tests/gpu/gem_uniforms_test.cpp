// The tracer's uniform block, read back byte by byte at the offsets the
// shader declares: every field in its place, every pad zero, the camera
// basis, the light packing (skipped slots, panels aimed straight up or
// down) and the normalised sun direction.
#include "gpu/gem_uniforms.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "tracer_fixtures.h"

namespace morvane::gpu {
namespace {

using Bytes = std::array<std::byte, kUniformsSize>;

// memcpy reads a 4-byte word at any offset without alignment or aliasing concerns.
uint32_t u32_at(const Bytes& b, uint32_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}
float f32_at(const Bytes& b, uint32_t offset) {
  float v = 0;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}
glm::vec3 vec3_at(const Bytes& b, uint32_t offset) {
  return {f32_at(b, offset), f32_at(b, offset + 4), f32_at(b, offset + 8)};
}
// The bit pattern of a float, so expected values compare exactly and -0.0 differs from 0.0.
uint32_t bits(float f) {
  uint32_t v = 0;
  std::memcpy(&v, &f, 4);
  return v;
}

// Four light slots of four 16-byte rows start at byte 208 and end at 208 + 4 x 64 = 464, where the
// set-mode word sits.
constexpr uint32_t kLightsAt = 208;
constexpr uint32_t kLightSize = 64;

// The words of the block that hold a value, with the value they must hold.
// Camera and light edges are computed, and checked separately.
class Expected {
 public:
  // Expected words keyed by byte offset. Writing an offset twice keeps the last value.
  void f(uint32_t offset, float v) { words_[offset] = bits(v); }
  void u(uint32_t offset, uint32_t v) { words_[offset] = v; }
  void v3(uint32_t offset, scene::Vec3 v) {
    f(offset, v.x);
    f(offset + 4, v.y);
    f(offset + 8, v.z);
  }
  void v4(uint32_t offset, scene::Vec4 v) {
    v3(offset, {v.x, v.y, v.z});
    f(offset + 12, v.w);
  }
  // Marks words whose value is checked by another test, so the walk below neither compares them
  // nor demands zero.
  void computed(uint32_t offset, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) computed_.insert(offset + 4 * i);
  }
  const std::map<uint32_t, uint32_t>& words() const { return words_; }
  bool is_computed(uint32_t offset) const { return computed_.count(offset) != 0; }

 private:
  // Byte offset to expected 32-bit word.
  std::map<uint32_t, uint32_t> words_;
  // Offsets of the computed words.
  std::set<uint32_t> computed_;
};

// The offset table of the block, filled from the scene's own fields.
Expected offset_table(const scene::GemScene& s, const DispatchState& d, uint32_t light_count) {
  Expected e;
  // Bytes 0 to 15: the camera position's three words and the tangent of half the field of view.
  // Each of the camera's vec3 rows leaves its fourth word a pad that must stay zero.
  e.computed(0, 4);   // cam_pos, tan_half_fov
  e.computed(16, 3);  // cam_fwd
  e.computed(32, 3);  // cam_right
  e.computed(48, 3);  // cam_up
  e.v3(64, s.sell_b);
  e.f(76, s.floor_y);
  e.v3(80, s.sell_c);
  e.f(92, s.floor_gloss);
  e.u(96, d.width);
  e.u(100, d.height);
  e.u(104, d.frame);
  // Same seed as predicted(): multiply, wrap at 32 bits, then xor with the salt.
  e.u(108, d.frame * 2654435761u ^ d.salt);
  // The wavelength band's ends are fixed in the block whatever the scene holds.
  e.f(112, 390.0f);
  e.f(116, 720.0f);
  e.u(120, light_count);
  e.f(124, s.floor_albedo);
  // Radiance clamp fixed at 12, the clamp predicted() also applies.
  e.f(128, 12.0f);
  e.f(132, s.aperture);
  e.f(136, s.focus);
  e.f(140, s.floor_on ? 1.0f : 0.0f);
  e.v4(144, s.decal_rect);
  e.v3(160, s.env_tint);
  e.f(172, s.back_pow);
  e.v3(176, s.back_lo);
  e.f(188, s.decal_ink);
  e.v3(192, s.back_hi);
  // Only the kept lights' vec3 words are exempt. Their fourth words and every unused slot must be
  // zero.
  for (uint32_t i = 0; i < light_count; ++i) {
    const uint32_t at = kLightsAt + i * kLightSize;
    e.computed(at, 3);       // pos
    e.computed(at + 16, 3);  // u
    e.computed(at + 32, 3);  // v
    e.computed(at + 48, 3);  // emit
  }
  e.u(464, s.set.on ? 1u : 0u);
  e.f(468, s.set.sun_softness);
  e.f(472, s.set.sun_ambient);
  e.f(476, s.set.floor_rough);
  e.computed(480, 3);  // sun_dir
  e.f(492, s.set.sky_mix);
  e.v3(496, s.set.sun_color);
  e.v3(512, s.set.floor_tint);
  const scene::Gobo& g = s.set.gobo;
  e.v4(528, {g.freq, g.duty, g.blur, g.warp});
  e.v4(544, {g.center.x, g.center.y, g.pool_near, g.pool_far});
  e.v4(560, {s.set.tooth, s.set.tooth_scale, s.set.mottle, s.set.gobo_depth});
  e.v3(576, s.gem_absorb);
  e.f(588, s.shade_clay ? 1.0f : 0.0f);
  for (uint32_t i = 0; i < 7; ++i) {
    e.v4(592 + 16 * i, s.card_o[i]);
    e.v4(704 + 16 * i, s.card_u[i]);
    e.v4(816 + 16 * i, s.card_v[i]);
  }
  e.v3(928, s.metal_f0);
  e.f(940, s.metal_gloss);
  e.f(944, s.bg_vertical);
  // A batch of 0 is stored as 1.
  e.u(948, std::max(d.batch, 1u));
  e.u(952, d.salt);
  e.f(956, s.smoke_t);
  e.v3(960, s.gem_absorb_hi);
  e.f(972, s.gem_grad);
  e.v4(976, {s.gem_grad_y0, s.gem_grad_y1, s.glass_rough, s.glass_milk});
  e.f(992, s.bg_backlit);
  // Three gain words at 996, 1000 and 1004, leaving 1004 to 1007 before expl at 1008.
  e.computed(996, 3);  // wl_gain, checked on its own below
  e.v4(1008, s.expl);
  e.v4(1024, s.expl2);
  e.v4(1040, s.haze);
  return e;
}

// Four dispatch states against one scene with three usable lights.
TEST(GemUniforms, EveryFieldAtItsOffsetAndEveryPadZero) {
  const scene::GemScene s = testing::distinct_scene();
  struct Case {
    const char* name;
    DispatchState d;
  };
  const Case cases[] = {
      {"first dispatch", {96, 72, 0, 0, 1}},
      {"later frame, salted", {506, 17, 37, 0x9E3779B9u * 5u, 16}},
      {"seed wraps", {17, 3, 0xFFFFFFF0u, 0x12345678u, 4}},
      {"batch 0 counts as 1", {8, 8, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = uniform_bytes(pack_uniforms(s, c.d));
    const Expected e = offset_table(s, c.d, 3);
    // Every word of the block is either an expected value, a computed word, or a pad that must
    // read zero. A field packed at a new offset fails here until the table lists it.
    for (uint32_t at = 0; at < kUniformsSize; at += 4) {
      auto it = e.words().find(at);
      if (it != e.words().end()) {
        EXPECT_EQ(u32_at(b, at), it->second) << "field at byte " << at;
      } else if (!e.is_computed(at)) {
        EXPECT_EQ(u32_at(b, at), 0u) << "pad at byte " << at << " is not zero";
      }
    }
  }
}

// The orbit camera seen from outside: position on the orbit, forward at
// the target, right horizontal, an orthonormal right-handed basis.
TEST(GemUniforms, CameraBasisOrbitsTheTarget) {
  struct Case {
    float yaw, pitch, distance;
  };
  for (Case c : {Case{0.0f, 0.0f, 5.0f}, Case{1.5708f, 0.07f, 7.4f}, Case{-2.4f, -0.6f, 3.0f},
                 Case{0.9f, 1.5f, 40.0f}}) {
    SCOPED_TRACE(::testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
    scene::GemScene s;
    s.camera = {{1.0f, 2.0f, 3.0f}, c.distance, c.yaw, c.pitch, 0.5f};
    const Bytes b = uniform_bytes(pack_uniforms(s, {8, 8, 0, 0, 1}));
    const glm::dvec3 target(1, 2, 3);
    // Unit vector from the target to the camera: yaw turns about +y from +x toward +z, and pitch
    // raises it.
    const glm::dvec3 orbit(std::cos(c.yaw) * std::cos(c.pitch), std::sin(c.pitch), std::sin(c.yaw) * std::cos(c.pitch));
    const glm::dvec3 pos(vec3_at(b, 0)), fwd(vec3_at(b, 16)), right(vec3_at(b, 32)), up(vec3_at(b, 48));
    // Tolerance scales with distance, up to 40 units here.
    EXPECT_LT(glm::length(pos - (target + orbit * double(c.distance))), 1e-5 * c.distance);
    // The camera's last field, 0.5, is the full field of view, so the block holds tan(0.25).
    EXPECT_NEAR(f32_at(b, 12), std::tan(0.25), 1e-6);
    EXPECT_LT(glm::length(fwd + orbit), 1e-6) << "forward must point at the target";
    // Exactly zero: the right vector is built with no vertical part.
    EXPECT_EQ(right.y, 0.0);
    EXPECT_NEAR(glm::length(right), 1.0, 1e-6);
    EXPECT_NEAR(glm::length(up), 1.0, 1e-6);
    EXPECT_NEAR(glm::dot(fwd, right), 0.0, 1e-6);
    EXPECT_NEAR(glm::dot(fwd, up), 0.0, 1e-6);
    EXPECT_GT(up.y, 0.0) << "the image's up is the world's up side";
    // With right = fwd x up, the basis is right-handed.
    EXPECT_LT(glm::length(glm::cross(fwd, up) - right), 1e-6) << "right-handed: fwd x up = right";
  }
  // Yaw 0 from +x: forward -x, right -z, up +y, exactly.
  scene::GemScene s;
  // Yaw 0, pitch 0, distance 5 from the origin puts the camera at (5, 0, 0), looking down -x.
  s.camera = {{0.0f, 0.0f, 0.0f}, 5.0f, 0.0f, 0.0f, 0.5f};
  const Bytes b = uniform_bytes(pack_uniforms(s, {8, 8, 0, 0, 1}));
  EXPECT_EQ(vec3_at(b, 0), glm::vec3(5, 0, 0));
  EXPECT_EQ(vec3_at(b, 16), glm::vec3(-1, 0, 0));
  EXPECT_EQ(vec3_at(b, 32), glm::vec3(0, 0, -1));
  EXPECT_EQ(vec3_at(b, 48), glm::vec3(0, 1, 0));
}

TEST(GemUniforms, CameraOnItsTargetIsNotUsable) {
  scene::Camera c;
  // The default camera has a non-zero distance and finite angles.
  EXPECT_TRUE(camera_basis(c).usable());
  c.distance = 0.0f;
  EXPECT_FALSE(camera_basis(c).usable());
  c.distance = 5.0f;
  // A NaN yaw makes the basis unusable even at a normal distance.
  c.yaw = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(camera_basis(c).usable());
}

// Slot 1 is off, slot 2 points straight down: the kept slots 0, 2, 3 fill
// the array from the front and the last slot stays zero.
TEST(GemUniforms, LightsPackKeptSlotsWithoutGaps) {
  const scene::GemScene s = testing::distinct_scene();
  const Bytes b = uniform_bytes(pack_uniforms(s, {8, 8, 0, 0, 1}));
  // Count word at byte 120: three kept slots.
  EXPECT_EQ(u32_at(b, 120), 3u);
  const size_t kept[] = {0, 2, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(::testing::Message() << "uniform light " << i);
    const scene::Light& l = s.lights[kept[i]];
    const uint32_t at = kLightsAt + i * kLightSize;
    const glm::vec3 pos(l.pos.x, l.pos.y, l.pos.z), aim(l.aim.x, l.aim.y, l.aim.z);
    EXPECT_EQ(vec3_at(b, at), pos);
    EXPECT_EQ(vec3_at(b, at + 48), glm::vec3(l.radiance.x, l.radiance.y, l.radiance.z));
    const glm::vec3 u = vec3_at(b, at + 16), v = vec3_at(b, at + 32);
    const glm::vec3 dir = glm::normalize(aim - pos);
    // u and v are the panel's half-sides, scaled to half_w and half_h.
    EXPECT_NEAR(glm::length(u), l.half_w, 1e-5);
    EXPECT_NEAR(glm::length(v), l.half_h, 1e-5);
    EXPECT_EQ(u.y, 0.0f) << "the panel's side is horizontal";
    EXPECT_NEAR(glm::dot(u, v), 0.0f, 1e-5);
    // The panel emits along cross(u, v), towards its aim point.
    EXPECT_GT(glm::dot(glm::normalize(glm::cross(u, v)), dir), 0.99999f);
  }
  // The straight-down panel takes the side (1, 0, 0).
  EXPECT_EQ(vec3_at(b, kLightsAt + kLightSize + 16), glm::vec3(1.5f, 0.0f, 0.0f));
  // cross((1.5, 0, 0), (0, 0, 1.25)) = (0, -1.875, 0), so the panel faces down, toward its aim.
  EXPECT_EQ(vec3_at(b, kLightsAt + kLightSize + 32), glm::vec3(0.0f, 0.0f, 1.25f));
  // Slot 3, bytes 400 to 463, is left all zero.
  for (uint32_t at = kLightsAt + 3 * kLightSize; at < kLightsAt + 4 * kLightSize; at += 4)
    EXPECT_EQ(u32_at(b, at), 0u) << "unused light slot at byte " << at;
}

TEST(GemUniforms, LightSlotsThatCannotEmitAreSkipped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const scene::Light lit{{0.0f, 4.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, 1.0f, 1.0f, {2.0f, 2.0f, 2.0f}};
  struct Case {
    const char* name;
    scene::Light light;
  };
  const Case off[] = {
      {"zero radiance", {{0, 4, 3}, {0, 1, 0}, 1, 1, {0, 0, 0}}},
      {"negative zero radiance", {{0, 4, 3}, {0, 1, 0}, 1, 1, {-0.0f, 0, 0}}},
      {"NaN radiance", {{0, 4, 3}, {0, 1, 0}, 1, 1, {nan, 1, 1}}},
      {"aimed at its own centre", {{0, 4, 3}, {0, 4, 3}, 1, 1, {2, 2, 2}}},
      {"aim not a number", {{0, 4, 3}, {nan, 1, 0}, 1, 1, {2, 2, 2}}},
  };
  for (const Case& c : off) {
    SCOPED_TRACE(c.name);
    // The lit light sits in slot 1 between unusable ones. Packing moves it to the front, so count
    // is 1 and slots 1 to 3 are empty.
    const PackedLights packed = pack_lights({c.light, lit, c.light, c.light});
    EXPECT_EQ(packed.count, 1u);
    EXPECT_EQ(packed.lights[0].pos, glm::vec3(0.0f, 4.0f, 3.0f));
    EXPECT_EQ(packed.lights[0].emit, glm::vec3(2.0f));
    // Empty slots carry zero radiance, and zero radiance emits nothing.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(packed.lights[i].emit, glm::vec3(0.0f));
  }
  // Every slot dark: no lights and an all-zero array.
  scene::GemScene s;
  // Dark slots are dropped like the unusable ones, so the count is 0.
  for (auto& l : s.lights) l.radiance = {0, 0, 0};
  const Bytes b = uniform_bytes(pack_uniforms(s, {8, 8, 0, 0, 1}));
  EXPECT_EQ(u32_at(b, 120), 0u);
  for (uint32_t at = kLightsAt; at < kLightsAt + 4 * kLightSize; at += 4) EXPECT_EQ(u32_at(b, at), 0u) << at;
}

TEST(GemUniforms, PanelAimedStraightUpTakesSidePlusX) {
  // The panel is at the origin, aimed at (0, 5, 0), half-sides 2 and 3.
  const scene::Light up{{0.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, 2.0f, 3.0f, {1.0f, 1.0f, 1.0f}};
  const PackedLights packed = pack_lights({up, up, up, up});
  ASSERT_EQ(packed.count, 4u);
  EXPECT_EQ(packed.lights[0].u, glm::vec3(2.0f, 0.0f, 0.0f));
  // cross((2, 0, 0), (0, 0, -3)) = (0, 6, 0): side +x with v along -z makes the normal point up.
  EXPECT_EQ(packed.lights[0].v, glm::vec3(0.0f, 0.0f, -3.0f));
  EXPECT_EQ(glm::normalize(glm::cross(packed.lights[0].u, packed.lights[0].v)), glm::vec3(0.0f, 1.0f, 0.0f));
}

TEST(GemUniforms, SunDirectionIsNormalisedOrZero) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    scene::Vec3 in;
    glm::vec3 out;
  };
  const Case cases[] = {
      {{0.0f, 3.0f, -4.0f}, {0.0f, 0.6f, -0.8f}},
      {{-2.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{1e-30f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},  // squared length underflows
      {{1e20f, 1e20f, 0.0f}, {0.0f, 0.0f, 0.0f}},  // squared length overflows
      {{inf, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    scene::GemScene s;
    s.set.sun_dir = c.in;
    const Bytes b = uniform_bytes(pack_uniforms(s, {8, 8, 0, 0, 1}));
    // The sun direction's three words start at byte 480.
    const glm::vec3 got = vec3_at(b, 480);
    SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    EXPECT_NEAR(got.x, c.out.x, 1e-7f);
    EXPECT_NEAR(got.y, c.out.y, 1e-7f);
    EXPECT_NEAR(got.z, c.out.z, 1e-7f);
  }
}

TEST(GemUniforms, SwitchesPackAsOneAndZero) {
  scene::GemScene s;
  s.set.on = false;
  s.floor_on = false;
  s.shade_clay = false;
  Bytes b = uniform_bytes(pack_uniforms(s, {8, 8, 0, 0, 1}));
  // set_mode is a u32 word; floor_on and shade_clay are floats, 0.0 or 1.0.
  EXPECT_EQ(u32_at(b, 464), 0u);
  EXPECT_EQ(f32_at(b, 140), 0.0f);
  EXPECT_EQ(f32_at(b, 588), 0.0f);
  s.set.on = s.floor_on = s.shade_clay = true;
  b = uniform_bytes(pack_uniforms(s, {8, 8, 0, 0, 1}));
  EXPECT_EQ(u32_at(b, 464), 1u);
  EXPECT_EQ(f32_at(b, 140), 1.0f);
  EXPECT_EQ(f32_at(b, 588), 1.0f);
}

// The wavelength colour's gains make its band average white. The raw
// averages over the tracer's band, found independently, are about
// (1.602, 1.049, 0.992); any band's gained mean, taken by Simpson's rule on
// a grid of its own, is (1, 1, 1).
TEST(GemUniforms, WavelengthGainMakesTheBandAverageWhite) {
  // The gains are the reciprocals of the band's raw averages.
  const glm::vec3 packed = wavelength_gain(390.0f, 720.0f);
  EXPECT_NEAR(1.0f / packed.r, 1.6016f, 1e-3f);
  EXPECT_NEAR(1.0f / packed.g, 1.0488f, 1e-3f);
  EXPECT_NEAR(1.0f / packed.b, 0.9924f, 1e-3f);
  const Uniforms u = pack_uniforms(testing::distinct_scene(), {8, 8, 0, 0, 1});
  // The gains are compared exactly, so the block must carry the same values wavelength_gain
  // returns.
  EXPECT_EQ(glm::vec3(u.wl_gain_r, u.wl_gain_g, u.wl_gain_b), packed) << "the block carries the band's gains";

  struct Band {
    float lo, hi;
  };
  for (const Band b : {Band{390.0f, 720.0f}, Band{450.0f, 650.0f}, Band{380.0f, 780.0f}, Band{500.0f, 501.0f}}) {
    SCOPED_TRACE(std::to_string(b.lo) + " to " + std::to_string(b.hi) + " nm");
    const glm::vec3 gain = wavelength_gain(b.lo, b.hi);
    // Simpson's rule needs an even number of intervals.
    const int n = 2000;  // even
    const double h = (double{b.hi} - b.lo) / n;
    glm::dvec3 sum(0.0);
    for (int i = 0; i <= n; ++i) {
      // Simpson weights: 1 at each end, then 4, 2, 4, ..., 2, 4 inside.
      const double weight = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
      sum += weight * wavelength_rgb(b.lo + i * h);
    }
    // The sum times h / 3 approximates the integral, and dividing by the band width turns it into
    // the mean.
    const glm::dvec3 mean = sum * (h / 3.0) / (double{b.hi} - b.lo);
    for (int c = 0; c < 3; ++c) {
      // A channel the band never reaches (red at 500 nm) has nothing to scale.
      if (mean[c] == 0.0) EXPECT_EQ(gain[c], 1.0f) << "channel " << c;
      else EXPECT_NEAR(mean[c] * gain[c], 1.0, 1e-5) << "channel " << c;
    }
  }
}

// A band with nothing to average keeps the colour as it is; a band far too
// wide still finishes, with finite gains.
TEST(GemUniforms, WavelengthGainOfADegenerateBandIsOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Band {
    float lo, hi;
    const char* what;
  };
  for (const Band b : {Band{500.0f, 500.0f, "empty"}, Band{720.0f, 390.0f, "reversed"}, Band{nan, 720.0f, "NaN"},
                       Band{390.0f, inf, "infinite"}, Band{2000.0f, 3000.0f, "no colour at all"}}) {
    // Empty, reversed, non-finite, and out-of-spectrum bands all leave the gain at 1 on every
    // channel.
    EXPECT_EQ(wavelength_gain(b.lo, b.hi), glm::vec3(1.0f)) << b.what;
  }
  // A band 2e30 wide still gives finite gains on every channel.
  const glm::vec3 wide = wavelength_gain(-1e30f, 1e30f);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(wide[c])) << "channel " << c;
}

}  // namespace
}  // namespace morvane::gpu
