/*
 * Builds and evaluates the optical bench on the CPU: presets, the orbit camera's matrices,
 * Sellmeier indices, the softbox frame and the solid as a list of half-spaces. fan_pair drives the
 * main path. fan_planes gives world-space planes, and slab clips each of seven beam lines against
 * them. fan_info_from then refracts an entering line at the red end and searches for the shortest
 * wavelength that still leaves. trace_wavelength performs one entry refraction, the exit slab and
 * the exit refraction for a single wavelength.
 */
#include "prism/harness.h"

#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "scene/glass.h"
#include "util/env.h"
#include "util/parse.h"

namespace morvane::harness {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegToRad = 0.017453292f;
// Marks an open end of a slab. A t_far still at kInf means no plane stops the line on its way out.
constexpr float kInf = 1e30f;

// The headless still's camera. The default prism bends the beam down by
// some 65 degrees onto the wall at x = 7.5, 14 to 21 below the prism, far
// under the bench camera's frame; this one stands back and to the beam's
// side, so the frame holds the prism above and the spectrum on the wall
// below (the window keeps the bench camera, centred on the glass).
constexpr CameraParams kStillCamera{{3.0f, -9.5f, 0.0f}, 32.0f, 2.45f, 0.1f, 0.80285144f};

// The slab test of a line against the solid: where it enters (with the
// entering face's normal) and where it leaves.
struct Slab {
  float t_near = -kInf;
  float t_far = kInf;
  glm::vec3 n_near{0.0f};
  glm::vec3 n_far{0.0f};
  // Set when the line runs along a plane while lying outside it, so it misses the solid whatever
  // t_near and t_far say.
  bool parallel_outside = false;
};

// Each plane keeps n . x <= d. An empty plane list leaves t_near and t_far at minus and plus kInf.
Slab slab(const std::vector<Plane>& planes, glm::vec3 origin, glm::vec3 dir) {
  Slab s;
  for (const Plane& p : planes) {
    const float den = glm::dot(dir, p.n);
    const float dist = p.d - glm::dot(origin, p.n);
    // A line this close to parallel never crosses the plane. Only its side of the plane matters.
    if (std::fabs(den) < 1e-8f) {
      if (dist < 0.0f) s.parallel_outside = true;
      continue;
    }
    const float t = dist / den;
    // When the line runs against a normal (den < 0) it enters that half-space, and the latest
    // entry wins. Otherwise it leaves, and the earliest exit wins.
    if (den < 0.0f) {
      if (t > s.t_near) {
        s.t_near = t;
        s.n_near = p.n;
      }
    } else if (t < s.t_far) {
      s.t_far = t;
      s.n_far = p.n;
    }
  }
  return s;
}

void prism_planes(const Scene& scene, std::vector<Plane>& out) {
  const uint32_t k = std::max(scene.sides, 3u);
  const float kf = static_cast<float>(k);
  for (uint32_t i = 0; i < k; ++i) {
    // Face normals point halfway between corners, at (i + 0.5)/k of a turn, while build_prism puts
    // its corners at i/k.
    const float a = scene.roll - kPi / 2.0f + (static_cast<float>(i) + 0.5f) / kf * 2.0f * kPi;
    // radius x cos(pi/k) is the distance from the axis to a face when the corners lie at radius.
    // For three sides this is half the radius, 0.6 for the default 1.2.
    out.push_back({{std::cos(a), std::sin(a), 0.0f}, scene.radius * std::cos(kPi / kf)});
  }
  // The two end caps at z = +-length/2.
  out.push_back({{0.0f, 0.0f, 1.0f}, scene.length / 2.0f});
  out.push_back({{0.0f, 0.0f, -1.0f}, scene.length / 2.0f});
  // Corner planes cut each corner at radius x (1 - bevel): with radius 1 and bevel 0.008, at
  // 0.992.
  if (scene.bevel > 0.0f) {
    for (uint32_t j = 0; j < k; ++j) {
      const float a = scene.roll - kPi / 2.0f + static_cast<float>(j) / kf * 2.0f * kPi;
      out.push_back({{std::cos(a), std::sin(a), 0.0f}, scene.radius * (1.0f - scene.bevel)});
    }
  }
}

// The base is a square of half-width w on y = 0 with its apex at (0, h, 0). Each slanted face's
// plane passes through the apex and through a base edge: n . apex = w h / l = d.
void pyramid_planes(const Scene& scene, std::vector<Plane>& out) {
  const float w = scene.radius;
  const float h = scene.length;
  const float l = std::sqrt(h * h + w * w);
  const float d = w * h / l;
  out.push_back({{h / l, w / l, 0.0f}, d});
  out.push_back({{-h / l, w / l, 0.0f}, d});
  out.push_back({{0.0f, w / l, h / l}, d});
  out.push_back({{0.0f, w / l, -h / l}, d});
  // The base, as -y <= 0.
  out.push_back({{0.0f, -1.0f, 0.0f}, 0.0f});
  if (scene.bevel > 0.0f) {
    // Each chamfer normal is the sum of the two faces meeting at a slanted edge, (+-h, 2w, +-h),
    // and m is its length. At bevel 0 its plane would pass through both the apex and the base
    // corner, where n . x = 2wh/m. The (1 - bevel) factor moves it inward to shave that edge.
    const float m = std::sqrt(2.0f * h * h + 4.0f * w * w);
    const float dc = (1.0f - scene.bevel) * 2.0f * w * h / m;
    for (const glm::vec3 n : {glm::vec3(h, 2 * w, h), glm::vec3(h, 2 * w, -h), glm::vec3(-h, 2 * w, h),
                              glm::vec3(-h, 2 * w, -h)})
      out.push_back({n / m, dc});
  }
  const float c = std::cos(scene.yaw);
  const float s = std::sin(scene.yaw);
  // Turns every plane in out about +Y, with the same turn build_pyramid applies, so out must hold
  // only this pyramid's planes. d is unchanged because a turn about the origin keeps each plane's
  // distance from it.
  for (Plane& p : out) p.n = {p.n.x * c + p.n.z * s, p.n.y, -p.n.x * s + p.n.z * c};
}

// Refracts from glass of index n_g into air through a face with outward normal m, where c > 0 for
// a leaving ray. k_out < 0 means total internal reflection. The max keeps normalize finite and
// leaves the caller to test k_out.
glm::vec3 refract_exit(glm::vec3 t, glm::vec3 m, float n_g, float& k_out) {
  const float c = std::clamp(glm::dot(t, m), -1.0f, 1.0f);
  k_out = 1.0f - n_g * n_g * (1.0f - c * c);
  return glm::normalize(n_g * t - (n_g * c - std::sqrt(std::max(k_out, 0.0f))) * m);
}

}  // namespace

// Values outside the enum also give "Prism".
std::string_view shape_name(Shape shape) {
  switch (shape) {
    case Shape::Tetrahedron: return "Tetrahedron";
    case Shape::Pyramid: return "Pyramid";
    case Shape::Prism: break;
  }
  return "Prism";
}

glm::vec3 unit_or_zero(glm::vec3 v) {
  const float l2 = glm::dot(v, v);
  // Rejects lengths that overflow when squared, such as (1e30, 0, 0), as well as zero.
  if (!std::isfinite(l2) || l2 <= 0.0f) return glm::vec3(0.0f);
  const glm::vec3 u = v / std::sqrt(l2);
  // A subnormal length can still make the division overflow.
  if (!std::isfinite(u.x) || !std::isfinite(u.y) || !std::isfinite(u.z)) return glm::vec3(0.0f);
  return u;
}

glm::vec3 CameraParams::eye() const {
  // With the default yaw of 1.571 and pitch of 0.18, the eye sits about 13.8 along +z and 2.5
  // above the target.
  return target + distance * glm::vec3(std::cos(yaw) * std::cos(pitch), std::sin(pitch),
                                       std::sin(yaw) * std::cos(pitch));
}

glm::mat4 CameraParams::view_proj(float aspect) const {
  const glm::mat4 view = glm::lookAtRH(eye(), target, glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::mat4 proj = glm::perspectiveRH_ZO(fov, aspect, 0.05f, 100.0f);
  return proj * view;
}

std::optional<GlassPreset> glass(std::string_view name) {
  const auto g = scene::glass_named(name);
  if (!g) return std::nullopt;
  // Copies the name and the three B and C coefficients. An unknown name gives nullopt.
  return GlassPreset{std::string(g->name), {g->b.x, g->b.y, g->b.z}, {g->c.x, g->c.y, g->c.z}};
}

float glass_index(const GlassPreset& g, float lambda_nm) {
  // Converts nm to square micrometres to match C: 550 nm gives 0.3025.
  const float l2 = (lambda_nm / 1000.0f) * (lambda_nm / 1000.0f);
  const float n2 = 1.0f + g.b.x * l2 / (l2 - g.c.x) + g.b.y * l2 / (l2 - g.c.y) + g.b.z * l2 / (l2 - g.c.z);
  // Where the curve has no real index the glass does not bend light, as in
  // the shaders.
  if (!(n2 > 0.0f && n2 < 1e6f)) return 1.0f;
  return std::sqrt(n2);
}

Scene default_scene() {
  Scene s;
  // The dereference expects "N-SF11" to be a known glass.
  s.glass = *glass("N-SF11");
  return s;
}

Scene headless_scene() {
  Scene s = default_scene();
  // Reads the environment on every call. Any value other than exactly "tet" keeps the prism.
  if (env::get("MORVANE_SHAPE") == std::optional<std::string>("tet")) s.shape = Shape::Tetrahedron;
  s.camera = kStillCamera;
  return s;
}

// Starts from Scene's member defaults, not from default_scene, so the glass and each field that
// differs are set here. beam_lo_nm and beam_hi_nm keep 410 and 680.
Scene darkside_scene(const std::string* shape_text, const std::string* angle_text) {
  Scene s;
  s.glass = *glass("stage");
  s.sides = 3;
  s.radius = 1.0f;
  s.length = 2.4f;
  s.roll = 1.0471976f;
  s.center = {1.6f, 0.5f, 0.0f};
  s.bevel = 0.008f;
  s.yaw = 0.0f;
  s.shape = Shape::Prism;
  s.beam_origin = {-7.0f, 1.02f, 0.0f};
  s.beam_dir = {1.0f, 0.0f, 0.0f};
  s.beam_radius = 0.045f;
  s.divergence = 0.1f;
  s.width = 1536;
  s.height = 1024;
  s.spp = 1024;
  s.bloom = 0.12f;
  s.wall_point = {0.0f, 0.0f, 0.0f};
  s.wall_normal = {0.0f, 1.0f, 0.0f};
  s.wall_half_u = 5.0f;
  s.wall_half_v = 8.0f;
  // A zero caustic scale makes PhotonTracer::dispatch return without firing.
  s.caustic_scale = 0.0f;
  s.light_pos = {-1.8f, 5.2f, 3.4f};
  s.light_target = {1.6f, 0.5f, 0.0f};
  s.light_half_u = 2.4f;
  s.light_half_v = 1.8f;
  s.light_emit = 5.5f;
  s.camera = {{0.8f, 0.5f, 0.0f}, 11.0f, 1.22f, 0.335f, 0.41887903f};
  // Any other text, or none, keeps the prism.
  if (shape_text && shape_text->size() >= 3 && shape_text->starts_with("pyr")) {
    s.shape = Shape::Pyramid;
    s.radius = 1.15f;
    s.length = 1.99f;
    s.center = {1.6f, 0.0f, 0.0f};
    s.bevel = 0.01f;
    // The angle is read only for the pyramid. Text that does not parse leaves yaw at 0.
    if (angle_text) {
      // A turn that is not finite would reach the shader as NaN planes.
      if (auto deg = parse::f32(*angle_text); deg && std::isfinite(*deg * kDegToRad)) s.yaw = *deg * kDegToRad;
    }
  }
  return s;
}

SoftboxFrame softbox_frame(const Scene& scene) {
  const glm::vec3 f = unit_or_zero(scene.light_target - scene.light_pos);
  // u is horizontal and perpendicular to the light's facing f.
  glm::vec3 u = unit_or_zero(glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), f));
  // A light facing straight up or down makes the cross product zero, so unit_or_zero returns zero
  // and x is used instead. The 0.5 threshold separates zero from unit length.
  if (glm::dot(u, u) < 0.5f) u = {1.0f, 0.0f, 0.0f};
  // Because u is perpendicular to f, u x v equals f, so the frame faces the target.
  const glm::vec3 v = glm::cross(f, u);
  return {scene.light_pos, u * scene.light_half_u, v * scene.light_half_v, glm::vec3(scene.light_emit)};
}

std::vector<Plane> fan_planes(const Scene& scene) {
  std::vector<Plane> out;
  if (scene.shape == Shape::Pyramid)
    pyramid_planes(scene, out);
  else
    prism_planes(scene, out);
  // Moves every plane to the centre: n . (x - c) <= d becomes n . x <= d + n . c.
  for (Plane& p : out) p.d += glm::dot(p.n, scene.center);
  return out;
}

std::optional<Exit> trace_wavelength(const Scene& scene, const std::vector<Plane>& planes, glm::vec3 entry,
                                     glm::vec3 entry_normal, glm::vec3 dir, float lambda_nm) {
  const float n_g = glass_index(scene.glass, lambda_nm);
  // entry_normal is the entry face's outward normal (slab's n_near), so c > 0. k < 0 can only
  // occur when n_g is below 1.
  const float eta = 1.0f / n_g;
  const float c = std::clamp(-glm::dot(dir, entry_normal), -1.0f, 1.0f);
  const float k = 1.0f - eta * eta * (1.0f - c * c);
  if (k < 0.0f) return std::nullopt;
  const glm::vec3 t = glm::normalize(eta * dir + (eta * c - std::sqrt(k)) * entry_normal);
  // The nudge puts p inside the glass, so the entry face lies behind it with a negative t and
  // cannot be taken for the exit.
  const glm::vec3 p = entry + t * 1e-4f;
  const Slab s = slab(planes, p, t);
  if (s.parallel_outside || s.t_near > s.t_far || s.t_far >= kInf) return std::nullopt;
  float k_exit = 0.0f;
  const glm::vec3 out_dir = refract_exit(t, s.n_far, n_g, k_exit);
  // Light that is totally internally reflected at the exit is not followed.
  if (k_exit < 0.0f) return std::nullopt;
  return Exit{p + t * s.t_far, out_dir};
}

FanInfo fan_info_from(const Scene& scene, const std::vector<Plane>& planes, glm::vec3 entry, glm::vec3 entry_normal,
                      glm::vec3 dir) {
  const auto trace = [&](float lambda) { return trace_wavelength(scene, planes, entry, entry_normal, dir, lambda); };
  const auto red = trace(scene.beam_hi_nm);
  // When red cannot pass, the fan collapses to the entry point and the incoming direction, with
  // lam_lo at beam_hi_nm.
  if (!red) return {entry, entry, dir, dir, scene.beam_hi_nm};

  float lam_lo = scene.beam_hi_nm;
  Exit violet = *red;
  // Scans upward in 15 nm steps for the first wavelength that leaves. If none in [lo, hi) does,
  // lam_lo stays at hi and violet equals red.
  for (float lambda = scene.beam_lo_nm; lambda < scene.beam_hi_nm; lambda += 15.0f) {
    const auto first = trace(lambda);
    if (!first) continue;
    // Exact equality holds only on the first step, because lambda starts at beam_lo_nm.
    if (lambda == scene.beam_lo_nm) {
      lam_lo = lambda;
      violet = *first;
      break;
    }
    float bad = lambda - 15.0f;
    float good = lambda;
    // Seven halvings narrow the 15 nm gap to 15/128, about 0.12 nm. For example, if 410 fails and
    // 425 passes, lam_lo ends within 0.12 nm of the true edge.
    for (int i = 0; i < 7; ++i) {
      const float mid = 0.5f * (bad + good);
      (trace(mid) ? good : bad) = mid;
    }
    lam_lo = good;
    // Only pass or fail was kept during the bisection, so the exit at good is traced again.
    violet = trace(good).value_or(*first);
    break;
  }
  return {entry, 0.5f * (red->point + violet.point), red->dir, violet.dir, lam_lo};
}

FanPair fan_pair(const Scene& scene) {
  const std::vector<Plane> planes = fan_planes(scene);
  const glm::vec3 d = unit_or_zero(scene.beam_dir);
  FanPair pair;
  uint32_t lines1 = 0;
  uint32_t lines2 = 0;
  for (int j = 0; j <= 6; ++j) {
    const glm::vec3 origin =
        scene.beam_origin + glm::vec3(0.0f, 0.0f, scene.beam_radius * (2.0f * static_cast<float>(j) / 6.0f - 1.0f));
    const Slab s = slab(planes, origin, d);
    // Skips lines that miss the solid or that start inside it or past it (t_near <= 0). The
    // negated form also rejects NaN.
    if (s.parallel_outside || !(s.t_far >= s.t_near) || !(s.t_near > 0.0f)) continue;
    const FanInfo fan = fan_info_from(scene, planes, origin + d * s.t_near, s.n_near, d);
    if (!pair.fan1) {
      pair.fan1 = fan;
      ++lines1;
    } else if (glm::dot(fan.dir_red, pair.fan1->dir_red) > 0.9995f) {
      ++lines1;
    } else {
      if (!pair.fan2) pair.fan2 = fan;
      ++lines2;
    }
  }
  // With 5 lines on fan 1 and 2 on fan 2, blend is 5/7, about 0.71. When no line reaches the
  // solid, blend is 1 and both fans are empty.
  pair.blend = lines1 + lines2 == 0 ? 1.0f : static_cast<float>(lines1) / static_cast<float>(lines1 + lines2);
  return pair;
}

}  // namespace morvane::harness
