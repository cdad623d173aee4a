// Inverse kinematics by cyclic coordinate descent: the bones of one chain
// are turned, tip first, so that an effector point reaches a target,
// optionally swung about the root-effector axis toward a pole, kept inside
// per-axis rotation limits and blended with the pose they started from.
//
// Limits are XYZ Euler angles (radians) of a bone's local rotation relative
// to its rest rotation: rel = conj(rest) * q = qx(x) * qy(y) * qz(z).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "gltf/rig_import.h"

namespace morvane::ik {

struct Range {
  float min = -std::numeric_limits<float>::infinity();
  float max = std::numeric_limits<float>::infinity();
};

// x, y, z; an axis without a limit spans the whole line.
using Limits = std::array<Range, 3>;

// Stop when the effector is this close to the target.
inline constexpr float kReach = 0.001f;
inline constexpr int kMaxPasses = 128;

// A local rotation with its Euler angles relative to `rest` clamped into
// the limits: rest * qx(x) * qy(y) * qz(z).
glm::quat clamp_to_limits(glm::quat q, glm::quat rest, const Limits& limits);

struct Chain {
  std::vector<uint32_t> bones;  // root first; each one a direct child of the one before
  glm::vec3 offset{0.0f};       // the effector in the tip bone's local frame
  // Per bone (same order), the bone's limits or nothing.
  std::vector<std::optional<Limits>> limits;
  float influence = 1.0f;  // 0 keeps the starting pose, 1 takes the solution
};

// The rotation of a world matrix with its scale divided out, or nothing
// when the matrix is singular or not finite.
std::optional<glm::quat> world_rotation(const glm::mat4& world);

// Solves `chain` in place on `pose` (local transforms, one per node).
// `world` holds the world matrices of `pose` as it is on entry. Bones whose
// frames are degenerate are skipped; nothing here fails.
void solve(const std::vector<rig_import::NodeTrs>& nodes, std::span<const glm::mat4> world,
           std::vector<rig_import::Trs>& pose, const Chain& chain, glm::vec3 target, std::optional<glm::vec3> pole);

// The effector point of `chain` under `world`.
glm::vec3 effector(std::span<const glm::mat4> world, const Chain& chain);

}  // namespace morvane::ik
