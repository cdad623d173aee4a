// The studio worlds tuned from the environment: the slab, the paper set and
// the hero studio. Each reads its overrides on every call, so a changed
// variable takes effect on the next build.
#include <cmath>
#include <optional>

#include "scene/studios.h"
#include "util/env.h"

namespace morvane::scene {
namespace {

// Degrees to radians, π/180.
constexpr float kRadPerDeg = 0.017453292f;

// Every studio knob is finite: text that is not a finite number is unset.
float knob(const char* name, float fallback) { return env::finite_f32_or(name, fallback); }
// The fallback is in degrees and the result in radians, so a SET_YAW of 90 yields about 1.571.
float knob_deg(const char* name, float fallback_deg) { return knob(name, fallback_deg) * kRadPerDeg; }

Vec3 grey(float v) { return {v, v, v}; }

// Direction towards the sun from its azimuth and elevation in degrees.
Vec3 sun_direction(float az_deg, float el_deg) {
  const float az = az_deg * kRadPerDeg, el = el_deg * kRadPerDeg;
  // The result is a unit vector. y is sin(elevation), and the horizontal part cos(elevation) is
  // split by azimuth between x and z, so azimuth 0 with elevation 0 points along +x and elevation
  // 90 points straight up.
  return {std::cos(az) * std::cos(el), std::sin(el), std::sin(az) * std::cos(el)};
}

// The orbit camera of both worlds: SET_DIST, SET_YAW, SET_PITCH, SET_FOV.
void aim_camera(GemScene& s, Vec3 target, float dist, float yaw_deg, float pitch_deg, float fov_deg) {
  s.camera.target = target;
  // Each variable, when set to a finite number, overrides the default passed in by the studio.
  s.camera.distance = knob("SET_DIST", dist);
  s.camera.yaw = knob_deg("SET_YAW", yaw_deg);
  s.camera.pitch = knob_deg("SET_PITCH", pitch_deg);
  s.camera.fov_y = knob_deg("SET_FOV", fov_deg);
}

}  // namespace

GemScene slab_scene() {
  GemScene s;
  s.params.seed = 31;
  s.params.striation = 0.1f;
  // The slab is the ground here: the studio's glossy floor is off. Pushed
  // down out of sight it still mirrored the softboxes into the backdrop
  // the camera looks down on, as bright specks.
  s.floor_on = false;
  s.floor_y = -20.0f;
  s.floor_albedo = 0.0f;
  s.back_lo = {0.002f, 0.006f, 0.007f};
  s.back_pow = 0.7f;
  s.set.gobo_depth = 0.0f;
  s.set.gobo.center = {1.0f, 0.0f};
  s.set.gobo.freq = 0.0f;
  s.set.gobo.duty = 0.5f;
  s.set.gobo.blur = 0.3f;
  s.set.gobo.warp = 0.0f;
  s.set.gobo.pool_near = -1000000.0f;
  s.set.gobo.pool_far = 1000000.0f;
  s.grade_wb = {0.94f, 1.0f, 1.09f};
  s.grade_warm = 0.0f;
  s.render.width = 1080;
  s.render.height = 1350;
  s.render.samples = 1024;

  // The lights follow the stone: they aim at S and keep their offsets to it.
  const float x = knob("SLAB_STONE_X", -0.5f);
  const float z = knob("SLAB_STONE_Z", 0.7f);
  const Vec3 stone{x, 1.05f, z};

  // slab_scene and set_scene read the same variable names (SUN_AZ, KEY, EXPOSURE and others), each
  // studio with its own defaults.
  s.set.sun_dir = sun_direction(knob("SUN_AZ", 208.0f), knob("SUN_EL", 32.0f));
  s.set.sun_color = {knob("SUN_R", 1.25f), knob("SUN_G", 1.24f), knob("SUN_B", 1.2f)};
  s.set.sun_softness = knob("SUN_SOFT", 0.06f);
  s.set.sun_ambient = knob("SUN_AMB", 0.14f);
  s.set.floor_tint = {knob("CONCRETE_R", 0.8f), knob("CONCRETE_G", 0.82f), knob("CONCRETE_B", 0.82f)};
  s.set.floor_rough = knob("CONCRETE_TILE", 0.15f);
  s.set.tooth = knob("CONCRETE_BUMP", 0.35f);
  s.set.tooth_scale = knob("CONCRETE_SCALE", 3.0f);
  // Each light sits at a fixed offset from the stone and aims at it. With the defaults, the first
  // sits at (−3.9, 4.8, 5.3).
  s.lights[0] = {{x - 3.4f, 4.8f, z + 4.6f}, stone, 2.8f, 2.0f, grey(knob("KEY", 3.6f))};
  s.lights[1] = {{x + 4.4f, 2.1f, z + 2.2f}, stone, 2.2f, 1.6f, grey(knob("RIM", 4.4f))};
  s.lights[2] = {{x + 0.7f, 5.4f, z - 1.8f}, stone, 1.5f, 1.1f, grey(knob("TOP", 2.6f))};
  // The fourth light is kept but given zero radiance.
  s.lights[3].radiance = grey(0.0f);
  s.env_tint = grey(knob("TENT", 0.12f));
  const float bg = knob("BG", 1.0f);
  // BG scales only the backdrop's upper colour; back_lo stays fixed.
  s.back_hi = {0.011f * bg, 0.032f * bg, 0.036f * bg};
  // The target defaults to the stone's x and z at height 1.5, so it tracks the stone unless SET_TX
  // or SET_TZ is set.
  aim_camera(s, {knob("SET_TX", x), knob("SET_TY", 1.5f), knob("SET_TZ", z)}, 18.5f, 90.0f, 16.0f, 24.0f);
  s.aperture = knob("APERTURE", 0.065f);
  // Focus is taken on the stone, not on the camera target, so moving the target with SET_T* leaves
  // the focal plane on the stone.
  s.focus = focus_on(s.camera, stone);
  s.exposure = knob("EXPOSURE", 1.4f);
  s.grade_sat = knob("SAT", 0.78f);
  s.grade_black = knob("BLACK", 0.03f);
  s.grade_vignette = knob("VIGNETTE", 0.28f);
  s.grade_grain = knob("GRAIN", 1.0f);
  s.render.bloom = knob("BLOOM", 0.07f);
  return s;
}

GemScene set_scene() {
  GemScene s;
  s.params.striation = 0.3f;
  // The stone's turn is read in degrees and stored in radians.
  s.params.spin = knob_deg("SET_STONE_YAW", 42.0f);
  s.set.on = true;
  s.set.sky_mix = 1.0f;
  s.grade_wb = {0.95f, 1.0f, 1.07f};
  s.render.width = 1000;
  s.render.height = 1414;
  s.render.samples = 1024;
  // Only the aims of the first three lights change here; their positions and sizes keep GemScene's
  // values.
  for (std::size_t i = 0; i < 3; ++i) s.lights[i].aim = {0.0f, 1.0f, 0.0f};

  s.set.sun_dir = sun_direction(knob("SUN_AZ", 204.0f), knob("SUN_EL", 40.0f));
  s.set.sun_color = {knob("SUN_R", 1.3f), knob("SUN_G", 1.22f), knob("SUN_B", 1.05f)};
  s.set.sun_softness = knob("SUN_SOFT", 0.07f);
  s.set.sun_ambient = knob("SUN_AMB", 0.14f);
  s.set.floor_tint = {knob("FLOOR_R", 0.052f), knob("FLOOR_G", 0.086f), knob("FLOOR_B", 0.06f)};
  s.set.floor_rough = knob("FLOOR_ROUGH", 0.22f);
  s.set.tooth = knob("TOOTH", 0.4f);
  s.set.tooth_scale = knob("TOOTH_SCALE", 8.5f);
  s.set.mottle = knob("MOTTLE", 0.12f);
  s.set.gobo_depth = knob("GOBO_DEPTH", 0.62f);
  s.set.gobo.center = {knob("GOBO_DX", 1.0f), knob("GOBO_DZ", 0.72f)};
  s.set.gobo.freq = knob("GOBO_FREQ", 0.2f);
  s.set.gobo.duty = knob("GOBO_DUTY", 0.52f);
  s.set.gobo.blur = knob("GOBO_BLUR", 0.36f);
  s.set.gobo.warp = knob("GOBO_WARP", 1.3f);
  s.set.gobo.pool_near = knob("GOBO_NEAR", -12.0f);
  s.set.gobo.pool_far = knob("GOBO_FAR", 9.0f);
  s.lights[0].radiance = grey(knob("KEY", 3.6f));
  s.lights[1].radiance = grey(knob("RIM", 4.4f));
  s.lights[2].radiance = grey(knob("TOP", 2.6f));
  // The target's z is fixed at 0; only its x and y can be tuned.
  aim_camera(s, {knob("SET_TX", -0.15f), knob("SET_TY", 0.9f), 0.0f}, 22.0f, 90.0f, 19.0f, 22.0f);
  s.aperture = knob("SET_APERTURE", 0.06f);
  // Here focus is on the camera target itself, so SET_TX and SET_TY move the focal plane too.
  s.focus = focus_on(s.camera, s.camera.target);
  s.env_tint = grey(knob("TENT", 0.12f));
  s.exposure = knob("EXPOSURE", 1.45f);
  s.grade_sat = knob("SAT", 0.84f);
  s.grade_black = knob("BLACK", 0.028f);
  s.grade_vignette = knob("VIGNETTE", 0.22f);
  s.grade_warm = knob("WARM", 0.0f);
  s.grade_grain = knob("GRAIN", 1.0f);
  s.render.bloom = knob("BLOOM", 0.1f);
  return s;
}

GemScene hero_scene(float yaw_deg, float pitch_deg, float distance) {
  GemScene s;
  const Vec3 origin{0.0f, 0.0f, 0.0f};

  // Aimed at HERO_TARGET when it holds exactly three numbers.
  std::optional<Vec3> aimed;
  if (auto t = env::finite_vec3_of("HERO_TARGET")) aimed = Vec3{(*t)[0], (*t)[1], (*t)[2]};
  s.camera.target = aimed.value_or(origin);
  s.camera.distance = distance;
  s.focus = distance;
  s.camera.yaw = yaw_deg * kRadPerDeg;
  s.camera.pitch = pitch_deg * kRadPerDeg;
  s.camera.fov_y = 0.41887903f;  // 24 degrees
  // An aimed shot defaults to a smaller aperture, 0.006 against 0.02.
  s.aperture = knob("HERO_APERTURE", aimed ? 0.006f : 0.02f);

  s.floor_on = false;
  s.bg_vertical = 1.0f;
  s.env_tint = grey(0.12f);
  s.back_lo = {0.006f, 0.008f, 0.013f};
  s.back_hi = {0.03f, 0.038f, 0.055f};
  s.exposure = 1.05f;
  s.lights[0] = {{-3.52f, 2.56f, 4.16f}, origin, 2.0f, 2.0f, {19.0f, 18.2f, 17.1f}};
  s.lights[1] = {{3.84f, 0.32f, 2.24f}, origin, 1.9f, 1.9f, {4.2f, 4.8f, 5.7f}};
  s.lights[2] = {{1.92f, 2.24f, -4.16f}, origin, 1.4f, 1.4f, {8.4f, 11.9f, 14.5f}};
  // The fourth light is dark by default. A valid HERO_TARGET replaces it with a light 1.2 below
  // the target and 0.35 further along z, aimed at the target.
  s.lights[3] = {{0.0f, 9.0f, 0.0f}, origin, 0.1f, 0.1f, grey(0.0f)};
  if (aimed) {
    const Vec3 t = *aimed;
    s.lights[3] = {{t.x, t.y - 1.2f, t.z + 0.35f}, t, 1.2f, 1.2f, {3.5f, 3.6f, 3.8f}};
  }
  s.grade_black = 0.018f;
  s.grade_vignette = 0.22f;

  // HERO_HANGAR replaces the floor, backdrop, exposure, black level, vignette and all four lights,
  // overwriting the aimed fourth light. The camera and aperture set above are kept.
  if (env::on("HERO_HANGAR")) {
    const float a = knob("HERO_HANGAR_KEY_SCALE", 1.0f);
    // The key's size is 1.6 times the knob, so the default gives 2.56 for both sizes.
    const float u = 1.6f * knob("HERO_HANGAR_KEY_SIZE", 1.6f);
    s.floor_on = true;
    s.floor_gloss = 900.0f;
    s.floor_albedo = 0.012f;
    s.floor_y = knob("HERO_FLOOR_Y", -1.75f);
    s.env_tint = grey(0.04f);
    s.back_lo = {0.001f, 0.001f, 0.0012f};
    s.back_hi = {0.004f, 0.0045f, 0.006f};
    s.exposure = 1.0f;
    s.lights[0] = {{-2.6f, 3.0f, 2.2f}, origin, u, u, {6.5f * a, 6.8f * a, 7.4f * a}};
    s.lights[1] = {{-3.2f, 1.2f, -3.4f}, origin, 0.18f, 2.6f, {42.0f, 43.0f, 45.0f}};
    s.lights[2] = {{3.4f, 1.4f, -3.0f}, origin, 0.18f, 2.6f, {34.0f, 35.0f, 37.0f}};
    s.lights[3] = {{0.0f, 4.5f, 0.0f}, origin, 0.9f, 0.9f, {1.2f, 1.3f, 1.5f}};
    s.grade_black = 0.004f;
    s.grade_vignette = 0.3f;
  }

  s.render.width = 1280;
  s.render.height = 720;
  s.render.samples = 600;
  return s;
}

// Turns the first three lights' positions and aims by 180° about the vertical axis by negating x
// and z. The fourth light is left in place.
void turn_hero_lights_to_minus_z(GemScene& s) {
  auto turned = [](Vec3 v) { return Vec3{-v.x, v.y, -v.z}; };
  for (std::size_t i = 0; i < 3; ++i) {
    s.lights[i].pos = turned(s.lights[i].pos);
    s.lights[i].aim = turned(s.lights[i].aim);
  }
}

GemScene hero_battleground(float floor_y) {
  GemScene s;
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  // Only the field of view is set on the camera; target, distance, yaw and pitch keep GemScene's
  // values.
  s.camera.fov_y = 0.5235988f;  // 30 degrees
  s.set.on = true;
  s.floor_on = true;
  s.floor_y = floor_y;
  s.floor_gloss = 0.0f;
  s.floor_albedo = 0.2f;
  s.exposure = 1.45f;
  s.bg_vertical = 1.0f;
  s.env_tint = {0.14f, 0.115f, 0.085f};
  s.back_lo = {0.4f, 0.31f, 0.21f};
  s.back_hi = {0.3f, 0.25f, 0.19f};
  s.haze = {0.38f, 0.3f, 0.21f, 0.009f};
  // The sun direction is given directly as a unit vector rather than built by sun_direction, and
  // this world reads no environment variables.
  s.set.sun_dir = {0.6615412f, 0.56231004f, 0.49615595f};
  s.set.sun_color = {6.2f, 4.2f, 2.4f};
  s.set.sun_softness = 0.06f;
  s.set.sun_ambient = 0.85f;
  s.set.floor_tint = {0.2f, 0.155f, 0.11f};
  s.set.floor_rough = 0.45f;
  s.set.tooth = 0.16f;
  s.set.tooth_scale = 2.4f;
  s.set.mottle = 0.22f;
  s.set.sky_mix = 1.0f;
  s.set.gobo_depth = 1.0f;
  s.set.gobo = Gobo{{0.0f, 0.0f}, 0.0f, 0.5f, 0.1f, 0.0f, 0.0f, 1e9f};
  s.lights[0] = {{24.0f, 20.0f, 34.0f}, origin, 16.0f, 16.0f, {8.6f, 6.8f, 4.6f}};
  s.lights[1] = {{-26.0f, 14.0f, 10.0f}, origin, 18.0f, 18.0f, {2.8f, 2.5f, 2.0f}};
  s.lights[2] = {{0.0f, 34.0f, -6.0f}, origin, 12.0f, 12.0f, {3.3f, 3.0f, 2.5f}};
  // The fourth light is placed high above the origin with zero radiance, so it adds no light.
  s.lights[3] = {{0.0f, 60.0f, 0.0f}, origin, 0.1f, 0.1f, grey(0.0f)};
  return s;
}

}  // namespace morvane::scene
