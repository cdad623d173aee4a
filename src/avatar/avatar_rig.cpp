/*
 * Defines the avatar skeleton and its procedural clips. farhold_skeleton pushes the fixed body
 * joints and a set of hair chains into a Skeleton, whose name index lets each clip address joints
 * by name. sample clamps a normalised time t to [0, 1], starts from the rest pose and lets apply
 * add motion through a Poser. world_matrices then chains local TRS matrices from parent to child.
 * info and clip_from_index wrap any index into the fourteen clips, and sockets maps joint names to
 * the socket names the exporter writes.
 */
#include "avatar/avatar_rig.h"

#include <cmath>

#include <fmt/format.h>

namespace morvane::avatar_rig {
namespace {

constexpr float kPi = 3.14159265358979f;

// Indexed by Clip value, so the order must match the enum. The columns are name, duration, key
// count for baking and whether the clip loops. The looping clips move only by s2 and constants,
// and s2 is 0 at both t = 0 and t = 1, so their ends meet.
constexpr std::array<ClipInfo, kClipCount> kClips{{
    {"Idle", 2.0f, 25, true},
    {"Walk", 1.0f, 25, true},
    {"Run", 0.72f, 25, true},
    {"Jump", 1.2f, 19, false},
    {"Hello", 1.2f, 19, false},
    {"Cast", 1.2f, 19, false},
    {"Attack_1H", 0.82f, 19, false},
    {"Attack_2H", 0.82f, 19, false},
    {"Death", 1.5f, 19, false},
    {"Fish", 2.0f, 25, true},
    {"Cook", 2.0f, 25, true},
    {"Talk", 2.0f, 25, true},
    {"Hit", 0.48f, 19, false},
    {"Sit", 1.2f, 19, false},
}};

struct Socket {
  std::string_view joint;
  std::string_view socket;
};

// One joint may carry several sockets: chest has three. sockets() returns them in this table
// order.
constexpr Socket kSockets[] = {
    {"head", "head"},   {"chest", "shoulders"}, {"chest", "chest"},   {"hand_r", "hands"},
    {"hips", "waist"},  {"hips", "legs"},       {"foot_r", "feet"},   {"chest", "back"},
    {"hand_r", "main_hand"}, {"hand_l", "off_hand"},
};

Trs at(glm::vec3 translation) {
  Trs t;
  t.translation = translation;
  return t;
}

// Right-handed rotation by `angle` radians about a parent-space axis.
glm::quat about_x(float angle) { return {std::cos(angle * 0.5f), std::sin(angle * 0.5f), 0.0f, 0.0f}; }
// glm::quat takes w first, so each result is cos of the half angle, then sin of the half angle on
// one axis: about_y(kPi) gives (0, 0, 1, 0), a half turn.
glm::quat about_y(float angle) { return {std::cos(angle * 0.5f), 0.0f, std::sin(angle * 0.5f), 0.0f}; }
glm::quat about_z(float angle) { return {std::cos(angle * 0.5f), 0.0f, 0.0f, std::sin(angle * 0.5f)}; }

// Applies motion to named joints of one pose.
struct Poser {
  const Skeleton& skeleton;
  Pose& pose;

  // Returns null when the skeleton has no joint of that name or the pose is shorter than the
  // skeleton, so motion aimed at a missing joint is skipped silently.
  Trs* joint(std::string_view name) {
    auto i = skeleton.id(name);
    return i && *i < pose.size() ? &pose[*i] : nullptr;
  }
  void rotate(std::string_view name, glm::quat r) {
    // Premultiplying applies r after the current rotation, about the parent's axes; several rotate
    // calls on one joint compound in call order.
    if (Trs* j = joint(name)) j->rotation = r * j->rotation;
  }
  void raise(std::string_view name, float d) {
    // Moves the joint along its parent's Y, on top of its rest offset.
    if (Trs* j = joint(name)) j->translation.y += d;
  }
};

// Walk and Run: the same gait with a different swing and bob.
void gait(Poser& p, float s2, float swing, float bob) {
  // The absolute value bobs the hips twice per cycle, once at each stride's peak.
  p.raise("hips", bob * std::fabs(s2));
  const struct {
    std::string_view side;
    float sigma;
  } sides[] = {{"l", 1.0f}, {"r", -1.0f}};
  for (const auto& [side, sigma] : sides) {
    // For Walk at t = 0.25, s2 = 1: a is 0.42 on the left and -0.42 on the right, the right shin
    // bends by 0.315, and the left upper arm turns by -0.3024.
    const float a = sigma * swing * s2;
    p.rotate(fmt::format("thigh_{}", side), about_x(a));
    // The shin bends only while its thigh swings back.
    p.rotate(fmt::format("shin_{}", side), about_x(0.75f * std::fmax(-a, 0.0f)));
    // Each arm swings opposite to the leg on its own side.
    p.rotate(fmt::format("upperarm_{}", side), about_x(-0.72f * a));
  }
}

void attack_1h(Poser& p, float s1) {
  p.rotate("chest", about_y(-0.55f * s1));
  p.rotate("upperarm_r", about_x(-1.55f * s1));
  p.rotate("forearm_r", about_x(-0.75f * s1));
}

void apply(Clip clip, Poser& p, float t) {
  // s2 runs one full sine over the clip and s1 half of one, going 0 to 1 and back. e is
  // smoothstep, easing from 0 to 1 and holding there. At t = 0.5, s2 = 0, s1 = 1 and e = 0.5.
  const float s2 = std::sin(2.0f * kPi * t);
  const float s1 = std::sin(kPi * t);
  const float e = t * t * (3.0f - 2.0f * t);
  switch (clip) {
    case Clip::Idle:
      p.raise("hips", 0.012f * s2);
      p.rotate("chest", about_z(0.018f * s2));
      p.rotate("head", about_y(0.028f * s2));
      break;
    case Clip::Walk:
      gait(p, s2, 0.42f, 0.018f);
      break;
    case Clip::Run:
      gait(p, s2, 0.72f, 0.035f);
      break;
    case Clip::Jump:
      // Moving root lifts the whole body, highest at mid-clip.
      p.raise("root", 0.34f * s1);
      for (std::string_view side : {"l", "r"}) {
        p.rotate(fmt::format("thigh_{}", side), about_x(-0.42f * s1));
        p.rotate(fmt::format("shin_{}", side), about_x(0.72f * s1));
      }
      break;
    case Clip::Hello:
      // About Z by +1.8: the right arm hangs on the +X side, so a positive
      // turn about Z swings it outward and up into the wave (a negative one
      // folds it across the chest).
      p.rotate("upperarm_r", glm::quat(0.62161f, 0.0f, 0.0f, 0.7833269f));
      p.rotate("forearm_r", about_x(0.75f + 0.34f * s2));
      break;
    case Clip::Cast:
      p.rotate("upperarm_l", about_x(-1.05f * e));
      p.rotate("upperarm_r", about_x(-1.05f * e));
      p.rotate("forearm_l", about_z(0.35f * e));
      p.rotate("forearm_r", about_z(-0.35f * e));
      break;
    case Clip::Attack_1H:
      attack_1h(p, s1);
      break;
    case Clip::Attack_2H:
      // The two-handed attack adds a left-arm raise on top of the one-handed swing.
      attack_1h(p, s1);
      p.rotate("upperarm_l", about_x(-1.25f * s1));
      break;
    case Clip::Death:
      // The root turns about Z while it drops, reaching the full turn and drop at t = 1.
      p.rotate("root", about_z(1.48f * e));
      p.raise("root", -0.68f * e);
      break;
    case Clip::Fish:
      // Both arms hold fixed offsets with a small s2 sway, the right by 0.1 more than the left.
      p.rotate("upperarm_r", about_x(0.08f * s2 - 0.78f));
      p.rotate("upperarm_l", about_x(0.08f * s2 - 0.68f));
      break;
    case Clip::Cook:
      p.rotate("upperarm_r", glm::quat(0.9358968f, -0.35227424f, 0.0f, 0.0f));  // about X by -0.72
      p.rotate("forearm_r", about_z(0.48f * s2));
      break;
    case Clip::Talk:
      p.rotate("head", about_y(0.08f * s2));
      p.rotate("upperarm_r", about_z(0.12f * s2 - 0.28f));
      break;
    case Clip::Hit:
      p.rotate("chest", about_x(-0.34f * s1));
      p.rotate("head", about_y(0.18f * s1));
      break;
    case Clip::Sit:
      // Only the hip drop is eased; the legs hold their bend all clip long.
      p.raise("hips", -0.46f * e);
      for (std::string_view side : {"l", "r"}) {
        p.rotate(fmt::format("thigh_{}", side), glm::quat(0.7484994f, -0.66313547f, 0.0f, 0.0f));  // X by -1.45
        p.rotate(fmt::format("shin_{}", side), glm::quat(0.7960838f, 0.6051864f, 0.0f, 0.0f));     // X by 1.3
      }
      break;
  }
}

}  // namespace

std::optional<std::size_t> Skeleton::push(std::string name, std::optional<std::size_t> parent, Trs rest) {
  // Rejects a parent that has not been pushed yet, so every parent index is below its child's;
  // world_matrices relies on this to work in a single pass.
  if (parent && *parent >= joints.size()) return std::nullopt;
  const std::size_t i = joints.size();
  // A duplicate name points the index at the newest joint; the older joint stays in joints, but
  // id() no longer finds it.
  index[name] = i;
  joints.push_back(Joint{parent, rest, std::move(name)});
  return i;
}

std::optional<std::size_t> Skeleton::id(std::string_view name) const {
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

Pose Skeleton::rest_pose() const {
  Pose pose;
  pose.reserve(joints.size());
  for (const Joint& j : joints) pose.push_back(j.rest);
  return pose;
}

// Builds T * R * S: scaling the rotation's columns gives R * S, and column 3 holds the
// translation. A scale of (2, 1, 1) doubles the first column.
glm::mat4 local_matrix(const Trs& trs) {
  glm::mat4 m = glm::mat4_cast(trs.rotation);
  m[0] *= trs.scale.x;
  m[1] *= trs.scale.y;
  m[2] *= trs.scale.z;
  m[3] = glm::vec4(trs.translation, 1.0f);
  return m;
}

std::vector<glm::mat4> Skeleton::world_matrices(std::span<const Trs> pose) const {
  std::vector<glm::mat4> world(joints.size(), glm::mat4(1.0f));
  for (std::size_t i = 0; i < joints.size(); ++i) {
    // A pose shorter than the skeleton falls back to the rest transform for the joints it lacks.
    // Parents come first, so world[*parent] is already final.
    const glm::mat4 local = local_matrix(i < pose.size() ? pose[i] : joints[i].rest);
    const auto& parent = joints[i].parent;
    world[i] = parent ? world[*parent] * local : local;
  }
  return world;
}

HairChains hair_chains(uint32_t hair_style) {
  // Any style wraps mod 3: style 4 gives case 1.
  switch (hair_style % 3) {
    case 0: return {10, 3};
    case 1: return {8, 2};
    default: return {6, 2};
  }
}

Skeleton farhold_skeleton(uint32_t hair_style) {
  Skeleton s;
  // Every parent is pushed before its children, so the pushes cannot fail.
  auto push = [&s](std::string name, std::optional<std::size_t> parent, glm::vec3 t) {
    return *s.push(std::move(name), parent, at(t));
  };
  const std::size_t root = push("root", std::nullopt, {0.0f, 0.0f, 0.0f});
  const std::size_t hips = push("hips", root, {0.0f, 1.28f, 0.0f});
  const std::size_t spine = push("spine", hips, {0.0f, 0.22f, 0.0f});
  const std::size_t chest = push("chest", spine, {0.0f, 0.3f, 0.0f});
  const std::size_t neck = push("neck", chest, {0.0f, 0.42f, 0.0f});
  const std::size_t head = push("head", neck, {0.0f, 0.18f, 0.0f});
  // The left side comes first, with sign -1, so left joints sit on -X. Each side adds eight
  // joints, so with the six spine joints there are 22 before the hair.
  for (const auto& [side, sign] : {std::pair{"l", -1.0f}, std::pair{"r", 1.0f}}) {
    const std::size_t shoulder = push(fmt::format("shoulder_{}", side), chest, {0.31f * sign, 0.18f, 0.0f});
    const std::size_t upperarm = push(fmt::format("upperarm_{}", side), shoulder, {0.16f * sign, -0.05f, 0.0f});
    const std::size_t forearm = push(fmt::format("forearm_{}", side), upperarm, {0.20f * sign, -0.39f, 0.0f});
    push(fmt::format("hand_{}", side), forearm, {0.03f * sign, -0.40f, -0.02f});
    const std::size_t thigh = push(fmt::format("thigh_{}", side), hips, {0.17f * sign, -0.08f, 0.0f});
    const std::size_t shin = push(fmt::format("shin_{}", side), thigh, {0.0f, -0.53f, 0.0f});
    const std::size_t foot = push(fmt::format("foot_{}", side), shin, {0.0f, -0.5f, -0.03f});
    push(fmt::format("toe_{}", side), foot, {0.0f, -0.05f, -0.17f});
  }
  const HairChains hair = hair_chains(hair_style);
  for (uint32_t i = 0; i < hair.strands; ++i) {
    std::size_t parent = head;
    for (uint32_t k = 0; k < hair.segments; ++k)
      parent = push(fmt::format("hair_{:02}_{:02}", i, k), parent, {0.0f, -0.23f, 0.0f});
  }
  return s;
}

// Taking the value mod kClipCount keeps any cast value inside the table.
const ClipInfo& info(Clip clip) { return kClips[static_cast<uint32_t>(clip) % kClipCount]; }

// Index 15 wraps to 1, Walk.
Clip clip_from_index(uint32_t index) { return static_cast<Clip>(index % kClipCount); }

Pose sample(Clip clip, const Skeleton& skeleton, float t) {
  Pose pose = skeleton.rest_pose();
  // The comparisons below would let a NaN through to every formula.
  if (std::isnan(t)) t = 0.0f;
  // Out-of-range times are clamped: 1.3 samples as 1, the last key.
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  Poser poser{skeleton, pose};
  apply(clip, poser, t);
  return pose;
}

// A joint without sockets gets an empty list; "chest" gives shoulders, chest and back, in table
// order.
std::vector<std::string_view> sockets(std::string_view joint) {
  std::vector<std::string_view> out;
  for (const Socket& s : kSockets)
    if (s.joint == joint) out.push_back(s.socket);
  return out;
}

}  // namespace morvane::avatar_rig
