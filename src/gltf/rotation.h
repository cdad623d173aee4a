// Rotation helpers the rig sampler, the motion compiler and the IK solver
// share: the spherical interpolation clips are sampled with, the
// quaternion of a rotation matrix, and XYZ Euler angles (q = qx * qy * qz,
// so a vector turns about z first, then y, then x).
//
// Quaternions as glm::vec4 are in file order (x, y, z, w); glm::quat is
// glm's (w, x, y, z).
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace morvane::rotation {

inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;

// acos on [0, 1] as a fixed polynomial, so that poses do not depend on the
// platform's libm.
float acos_approx(float x);

// q / |q|, or the identity when q has no usable length.
glm::vec4 unit_or_identity(glm::vec4 q);
glm::quat unit_or_identity(glm::quat q);

// From a to b by fraction u: both normalised, the shorter arc, a normalised
// linear blend when they are nearly parallel (|a . b| > 0.9999999).
glm::vec4 slerp(glm::vec4 a, glm::vec4 b, float u);
glm::quat slerp(glm::quat a, glm::quat b, float u);

// The unit quaternion (w >= 0) of a rotation matrix; the identity for a
// degenerate block.
glm::quat of_matrix(const glm::mat3& m);

// The rotation by `angle` radians about a unit axis.
glm::quat about_axis(glm::vec3 axis, float angle);

// qx(e.x) * qy(e.y) * qz(e.z), angles in radians.
glm::quat from_euler_xyz(glm::vec3 e);

// The angles (x, y, z) in radians with q = qx(x) * qy(y) * qz(z); y lies in
// [-pi/2, pi/2]. At y = +-pi/2 the split between x and z is not unique and
// z is taken as 0.
glm::vec3 euler_xyz(glm::quat q);

// Sum over the four components of min(|a - b|, |a + b|): zero for q and -q.
float sign_free_distance(glm::vec4 a, glm::vec4 b);

}  // namespace morvane::rotation
