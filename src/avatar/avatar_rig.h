// The avatar's skeleton and its procedural clips. The skeleton is fixed and
// built in code (`farhold_skeleton`); the fourteen clips are formulas of a
// normalised time rather than stored keys, so a pose at any time is exact
// and the GLB writer bakes them at whatever key count the format asks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace morvane::avatar_rig {

// One joint's local transform; the local matrix is T * R * S.
struct Trs {
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // unit; glm's constructor takes (w, x, y, z)
  glm::vec3 translation{0.0f};
  glm::vec3 scale{1.0f};
  bool operator==(const Trs&) const = default;
};

struct Joint {
  std::optional<std::size_t> parent;  // always a smaller index
  Trs rest;
  std::string name;
};

// One TRS per joint, in joint order.
using Pose = std::vector<Trs>;

struct Skeleton {
  std::vector<Joint> joints;  // a joint's index is its position
  std::map<std::string, std::size_t, std::less<>> index;

  // Appends a joint and returns its index. A parent that does not precede
  // the new joint would break the single-pass world evaluation, so it is
  // refused: nothing is appended and nothing returned.
  std::optional<std::size_t> push(std::string name, std::optional<std::size_t> parent, Trs rest);

  // The joint of that name (the later one if a name was pushed twice).
  std::optional<std::size_t> id(std::string_view name) const;

  // The rest TRS of every joint.
  Pose rest_pose() const;

  // World matrices, one per joint, in one pass in index order. A pose
  // shorter than the joint list leaves the missing joints at rest; extra
  // entries are ignored.
  std::vector<glm::mat4> world_matrices(std::span<const Trs> pose) const;
};

// The local matrix T * R * S of a TRS.
glm::mat4 local_matrix(const Trs& trs);

// Hair strands and segments per strand for a hair style (taken mod 3:
// 0 long, 1 bob, 2 short).
struct HairChains {
  uint32_t strands = 0;
  uint32_t segments = 0;
};
HairChains hair_chains(uint32_t hair_style);

// The avatar skeleton: root, spine and head, the limbs of the left (-X)
// then the right (+X) side, then the hair chains of the style: 52, 38 or
// 34 joints.
Skeleton farhold_skeleton(uint32_t hair_style);

// The clips, numbered in the order `avatar.anim` picks them and the GLB
// writer writes them.
enum class Clip : uint32_t {
  Idle = 0,
  Walk,
  Run,
  Jump,
  Hello,
  Cast,
  Attack_1H,
  Attack_2H,
  Death,
  Fish,
  Cook,
  Talk,
  Hit,
  Sit,
};
inline constexpr uint32_t kClipCount = 14;

struct ClipInfo {
  std::string_view name;  // the animation's name in the GLB
  float duration = 0;     // seconds
  uint32_t keys = 0;      // evenly spaced keys when baked
  bool loops = false;     // periodic in t (its motion is a function of sin 2*pi*t)
};
const ClipInfo& info(Clip clip);

// The clip `avatar.anim` selects: the number taken mod 14.
Clip clip_from_index(uint32_t index);

// The rest pose with the clip's motion applied at normalised time t,
// clamped to [0, 1]; a NaN time reads as 0. Hair joints never move.
Pose sample(Clip clip, const Skeleton& skeleton, float t);

// A joint's socket names, in the order of the socket table ("chest" carries
// "shoulders", "chest" and "back"); empty for joints without sockets.
std::vector<std::string_view> sockets(std::string_view joint);

}  // namespace morvane::avatar_rig
