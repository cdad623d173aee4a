// GemScene: the render-state record. Every knob of a rendered scene lives
// here: the procedural subject's geometry parameters, camera, studio lights,
// floor and backdrop, the stone's glass, the paper set, output size and
// samples, and the colour grade. A plain value: fixed size, no owned memory,
// copied freely; every renderer takes its own copy and may adjust it.
//
// Scene files and the tier keys reach the knobs by name through the knob
// walk (knob_walk.h); the field names here follow the knob keys.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace morvane::scene {

struct Vec2 {
  float x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};

// x, y, z; or r, g, b where a knob key says so.
struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vec4&) const = default;
};

// The orbit camera: it looks at `target` from `distance` along the
// direction (cos yaw cos pitch, sin pitch, sin yaw cos pitch).
struct Camera {
  Vec3 target{0.0f, 1.1f, 0.0f};
  float distance = 7.4f;
  float yaw = 1.5708f;  // pi/2 to four places, not exactly pi/2
  float pitch = 0.07f;
  float fov_y = 0.38397244f;  // 22 degrees
  bool operator==(const Camera&) const = default;
};

// Geometry tier: read by the recipes' mesh generators.
struct Params {
  uint32_t seed = 7;
  uint32_t subdiv = 6;
  Vec3 scale{1.0f, 1.18f, 0.92f};
  float base_noise = 0.08f;
  float pnorm = 1.42f;
  uint32_t trigons = 26;
  uint32_t cuts = 8;
  float cut_min = 0.68f;
  float cut_max = 0.9f;
  uint32_t scoops = 2;
  float scoop_depth_min = 0.1f;
  float scoop_depth_max = 0.2f;
  float striation = 1.0f;
  float frost = 0.0016f;
  float wave = 0.006f;
  float height = 2.3f;
  float spin = 0.0f;
  uint32_t tire_lugs = 15;
  float tire_block_w = 0.74f;
  float tire_block_h = 0.245f;
  float tire_chamfer = 0.24f;
  bool operator==(const Params&) const = default;
};

// Geometry tier: the avatar body's shape, colours and preview pose.
struct Avatar {
  float gender = 0.45f;  // -1 masculine to +1 feminine
  Vec3 skin{0.72f, 0.43f, 0.30f};
  Vec3 eyes{0.24f, 0.42f, 0.72f};
  Vec3 hair{0.22f, 0.46f, 0.95f};
  uint32_t hair_style = 0;  // 0 long, 1 bob, 2 short
  uint32_t anim = 0;
  float anim_t = 0.0f;
  bool operator==(const Avatar&) const = default;
};

// A rect softbox; zero radiance switches the slot off.
struct Light {
  Vec3 pos;
  Vec3 aim;
  float half_w = 0;
  float half_h = 0;
  Vec3 radiance;
  bool operator==(const Light&) const = default;
};

struct Gobo {
  Vec2 center;  // on the floor: (x, z)
  float freq = 0.0f;
  float duty = 0.5f;
  float blur = 0.1f;
  float warp = 0.0f;
  float pool_near = 0.0f;
  float pool_far = 1000000000.0f;
  bool operator==(const Gobo&) const = default;
};

// The paper cyclorama: analytic sun and sky dome instead of the black studio.
struct PaperSet {
  bool on = false;
  Vec3 sun_dir{-0.7f, 0.66f, -0.3f};  // towards the sun; normalised when packed
  Vec3 sun_color;
  float sun_softness = 0.05f;
  float sun_ambient = 0.0f;
  Vec3 floor_tint;
  float floor_rough = 0.0f;
  float tooth = 0.0f;
  float tooth_scale = 1.0f;
  float mottle = 0.0f;
  float sky_mix = 1.0f;
  // With gobo.freq 0 the default multiplies the key light by zero.
  float gobo_depth = 1.0f;
  Gobo gobo;
  bool operator==(const PaperSet&) const = default;
};

struct Output {
  uint32_t width = 1200;
  uint32_t height = 950;
  uint32_t samples = 1024;
  float bloom = 0.0f;
  bool operator==(const Output&) const = default;
};

inline constexpr std::size_t kCardSlots = 7;  // slots "a" to "g"
inline constexpr std::size_t kLightSlots = 4;

struct GemScene {
  // Camera and lens.
  Camera camera;
  float aperture = 0.0f;  // thin-lens radius; 0 = pinhole
  float focus = 7.4f;

  // Card frames of the tide recipe, copied to the shader unchanged:
  // origins (w = emissive gain) and edges (w = 1/|edge|^2).
  std::array<Vec4, kCardSlots> card_o{};
  std::array<Vec4, kCardSlots> card_u{};
  std::array<Vec4, kCardSlots> card_v{};

  Params params;
  float decal_ink = 1.0f;  // knob "scene.decal_ink"
  Avatar avatar;

  // Stone glass and tint.
  Vec3 gem_absorb;
  Vec3 gem_absorb_hi;
  float gem_grad = 0.0f;
  float gem_grad_y0 = 0.0f;
  float gem_grad_y1 = 1.0f;
  float glass_rough = 0.0f;
  float glass_milk = 0.0f;
  float bg_backlit = 0.0f;
  // Code only: the glass preset's name and Sellmeier coefficients (glass.h).
  std::string_view glass = "diamond";
  Vec3 sell_b{0.3306f, 4.3356f, 0.0f};
  Vec3 sell_c{0.030625f, 0.011236f, 100.0f};

  std::array<Light, kLightSlots> lights{{
      {{-3.4f, 4.8f, 4.6f}, {0.0f, 1.1f, 0.0f}, 2.8f, 2.0f, {3.6f, 3.6f, 3.6f}},
      {{4.4f, 2.1f, 2.2f}, {0.0f, 1.1f, 0.0f}, 2.2f, 1.6f, {4.4f, 4.4f, 4.4f}},
      {{0.7f, 5.4f, -1.8f}, {0.0f, 1.1f, 0.0f}, 1.5f, 1.1f, {2.6f, 2.6f, 2.6f}},
      {{0.0f, 9.0f, 0.0f}, {0.0f, 1.1f, 0.0f}, 0.1f, 0.0f, {0.0f, 0.0f, 0.0f}},
  }};

  // Floor, backdrop and exposure.
  float floor_y = 0.0f;
  float floor_gloss = 400.0f;
  float floor_albedo = 0.012f;
  bool floor_on = true;
  bool shade_clay = false;
  Vec3 env_tint{0.12f, 0.12f, 0.12f};
  Vec3 back_lo;  // backdrop glow at the frame edges
  Vec3 back_hi;  // and in the core; both zero = pure black
  float back_pow = 2.4f;
  float bg_vertical = 0.0f;  // code only: non-zero = linear vertical gradient
  float smoke_t = 0.0f;
  Vec3 metal_f0{0.9f, 0.9f, 0.92f};  // code only
  float metal_gloss = 900.0f;        // code only
  float exposure = 1.55f;

  // Grade, read by the tonemapper.
  Vec3 grade_wb{0.93f, 1.0f, 1.1f};
  float grade_sat = 0.72f;
  float grade_black = 0.018f;
  float grade_vignette = 0.0f;
  float grade_grain = 0.0f;
  float grade_warm = 0.0f;
  float grade_glare = 0.0f;
  float grade_ca = 0.0f;
  float grade_glow = 0.0f;
  float grade_denoise = 0.0f;
  float grade_sharpen = 0.0f;

  PaperSet set;
  Output render;

  // Code only: decal placement and effect volumes.
  Vec4 decal_rect;  // (min x, min z, 1/width, 1/height); 1/width 0 = no decal
  Vec4 expl;        // impact volume: centre xyz, radius w (0 = off)
  Vec4 expl2;       // impact: age x, emission gain y, ground burst z
  Vec4 haze;        // dust colour xyz, density w (0 = off)
  uint32_t grain_seed = 0;

  bool operator==(const GemScene&) const = default;

  // The defaults with the petrol stone's camera distance, striation,
  // teal backdrop glow, vignette and grain.
  static GemScene petrol();
};

}  // namespace morvane::scene
