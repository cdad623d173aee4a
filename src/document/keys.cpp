/*
 * Evaluates keyframes: it finds the two keys that bracket a time, eases the fraction between them,
 * and blends scalars, 3-vectors or unit quaternions. Camera fields are gathered separately, each
 * from the keys that carry it, so each field interpolates over its own subset of keys.
 * apply_camera and apply_burst write their results into the scene record, Instance::at builds a
 * Placement, and Animate::resolve fills a Resolved. Quaternion keys are normalised and slerped
 * along the shorter arc.
 */
#include "document/keys.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "util/num.h"

namespace morvane::document {
namespace {

// Which keys a time falls between: a == b means that key's value as it is.
struct Bracket {
  std::size_t a = 0;
  std::size_t b = 0;
  // Fraction of the way from key a to key b, in [0, 1]; it is 0 when a == b.
  float u = 0;
};

// `time_at(k)` is the time of key k of n >= 1 keys, in document order.
// When t is both at or before the first key and at or after the last (keys
// that run backwards), the last key wins.
template <class TimeAt>
Bracket bracket(std::size_t n, TimeAt time_at, float t) {
  // A single key gives its own value at every t.
  if (n == 1) return {0, 0, 0.0f};
  if (t >= time_at(n - 1)) return {n - 1, n - 1, 0.0f};
  if (t <= time_at(0)) return {0, 0, 0.0f};
  // This finds the first adjacent pair that encloses t. For keys at 0, 0.5 and 1 with t = 0.75,
  // the result is a = 1, b = 2, u = 0.5.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const float ta = time_at(k);
    const float tb = time_at(k + 1);
    if (ta <= t && t <= tb) {
      // Two keys at the same time would divide by zero, so u is 0 and the earlier key's value is
      // used.
      const float u = ta < tb ? (t - ta) / (tb - ta) : 0.0f;
      return {k, k + 1, num::clamp(u, 0.0f, 1.0f)};
    }
  }
  // Reached only when every comparison fails, as with a NaN time; the last key is then used.
  return {n - 1, n - 1, 0.0f};
}

float blend(float a, float b, float e) { return a + (b - a) * e; }

V3 blend(const V3& a, const V3& b, float e) { return {blend(a[0], b[0], e), blend(a[1], b[1], e), blend(a[2], b[2], e)}; }

// Interpolates (time, value) pairs with the easing e.
template <class V>
std::optional<V> interpolate_pairs(const std::vector<std::pair<float, V>>& keys, Ease e, float t) {
  if (keys.empty()) return std::nullopt;
  const Bracket k = bracket(keys.size(), [&](std::size_t i) { return keys[i].first; }, t);
  // When t sits on a key or lies outside the keys, the key value is returned without blending.
  if (k.a == k.b) return keys[k.a].second;
  return blend(keys[k.a].second, keys[k.b].second, ease(e, k.u));
}

// The camera keys that carry one value, in document order.
template <class V>
std::optional<V> camera_value(const std::vector<CamKey>& keys, std::optional<V> CamKey::*member, Ease e, float t) {
  // Keys that lack this field are skipped. For example, if distance is keyed at 0 and 1 but fov
  // only at 0.5, fov stays constant over the whole shot.
  std::vector<std::pair<float, V>> carried;
  for (const CamKey& key : keys)
    if (key.*member) carried.emplace_back(key.t, *(key.*member));
  return interpolate_pairs(carried, e, t);
}

template <class K, class V>
std::vector<std::pair<float, V>> pairs_of(std::span<const K> keys) {
  std::vector<std::pair<float, V>> out;
  out.reserve(keys.size());
  for (const K& key : keys) out.emplace_back(key.t, key.v);
  return out;
}

glm::quat quat_xyzw(float x, float y, float z, float w) {
  glm::quat q;
  q.x = x;
  q.y = y;
  q.z = z;
  q.w = w;
  return q;
}

glm::quat identity() { return quat_xyzw(0.0f, 0.0f, 0.0f, 1.0f); }

glm::quat quat_keys_at(const std::vector<QuatKey>& keys, float t) {
  if (keys.empty()) return identity();
  const Bracket k = bracket(keys.size(), [&](std::size_t i) { return keys[i].t; }, t);
  if (k.a == k.b) return unit_quat(keys[k.a].v);
  // Quaternion keys always use in_out easing, whatever ease the camera names.
  return slerp_short(unit_quat(keys[k.a].v), unit_quat(keys[k.b].v), ease(Ease::in_out, k.u));
}

glm::vec3 to_glm(const V3& v) { return {v[0], v[1], v[2]}; }

}  // namespace

Ease ease_named(std::string_view name) {
  if (name == "linear") return Ease::linear;
  if (name == "out") return Ease::out;
  return Ease::in_out;
}

// At u = 0.5, out gives 0.75 and in_out gives 0.5; at u = 0.25, in_out gives 0.15625.
float ease(Ease e, float u) {
  switch (e) {
    case Ease::linear:
      return u;
    case Ease::out:
      return 1.0f - (1.0f - u) * (1.0f - u);
    case Ease::in_out:
      break;
  }
  return u * u * (3.0f - 2.0f * u);
}

std::optional<float> interpolate(std::span<const ParamKey> keys, float t) {
  return interpolate_pairs(pairs_of<ParamKey, float>(keys), Ease::in_out, t);
}

// With no keys the result is the zero vector, so a burst with no centre keys sits at the origin.
V3 interpolate(std::span<const Vec3Key> keys, float t) {
  return interpolate_pairs(pairs_of<Vec3Key, V3>(keys), Ease::in_out, t).value_or(V3{0.0f, 0.0f, 0.0f});
}

void apply_camera(scene::GemScene& r, const Shot& shot, float t) {
  const std::vector<CamKey>& keys = shot.camera.keys;
  // With no camera keys and no dof, the record keeps its own camera and focus. Otherwise focus is
  // reset below.
  if (keys.empty() && !shot.dof) return;
  const Ease e = ease_named(shot.camera.ease);
  scene::Camera& cam = r.camera;
  if (auto v = camera_value(keys, &CamKey::distance, e, t)) cam.distance = *v;
  if (auto v = camera_value(keys, &CamKey::yaw, e, t)) cam.yaw = *v;
  if (auto v = camera_value(keys, &CamKey::pitch, e, t)) cam.pitch = *v;
  if (auto v = camera_value(keys, &CamKey::fov, e, t)) cam.fov_y = *v * std::numbers::pi_v<float> / 180.0f;
  if (auto v = camera_value(keys, &CamKey::target, e, t)) cam.target = {(*v)[0], (*v)[1], (*v)[2]};
  // Look is applied after target, so look wins wherever both are carried.
  if (auto v = camera_value(keys, &CamKey::look, e, t)) cam.target = {(*v)[0], (*v)[1], (*v)[2]};
  // An eye position overrides any keyed distance, yaw and pitch, measured around the target set
  // just above. For example, eye (0, 0, 5) with target at the origin gives distance 5, pitch 0 and
  // yaw atan2(1, 0) = pi/2.
  if (auto eye = camera_value(keys, &CamKey::eye, e, t)) {
    const float dx = (*eye)[0] - cam.target.x;
    const float dy = (*eye)[1] - cam.target.y;
    const float dz = (*eye)[2] - cam.target.z;
    // The floor keeps the divisions below finite when the eye sits on the target.
    const float distance = num::max(std::sqrt(dx * dx + dy * dy + dz * dz), 1e-4f);
    cam.distance = distance;
    cam.pitch = std::asin(num::clamp(dy / distance, -1.0f, 1.0f));
    cam.yaw = std::atan2(dz / distance, dx / distance);
  }
  // Focus follows the camera distance unless a dof focus is given.
  r.focus = cam.distance;
  if (shot.dof) {
    if (shot.dof->aperture) r.aperture = *shot.dof->aperture;
    if (shot.dof->focus) r.focus = *shot.dof->focus;
  }
}

void apply_burst(scene::GemScene& r, const Shot& shot, float t) {
  if (!shot.burst) return;
  const V3 centre = interpolate(shot.burst->center, t);
  const V3 params = interpolate(shot.burst->params, t);
  // Radius travels in expl.w. expl2 carries age, gain and ground, and its w keeps the record's
  // existing value.
  r.expl = {centre[0], centre[1], centre[2], params[0]};
  r.expl2 = {params[1], params[2], shot.burst->ground, r.expl2.w};
}

glm::quat euler_xyz_degrees(const V3& degrees) {
  const float k = std::numbers::pi_v<float> / 180.0f;
  const glm::quat qx = glm::angleAxis(degrees[0] * k, glm::vec3(1.0f, 0.0f, 0.0f));
  const glm::quat qy = glm::angleAxis(degrees[1] * k, glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::quat qz = glm::angleAxis(degrees[2] * k, glm::vec3(0.0f, 0.0f, 1.0f));
  // The product qx * qy * qz turns a point about Z first, which gives the intrinsic X-Y-Z order.
  return qx * qy * qz;
}

glm::quat unit_quat(const V4& v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  // A zero key (or one too large to measure) would normalise to NaN.
  if (!(len > 0.0f) || !std::isfinite(len)) return identity();
  return quat_xyzw(v[0] / len, v[1] / len, v[2] / len, v[3] / len);
}

glm::quat slerp_short(glm::quat a, glm::quat b, float s) {
  // q and -q are the same rotation, so flipping b when the dot product is negative makes the slerp
  // take the shorter arc.
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (d < 0.0f) {
    b = quat_xyzw(-b.x, -b.y, -b.z, -b.w);
    d = -d;
  }
  // For nearly equal quaternions sin_theta approaches zero, so they are blended linearly and
  // renormalised instead. The threshold 0x1p-23 is 2^-23.
  if (d > 1.0f - 0x1p-23f) {
    const glm::quat q = quat_xyzw(a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s,
                                  a.w + (b.w - a.w) * s);
    return unit_quat({q.x, q.y, q.z, q.w});
  }
  const float theta = std::acos(d);
  const float sin_theta = std::sin(theta);
  const float wa = std::sin((1.0f - s) * theta) / sin_theta;
  const float wb = std::sin(s * theta) / sin_theta;
  return quat_xyzw(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
}

// Animated positions take precedence over pos, and with neither the instance sits at the origin.
// For rotation, quat keys take precedence over rot keys, then the fixed rot, then the identity.
Placement Instance::at(float t) const {
  Placement p;
  if (animate && animate->pos) p.translation = to_glm(interpolate(*animate->pos, t));
  else if (pos) p.translation = to_glm(*pos);

  if (animate && animate->quat) p.rotation = quat_keys_at(*animate->quat, t);
  else if (animate && animate->rot) p.rotation = euler_xyz_degrees(interpolate(*animate->rot, t));
  else if (rot) p.rotation = euler_xyz_degrees(*rot);
  else p.rotation = identity();

  p.scale = scale;
  return p;
}

// Visibility is half-open: with vis [0.2, 0.5] the instance shows at 0.2 but not at 0.5.
bool Instance::visible_at(float t) const { return !vis || ((*vis)[0] <= t && t < (*vis)[1]); }

Resolved Animate::resolve(float t) const {
  // An empty key list counts as absent, just like a missing one.
  auto value = [t](const std::optional<std::vector<ParamKey>>& keys) -> std::optional<float> {
    if (!keys || keys->empty()) return std::nullopt;
    return interpolate(*keys, t);
  };
  return {value(arc), value(reveal), value(taper), value(decal_ink), value(lugs), value(block_w), value(chamfer)};
}

}  // namespace morvane::document
