// The fixed studio worlds: pure functions of nothing.
#include "scene/studios.h"

#include <cmath>

#include "scene/glass.h"
#include "util/log.h"

namespace morvane::scene {
namespace {

// Wraps the Light aggregate so each slot reads as position, aim point, half width, half height and
// radiance, in that order.
Light softbox(Vec3 pos, Vec3 aim, float half_w, float half_h, Vec3 radiance) {
  return Light{pos, aim, half_w, half_h, radiance};
}

// The stone overrides the gem and petrol recipes share.
GemScene gem_base() {
  // Starts from the default record, so any field not set here keeps its default in both recipes
  // built on it.
  GemScene s;
  s.params.seed = 31;
  s.back_lo = {0.002f, 0.006f, 0.007f};
  s.back_hi = {0.011f, 0.032f, 0.036f};
  s.back_pow = 0.7f;
  s.grade_vignette = 0.26f;
  s.grade_grain = 1.0f;
  return s;
}

}  // namespace

GemScene blank_scene() {
  GemScene s;
  set_glass(s, *glass_named("N-BK7"));
  s.params.height = 1.6f;
  s.camera.target = {0.0f, 0.8f, 0.0f};
  s.camera.distance = 9.0f;
  s.camera.yaw = 2.05f;
  s.camera.pitch = 0.3f;
  s.focus = 9.0f;
  s.floor_albedo = 0.13f;
  return s;
}

// The plain gem recipe is exactly the shared stone overrides, with no further changes.
GemScene gem_scene() { return gem_base(); }

GemScene petrol_scene() {
  // Takes the gem overrides and then changes only the camera distance, the matching focus and the
  // striation.
  GemScene s = gem_base();
  s.camera.distance = 10.6f;
  s.focus = 10.6f;
  s.params.striation = 0.28f;
  return s;
}

GemScene emerald_scene() {
  // Built from the default record rather than from gem_base: it repeats the seed, vignette, grain
  // and backdrop power by hand, so a change to gem_base does not reach this recipe.
  GemScene s;
  s.params.seed = 31;
  s.params.striation = 0.28f;
  set_glass(s, *glass_named("emerald"));
  s.gem_absorb = {1.9f, 0.3f, 0.95f};
  s.camera.distance = 10.6f;
  s.focus = 10.6f;
  s.back_lo = {0.0f, 0.0f, 0.0f};
  s.back_hi = {0.0f, 0.0f, 0.0f};
  s.back_pow = 0.7f;
  s.grade_vignette = 0.26f;
  s.grade_grain = 1.0f;
  return s;
}

GemScene tire_scene() {
  GemScene s;
  s.params.seed = 1;
  s.camera.target = {0.0f, 0.0f, 0.0f};
  s.camera.distance = 6.6f;
  s.camera.yaw = 1.5708f;
  s.camera.pitch = 0.06f;
  s.camera.fov_y = 0.52359879f;  // 30 degrees
  s.aperture = 0.05f;
  s.focus = 6.6f;
  s.floor_on = false;
  // Lights 0 to 2 all aim at the world origin, which is also the camera target here.
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  s.lights[0] = softbox({-5.4f, 5.0f, 3.8f}, origin, 2.1f, 2.7f, {9.2f, 9.2f, 9.5f});
  s.lights[1] = softbox({5.6f, -0.6f, 3.4f}, origin, 2.6f, 2.6f, {0.85f, 0.9f, 1.02f});
  s.lights[2] = softbox({5.0f, 3.4f, -4.0f}, origin, 1.5f, 2.4f, {7.0f, 7.0f, 7.6f});
  // Slot 3 is filled as a tiny softbox with zero radiance, so it adds no light.
  s.lights[3] = softbox({0.0f, 9.0f, 0.0f}, origin, 0.1f, 0.1f, {0.0f, 0.0f, 0.0f});
  // The studio pose applied to the op axes Z, X, Y: how the sidewall
  // material finds its polar coordinates; w = 1 switches the lettering on.
  s.card_o[0] = {-0.48502025f, 0.40776044f, 0.77361923f, 1.0f};
  // Together with card_o[0] above, these two vectors give the sidewall material its frame; their w
  // is 0 while card_o[0].w acts as the lettering switch.
  s.card_u[0] = {0.8472551f, 0.0f, 0.5311862f, 0.0f};
  s.card_v[0] = {0.21659672f, 0.9130889f, -0.3454771f, 0.0f};
  s.exposure = 1.03f;
  s.env_tint = {0.1f, 0.1f, 0.1f};
  s.back_lo = {0.014f, 0.014f, 0.016f};
  s.back_hi = {0.3f, 0.3f, 0.31f};
  s.bg_vertical = 1.0f;
  s.metal_f0 = {0.85f, 0.81f, 0.72f};  // the rubber colour
  s.metal_gloss = 0.52f;
  s.grade_wb = {1.0f, 1.0f, 1.0f};
  s.grade_sat = 1.0f;
  s.grade_black = 0.024f;
  s.grade_vignette = 0.34f;
  s.grade_grain = 0.0f;
  s.grade_ca = 0.0f;
  s.grade_denoise = 0.0f;
  s.grade_sharpen = 0.0f;
  // A square frame; the mark theme later overrides this size and the sample count when it builds
  // on this studio.
  s.render.width = 1200;
  s.render.height = 1200;
  s.render.samples = 1200;
  return s;
}

GemScene sweep_scene() {
  GemScene s;
  s.params.seed = 7;
  s.camera.target = {-0.08f, 0.02f, 0.0f};
  s.camera.distance = 13.6f;
  s.camera.yaw = 1.5708f;
  s.camera.pitch = -0.03f;
  s.camera.fov_y = 0.436332315f;  // 25 degrees
  s.exposure = 1.35f;
  s.aperture = 0.09f;
  s.focus = 13.6f;
  s.floor_on = false;
  s.env_tint = {0.05f, 0.05f, 0.05f};
  s.back_lo = {0.01f, 0.028f, 0.085f};
  s.back_hi = {0.15f, 0.3f, 0.58f};
  s.bg_vertical = 1.0f;
  s.lights[0] = softbox({-4.2f, 4.4f, 4.2f}, {0.0f, 0.2f, 0.0f}, 2.8f, 3.6f, {6.4f, 6.6f, 7.0f});
  s.lights[1] = softbox({5.2f, 0.4f, 3.2f}, {0.2f, 0.0f, 0.0f}, 1.4f, 3.6f, {1.1f, 1.15f, 1.3f});
  s.lights[2] = softbox({3.6f, 2.4f, -3.0f}, {0.0f, 0.4f, 0.0f}, 1.6f, 2.6f, {2.6f, 2.7f, 3.0f});
  s.lights[3] = softbox({0.0f, 9.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.1f, 0.1f, {0.0f, 0.0f, 0.0f});
  s.metal_f0 = {0.03f, 0.33f, 0.92f};  // the anodised body colour
  s.metal_gloss = 220.0f;
  s.grade_wb = {0.985f, 1.0f, 1.035f};
  s.grade_sat = 1.05f;
  s.grade_black = 0.012f;
  s.grade_vignette = 0.2f;
  s.grade_grain = 5.5f;
  s.grade_glare = 0.18f;
  s.grade_ca = 2.5f;
  s.grade_glow = 0.08f;
  s.grade_denoise = 0.7f;
  s.render.width = 900;
  s.render.height = 1200;
  s.render.samples = 1024;
  s.render.bloom = 0.05f;
  return s;
}

GemScene can_scene() {
  GemScene s;
  // Only some light fields are overridden: light 1 keeps its default position, aim and size and
  // changes only its radiance, and light 3 is left at its default.
  s.lights[0].pos = {-4.2f, 2.6f, 2.8f};
  s.lights[0].half_w = 0.55f;
  s.lights[0].half_h = 2.6f;
  s.lights[0].radiance = {9.0f, 9.0f, 9.4f};
  s.lights[1].radiance = {6.5f, 6.5f, 6.8f};
  s.lights[2].pos = {4.6f, 1.0f, -3.4f};
  s.lights[2].half_w = 0.5f;
  s.lights[2].half_h = 2.2f;
  s.lights[2].radiance = {6.0f, 5.2f, 4.0f};
  s.camera.target = {0.0f, 1.05f, 0.0f};
  s.camera.distance = 9.5f;
  s.camera.pitch = 0.09f;
  s.aperture = 0.035f;
  s.focus = 9.5f;
  s.floor_gloss = 900.0f;
  s.floor_albedo = 0.02f;
  // Turns on the sunlit paper set; the sun and floor values below only matter with it on.
  s.set.on = true;
  s.set.sun_dir = {0.62f, 0.52f, -0.42f};
  s.set.sun_color = {1.4f, 1.37f, 1.12f};
  s.set.sun_softness = 0.04f;
  s.set.sun_ambient = 0.32f;
  s.set.floor_tint = {0.5f, 0.7f, 0.03f};
  s.set.tooth = 0.06f;
  s.set.tooth_scale = 2.2f;
  s.set.gobo_depth = 0.0f;
  s.render.height = 900;
  s.render.samples = 2000;
  return s;
}

GemScene jelly_scene() {
  GemScene s;
  s.params.scale = {1.0f, 0.72f, 1.0f};
  s.params.base_noise = 0.08f;
  s.params.pnorm = 3.0f;
  s.params.trigons = 1;
  s.params.cuts = 12;
  s.params.cut_min = 0.09f;
  s.params.cut_max = 0.9f;
  s.params.striation = 0.0f;
  s.params.wave = 0.04f;
  s.params.height = 2.4f;
  // Every light slot is darkened, so the jelly is lit by the paper set's sun and ambient term
  // alone.
  for (Light& l : s.lights) l.radiance = {0.0f, 0.0f, 0.0f};
  s.gem_absorb = {0.02f, 0.85f, 0.62f};
  s.camera.target = {0.0f, 0.95f, 0.0f};
  s.camera.distance = 9.2f;
  s.camera.pitch = 0.13f;
  s.exposure = 1.45f;
  s.aperture = 0.03f;
  s.focus = 9.2f;
  s.env_tint = {0.0f, 0.0f, 0.0f};
  s.grade_wb = {0.93f, 1.0f, 1.1f};
  s.grade_sat = 1.1f;
  s.grade_black = 0.018f;
  s.grade_vignette = 0.12f;
  s.grade_glow = 0.05f;
  s.set.on = true;
  s.set.sun_dir = {0.3f, 0.8f, -0.28f};
  s.set.sun_color = {1.15f, 1.13f, 1.12f};
  s.set.sun_softness = 0.26f;
  s.set.sun_ambient = 0.26f;
  s.set.floor_tint = {0.36f, 0.6f, 0.8f};
  s.set.tooth = 0.0f;
  s.set.tooth_scale = 3.0f;
  s.set.sky_mix = 0.0f;
  s.set.gobo_depth = 0.0f;
  s.set.gobo.blur = 0.1f;
  s.floor_on = false;
  s.render.width = 1200;
  s.render.height = 900;
  s.render.samples = 2000;
  return s;
}

GemScene avatar_scene() {
  GemScene s;
  const Vec3 chest{0.0f, 1.8f, 0.0f};
  s.lights[0] = softbox({-3.2f, 6.0f, -4.0f}, chest, 2.2f, 2.6f, {4.2f, 4.0f, 3.8f});
  s.lights[1] = softbox({3.8f, 3.8f, 1.6f}, chest, 1.5f, 2.2f, {1.0f, 1.4f, 2.6f});
  s.lights[2] = softbox({0.0f, 5.4f, 4.2f}, chest, 2.0f, 1.2f, {1.3f, 0.9f, 1.8f});
  // Slot 3 is reset to a value-initialised Light rather than given a softbox.
  s.lights[3] = Light{};
  s.render.width = 900;
  s.render.height = 1100;
  s.render.samples = 2048;
  s.camera.target = {0.0f, 1.68f, 0.0f};
  s.camera.distance = 8.2f;
  s.focus = 8.2f;
  s.camera.yaw = -1.42f;
  s.camera.pitch = 0.055f;
  s.camera.fov_y = 0.436332f;  // 25 degrees
  s.aperture = 0.008f;
  s.floor_gloss = 26.0f;
  s.floor_albedo = 0.1f;
  s.floor_on = false;
  s.env_tint = {0.16f, 0.19f, 0.28f};
  s.back_lo = {0.16f, 0.09f, 0.19f};
  s.back_hi = {0.17f, 0.24f, 0.42f};
  s.bg_vertical = 1.0f;
  return s;
}

MarkTheme mark_theme(std::string_view name) {
  MarkTheme t;
  if (name == "can") {
    // The can and jelly themes keep their own studio lights and grade, and take only the framing
    // set further down.
    t = {can_scene(), 26};
  } else if (name == "jelly") {
    t = {jelly_scene(), 0};
  } else {
    // The empty name, "ink", "tire" and "default" all select the tyre theme without a warning; any
    // other name selects it with one.
    if (name != "ink" && name != "tire" && name != "default" && !name.empty())
      log::get("morvane::mark")->warn("mark: unknown clip theme '{}', falling back to the tyre endcard", name);
    t = {tire_scene(), 21};
    t.scene.card_o[0].w = 0.0f;  // no sidewall lettering on the mark
  }
  // These framing overrides apply to every theme, so the camera, the focus, the render size and
  // the sample count are the same whichever studio the theme started from.
  GemScene& s = t.scene;
  s.params.seed = 0;
  s.camera.target = {0.0f, -0.3f, 0.0f};
  s.camera.distance = 14.5f;
  s.camera.yaw = 1.5708f;
  s.camera.pitch = 0.1f;
  s.camera.fov_y = 0.436332315f;  // 25 degrees
  s.aperture = 0.0f;
  s.focus = 14.5f;
  s.floor_on = false;
  s.render.width = 1200;
  s.render.height = 900;
  s.render.samples = 800;
  return t;
}

// Worked example with the tyre studio: yaw 1.5708 gives cos yaw close to 0 and sin yaw close to 1,
// and pitch 0.06 with distance 6.6 gives an eye near (0, 0.396, 6.588).
Vec3 camera_eye(const Camera& c) {
  const float cp = std::cos(c.pitch);
  return {c.target.x + c.distance * (std::cos(c.yaw) * cp), c.target.y + c.distance * std::sin(c.pitch),
          c.target.z + c.distance * (std::sin(c.yaw) * cp)};
}

// Because the eye lies at exactly camera.distance from camera.target, focusing on the target
// returns the distance itself; this is why the studios set focus equal to distance.
float focus_on(const Camera& camera, Vec3 point) {
  const Vec3 eye = camera_eye(camera);
  const float dx = eye.x - point.x, dy = eye.y - point.y, dz = eye.z - point.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace morvane::scene
