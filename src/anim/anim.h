// The motion compiler: a motion file (.anim, one JSON object of keyframes
// written against a rig's node names) compiled into one ordinary clip of
// that rig. FK tracks become LINEAR channels with eased segments baked into
// 60 Hz sub-keys; IK chains are solved frame by frame (see ik.h) and baked
// into rotation channels of their bones at 60 frames per second.
//
// Values are node-local and replace the rest transform verbatim; rotations
// are authored as XYZ Euler angles in degrees. IK targets and poles live in
// armature space (the rig's world space before its display framing).
//
// Times and durations are at most one hour (kMaxSeconds); every number must
// be finite as an f32. Compiled clips always have strictly increasing key
// times.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "anim/ik.h"
#include "gltf/rig_import.h"
#include "util/json.h"

namespace morvane::anim {

// Baked keys are this many per second.
inline constexpr float kBakeRate = 60.0f;
// The longest key time and clip duration a motion file may ask for.
inline constexpr double kMaxSeconds = 3600.0;

enum class Ease : uint8_t { linear, in, out, in_out, out_back };

// Exact, case-sensitive: "linear", "in", "out", "in_out", "out_back"; else
// "unknown ease \"{}\" (valid: linear, in, out, in_out, out_back)".
std::variant<Ease, std::string> parse_ease(std::string_view word);

// The eased fraction of u in [0, 1]; out_back passes 1 before settling.
float ease(Ease e, float u);

// One keyed target or pole position.
struct PosKey {
  float t = 0.0f;
  glm::vec3 pos{0.0f};
  Ease ease = Ease::linear;  // of the segment that ends at this key
};

// A node whose world origin is the point, or keyed positions.
using Target = std::variant<uint32_t, std::vector<PosKey>>;

// `label` is "ik[i] target" or "ik[i] pole"; errors start with ".anim: ".
std::variant<Target, std::string> parse_target(const json::Value& value, const std::vector<rig_import::NodeTrs>& nodes,
                                               std::string_view label);

// The point at `t` seconds: a node's world origin, or the keys held before
// the first and after the last and eased in between.
glm::vec3 eval_target(const Target& target, std::span<const glm::mat4> world, float t);

// A parsed `ik` entry.
struct IkSpec {
  std::string label;  // "ik[i]"
  ik::Chain chain;
  Target target;
  std::optional<Target> pole;
};

struct Compiled {
  rig_import::Clip clip;
  // Loop seams and limit violations, each a whole line ending in '\n'.
  std::vector<std::string> warnings;
};

// Compiles the text against the rig's node names, parents and rest
// transforms; `rigged` is not changed. The error texts start with ".anim: "
// except the ease message.
std::variant<Compiled, std::string> compile_with_warnings(const rig_import::Rigged& rigged, std::string_view text);

// The same, with the warnings written to standard error.
std::variant<rig_import::Clip, std::string> compile(const rig_import::Rigged& rigged, std::string_view text);

}  // namespace morvane::anim
