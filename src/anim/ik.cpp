#include "anim/ik.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "gltf/rotation.h"
#include "util/num.h"

namespace morvane::ik {
namespace {

using rig_import::Trs;

constexpr float kTiny2 = 1e-12f;
constexpr float kNoTurn = 1e-6f;

bool usable(glm::vec3 v) { return glm::dot(v, v) >= kTiny2; }  // false for NaN too

// The rotation taking unit u onto unit v the short way.
glm::quat shortest_arc(glm::vec3 u, glm::vec3 v) {
  const float d = glm::dot(u, v);
  if (d < -0.999999f) {
    // Opposite: a half turn about any axis perpendicular to u.
    glm::vec3 axis = glm::cross(glm::vec3(1, 0, 0), u);
    if (!usable(axis)) axis = glm::cross(glm::vec3(0, 1, 0), u);
    axis = glm::normalize(axis);
    return glm::quat(0.0f, axis.x, axis.y, axis.z);
  }
  const glm::vec3 c = glm::cross(u, v);
  return rotation::unit_or_identity(glm::quat(1.0f + d, c.x, c.y, c.z));
}

// The chain's world matrices under `pose`, root first: the root's parent
// frame times the local matrices down the chain, the same products the
// whole-rig walk makes, so the numbers agree with it to the bit.
void chain_world(const glm::mat4& base, const std::vector<Trs>& pose, const Chain& chain, std::vector<glm::mat4>& out) {
  out.resize(chain.bones.size());
  glm::mat4 parent = base;
  for (std::size_t i = 0; i < chain.bones.size(); ++i) {
    out[i] = parent * rig_import::local_matrix(pose[chain.bones[i]]);
    parent = out[i];
  }
}

glm::vec3 effector_of(const std::vector<glm::mat4>& worlds, const Chain& chain) {
  return glm::vec3(worlds.back() * glm::vec4(chain.offset, 1.0f));
}

glm::vec3 origin(const glm::mat4& m) { return glm::vec3(m[3]); }

// One pass from the tip to the root; true when some bone turned.
bool ccd_pass(const glm::mat4& base, std::vector<Trs>& pose, const Chain& chain, glm::vec3 target,
              const std::vector<rig_import::NodeTrs>& nodes, std::vector<glm::mat4>& worlds) {
  bool turned = false;
  for (std::size_t i = chain.bones.size(); i-- > 0;) {
    chain_world(base, pose, chain, worlds);
    const glm::vec3 joint = origin(worlds[i]);
    const glm::vec3 de = effector_of(worlds, chain) - joint, dt = target - joint;
    if (!usable(de) || !usable(dt)) continue;
    const glm::quat a = shortest_arc(glm::normalize(de), glm::normalize(dt));
    // A turn is negligible when its half-angle sine is; 1 - |w| would be
    // the same test squared and stop a metre-long bone millimetres short.
    if (!(glm::length(glm::vec3(a.x, a.y, a.z)) >= kNoTurn)) continue;
    const auto rj = world_rotation(worlds[i]);
    const auto rp = world_rotation(i == 0 ? base : worlds[i - 1]);
    if (!rj || !rp) continue;  // a zero scale has no frame to turn in
    glm::quat q = glm::conjugate(*rp) * a * *rj;
    const uint32_t bone = chain.bones[i];
    if (chain.limits[i]) q = clamp_to_limits(q, nodes[bone].rotation, *chain.limits[i]);
    q = rotation::unit_or_identity(q);
    if (!std::isfinite(q.w) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
    pose[bone].rotation = q;
    turned = true;
  }
  return turned;
}

// Swings the whole chain about the root-effector axis so that the bend
// (the tip bone's origin) lies toward the pole; the effector stays put.
void swing_to_pole(const glm::mat4& base, std::vector<Trs>& pose, const Chain& chain, glm::vec3 pole,
                   std::vector<glm::mat4>& worlds) {
  chain_world(base, pose, chain, worlds);
  const glm::vec3 root = origin(worlds.front());
  glm::vec3 n = effector_of(worlds, chain) - root;
  const float inverse = 1.0f / glm::length(n);
  if (!(inverse > 0.0f) || !std::isfinite(inverse) || !usable(n)) return;
  n *= inverse;
  const glm::vec3 to_bend = origin(worlds.back()) - root, to_pole = pole - root;
  const glm::vec3 a = to_bend - n * glm::dot(to_bend, n), b = to_pole - n * glm::dot(to_pole, n);
  if (!usable(a) || !usable(b)) return;
  const float angle = std::atan2(glm::dot(n, glm::cross(a, b)), glm::dot(a, b));
  if (!(std::fabs(angle) >= kNoTurn)) return;
  const auto rroot = world_rotation(worlds.front());
  const auto rp = world_rotation(base);
  if (!rroot || !rp) return;
  const glm::quat q = rotation::unit_or_identity(glm::conjugate(*rp) * rotation::about_axis(n, angle) * *rroot);
  pose[chain.bones.front()].rotation = q;
}

}  // namespace

glm::quat clamp_to_limits(glm::quat q, glm::quat rest, const Limits& limits) {
  const glm::vec3 e = rotation::euler_xyz(glm::conjugate(rest) * q);
  glm::vec3 c;
  for (int k = 0; k < 3; ++k) c[k] = num::clamp(e[k], limits[k].min, limits[k].max);
  return rest * rotation::from_euler_xyz(c);
}

std::optional<glm::quat> world_rotation(const glm::mat4& world) {
  glm::mat3 block(world);
  for (int j = 0; j < 3; ++j) {
    const float length = glm::length(block[j]);
    if (!(length > 1e-12f) || !std::isfinite(length)) return std::nullopt;
    block[j] /= length;
  }
  const float det = glm::determinant(block);
  if (!(std::fabs(det) > 1e-6f)) return std::nullopt;
  if (det < 0.0f) block[0] = -block[0];  // a mirror: the x scale takes the sign
  return rotation::of_matrix(block);
}

glm::vec3 effector(std::span<const glm::mat4> world, const Chain& chain) {
  if (chain.bones.empty() || chain.bones.back() >= world.size()) return glm::vec3(0.0f);
  return glm::vec3(world[chain.bones.back()] * glm::vec4(chain.offset, 1.0f));
}

void solve(const std::vector<rig_import::NodeTrs>& nodes, std::span<const glm::mat4> world, std::vector<Trs>& pose,
           const Chain& chain, glm::vec3 target, std::optional<glm::vec3> pole) {
  if (chain.bones.empty() || chain.limits.size() != chain.bones.size()) return;
  for (uint32_t bone : chain.bones)
    if (bone >= nodes.size() || bone >= pose.size()) return;
  const auto parent = nodes[chain.bones.front()].parent;
  const glm::mat4 base = parent && *parent < world.size() ? world[*parent] : glm::mat4(1.0f);

  std::vector<glm::quat> start;
  for (uint32_t bone : chain.bones) start.push_back(pose[bone].rotation);

  std::vector<glm::mat4> worlds;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    chain_world(base, pose, chain, worlds);
    if (glm::length(effector_of(worlds, chain) - target) < kReach) break;
    if (!ccd_pass(base, pose, chain, target, nodes, worlds)) break;
  }
  if (pole) swing_to_pole(base, pose, chain, *pole, worlds);

  const float influence = num::clamp(chain.influence, 0.0f, 1.0f);
  if (influence < 1.0f)
    for (std::size_t i = 0; i < chain.bones.size(); ++i) {
      Trs& t = pose[chain.bones[i]];
      t.rotation = rotation::unit_or_identity(rotation::slerp(start[i], t.rotation, influence));
    }
}

}  // namespace morvane::ik
