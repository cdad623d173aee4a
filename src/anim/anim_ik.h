// The pieces of the motion compiler that its two source files share: the
// readers of bones, times and numbers with their messages, the `limits` and
// `ik` sections, and the frame-by-frame IK bake.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "anim/anim.h"

namespace morvane::anim::detail {

using Nodes = std::vector<rig_import::NodeTrs>;
// Per node, its rotation limits or nothing.
using LimitTable = std::vector<std::optional<ik::Limits>>;

// The first node of that name; else ".anim: {context}: unknown bone ...".
std::variant<uint32_t, std::string> resolve_bone(const Nodes& nodes, std::string_view name, std::string_view context);

// The number as an f32, or nothing when it does not fit one.
std::optional<float> finite_f32(double d);

// A key's `t` for the keys of `who` (a quoted bone name or a label such as
// ik[0] target): present, not below zero, within kMaxSeconds and greater
// than `previous` (when there is one).
std::variant<float, std::string> key_time(const json::Value& key, std::string_view who,
                                          std::optional<float> previous);

// Exactly three elements, non-numbers read 0, each finite as an f32. The
// caller has checked the count; errors name `who`.
std::variant<glm::vec3, std::string> three_numbers(const std::vector<json::Value>& items, std::string_view who);

// `ease` of a key: absent or not text is linear.
std::variant<Ease, std::string> key_ease(const json::Value& key);

std::variant<LimitTable, std::string> parse_limits(const json::Value* limits, const Nodes& nodes);

// Warnings for authored rotations outside the bone's limits; keys unchanged.
void check_fk_limits(const std::string& bone, std::span<const float> times, std::span<const glm::quat> rotations,
                     glm::quat rest, const ik::Limits& limits, std::vector<std::string>& warnings);

// The `ik` array; the last key time of keyed targets and poles raises
// `latest`.
std::variant<std::vector<IkSpec>, std::string> parse_chains(const std::vector<json::Value>& entries, const Nodes& nodes,
                                                           const LimitTable& limits, float& latest);

// Solves the chains over the clip and replaces the FK rotation channels of
// their bones with the baked IK rotations.
void bake_chains(const Nodes& nodes, const std::vector<IkSpec>& chains, float duration,
                 std::vector<rig_import::Channel>& channels, std::vector<std::string>& warnings);

}  // namespace morvane::anim::detail
