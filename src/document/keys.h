// Keyframes of scene documents: how a shot's camera, lens, impact volume,
// instance placements and tyre construction values are evaluated at a shot
// time t.
//
// Keys are searched in document order (they are not sorted): no keys gives
// nothing; one key, the key's value; t at or after the last key, the last
// key's value; t at or before the first key, the first key's value (so keys
// that run backwards give the last key's value); otherwise the first
// consecutive pair (a, b) with a.t <= t <= b.t, blended at the eased
// fraction of (t - a.t) / (b.t - a.t) (0 when a.t == b.t). Keys out of
// order that bracket nothing give the last key's value.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "document/document.h"
#include "scene/gem_scene.h"

namespace morvane::document {

enum class Ease { linear, out, in_out };

// "linear" and "out" by name; every other name eases in and out.
Ease ease_named(std::string_view name);

// e(u): u, 1 - (1 - u)^2, or smoothstep u^2 (3 - 2u).
float ease(Ease e, float u);

// The smoothstep interpolation of parameter, vector and quaternion keys.
std::optional<float> interpolate(std::span<const ParamKey> keys, float t);
// Vectors blend component by component; no keys give (0, 0, 0).
V3 interpolate(std::span<const Vec3Key> keys, float t);

// Writes the shot's camera and lens at t: distance, yaw, pitch and fov
// (degrees to radians) where keys carry them, the target, a `look` that
// replaces it, an `eye` that sets the orbit about the target; then focus =
// distance and the dof overrides. A shot with no camera keys and no dof
// changes nothing.
void apply_camera(scene::GemScene& record, const Shot& shot, float t);

// With a burst: expl.xyz = centre, (expl.w, expl2.x, expl2.y) = (radius,
// age, gain), expl2.z = ground.
void apply_burst(scene::GemScene& record, const Shot& shot, float t);

// Euler angles in degrees to the quaternion of Rx(x) Ry(y) Rz(z).
glm::quat euler_xyz_degrees(const V3& degrees);

// A key's quaternion normalised; a zero (or non-finite) one is the identity.
glm::quat unit_quat(const V4& xyzw);

// Spherical interpolation from a to b at fraction s along the shorter arc;
// a normalised linear blend when the two are nearly equal.
glm::quat slerp_short(glm::quat a, glm::quat b, float s);

}  // namespace morvane::document
