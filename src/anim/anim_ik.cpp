// The `limits` and `ik` sections of a motion file, targets, and the bake of
// the IK chains over the clip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <fmt/format.h>
#include <glm/matrix.hpp>

#include "anim/anim_ik.h"
#include "gltf/rotation.h"
#include "util/num.h"

namespace morvane::anim {
namespace detail {
namespace {

using rig_import::Channel;
using rig_import::Path;
using rig_import::Trs;

// A solved chain bone whose first and last rotations lie further apart than this, by sign-free
// quaternion distance, gets a loop-seam warning.
constexpr float kIkSeamTolerance = 0.01f;
// Radians an FK rotation may pass a limit before it warns, about 0.057°.
constexpr float kLimitSlack = 0.001f;
// Index 0, 1, 2 names the axis of ik::Limits and of the Euler angles alike.
constexpr const char kAxes[3] = {'x', 'y', 'z'};

// Every node name, comma-separated, for the valid list in unknown-bone errors.
std::string node_names(const Nodes& nodes) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += ", ";
    out += nodes[i].name;
  }
  return out;
}

std::variant<ik::Range, std::string> limit_range(const json::Value& v, const std::string& bone, char axis) {
  if (!v.is_array() || v.items().size() != 2)
    return fmt::format(".anim: limits \"{}\" {}: need [min, max]", bone, axis);
  // A bound that is not a number defaults to -180° for min or 180° for max: [null, 45] gives
  // [-180°, 45°].
  const double fallback[2] = {-180.0, 180.0};
  float bound[2];
  for (int k = 0; k < 2; ++k) {
    const json::Value& n = v.items()[static_cast<std::size_t>(k)];
    const double deg = n.type() == json::Type::number ? n.number().d : fallback[k];
    const auto f = finite_f32(deg);
    if (!f) return fmt::format(".anim: limits \"{}\" {}: {} is not a finite 32-bit number", bone, axis, deg);
    // Stored in radians; the min-above-max error converts back to degrees. Equal bounds are
    // accepted.
    bound[k] = *f * rotation::kDegToRad;
  }
  if (bound[0] > bound[1])
    return fmt::format(".anim: limits \"{}\" {}: min {} is above max {}", bone, axis, bound[0] * rotation::kRadToDeg,
                       bound[1] * rotation::kRadToDeg);
  return ik::Range{bound[0], bound[1]};
}

// Needs a "rotate" object; each of its keys must be exactly x, y or z, so "xy" is an unknown axis.
// Axes not named keep their default ik::Limits range.
std::variant<ik::Limits, std::string> bone_limits(const json::Value& v, const std::string& bone) {
  const json::Value* rotate = v.is_object() ? v.find("rotate") : nullptr;
  if (!rotate || !rotate->is_object())
    return fmt::format(".anim: limits \"{}\": only \"rotate\" limits are supported", bone);
  ik::Limits limits;
  // An axis named twice keeps its last range, like every other key.
  std::map<std::string, const json::Value*> axes;
  for (const json::Member& m : rotate->members()) axes[std::string(m.key)] = &m.value;
  for (const auto& [axis, range] : axes) {
    const auto at = axis.size() == 1 ? std::find(std::begin(kAxes), std::end(kAxes), axis[0]) : std::end(kAxes);
    if (at == std::end(kAxes)) return fmt::format(".anim: limits \"{}\": unknown axis \"{}\"", bone, axis);
    auto r = limit_range(*range, bone, *at);
    if (auto* err = std::get_if<std::string>(&r)) return *err;
    limits[static_cast<std::size_t>(at - std::begin(kAxes))] = std::get<ik::Range>(r);
  }
  return limits;
}

// Each key needs t strictly after the key before, a three-item "pos" whose non-number items read
// as 0, and an optional ease, linear by default.
std::variant<std::vector<PosKey>, std::string> pos_keys(const std::vector<json::Value>& items, std::string_view label) {
  if (items.empty()) return fmt::format(".anim: {}: empty key array", label);
  std::vector<PosKey> keys;
  for (const json::Value& key : items) {
    auto t = key_time(key, label, keys.empty() ? std::nullopt : std::optional<float>(keys.back().t));
    if (auto* err = std::get_if<std::string>(&t)) return *err;
    PosKey k;
    k.t = std::get<float>(t);
    const json::Value* pos = key.find("pos");
    if (!pos || !pos->is_array() || pos->items().size() != 3)
      return fmt::format(".anim: {} key at t={} needs \"pos\" [x,y,z]", label, k.t);
    auto p = three_numbers(pos->items(), fmt::format("{} key at t={} \"pos\"", label, k.t));
    if (auto* err = std::get_if<std::string>(&p)) return *err;
    k.pos = std::get<glm::vec3>(p);
    auto e = key_ease(key);
    if (auto* err = std::get_if<std::string>(&e)) return *err;
    k.ease = std::get<Ease>(e);
    keys.push_back(k);
  }
  return keys;
}

// All entries must be strings before the length is checked, then each bone must be the direct
// child of the one before: ["hip", "knee", "ankle"] needs knee's parent to be hip and ankle's to
// be knee.
std::variant<std::vector<uint32_t>, std::string> chain_bones(const json::Value& entry, const std::string& label,
                                                             const Nodes& nodes) {
  const json::Value* chain = entry.find("chain");
  if (!chain || !chain->is_array()) return fmt::format(".anim: {} needs \"chain\" [root..tip]", label);
  for (const json::Value& name : chain->items())
    if (name.type() != json::Type::string) return fmt::format(".anim: {} chain entries are bone names", label);
  if (chain->items().size() < 2) return fmt::format(".anim: {} chain needs at least 2 bones", label);
  std::vector<uint32_t> bones;
  for (const json::Value& name : chain->items()) {
    auto bone = resolve_bone(nodes, name.str(), label);
    if (auto* err = std::get_if<std::string>(&bone)) return *err;
    const uint32_t b = std::get<uint32_t>(bone);
    if (!bones.empty() && nodes[b].parent != bones.back())
      return fmt::format(".anim: {}: \"{}\" is not a direct child of \"{}\"", label, nodes[b].name,
                         nodes[bones.back()].name);
    bones.push_back(b);
  }
  return bones;
}

std::vector<Trs> rest_pose(const Nodes& nodes) {
  std::vector<Trs> pose;
  pose.reserve(nodes.size());
  for (const rig_import::NodeTrs& n : nodes) pose.push_back(n.rest());
  return pose;
}

// An "effector_offset" array wins over "effector"; a non-array offset is ignored. With neither,
// the offset is zero.
std::variant<glm::vec3, std::string> effector_offset(const json::Value& entry, const std::string& label,
                                                     uint32_t tip, const Nodes& nodes) {
  if (const json::Value* offset = entry.find("effector_offset"); offset && offset->is_array()) {
    if (offset->items().size() != 3) return fmt::format(".anim: {} effector_offset needs [x,y,z]", label);
    return three_numbers(offset->items(), label + " effector_offset");
  }
  const json::Value* effector = entry.find("effector");
  if (!effector || effector->type() != json::Type::string) return glm::vec3(0.0f);
  auto bone = resolve_bone(nodes, effector->str(), label);
  if (auto* err = std::get_if<std::string>(&bone)) return *err;
  const std::vector<Trs> rest = rest_pose(nodes);
  const std::vector<glm::mat4> world = rig_import::world_matrices(nodes, rest);
  // The effector bone's rest world origin, expressed in the tip's rest frame.
  const glm::vec3 offset = glm::vec3(glm::inverse(world[tip]) * world[std::get<uint32_t>(bone)][3]);
  // A tip with a zero rest scale has no frame to express the point in.
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y) || !std::isfinite(offset.z))
    return fmt::format(".anim: {}: the rest frame of \"{}\" is degenerate (zero scale)", label, nodes[tip].name);
  return offset;
}

// Node targets carry no times; keyed ones are never empty, since pos_keys refuses an empty array.
void raise_latest(const Target& target, float& latest) {
  if (const auto* keys = std::get_if<std::vector<PosKey>>(&target)) latest = std::max(latest, keys->back().t);
}

std::variant<IkSpec, std::string> parse_chain(const json::Value& entry, std::size_t index, const Nodes& nodes,
                                              const LimitTable& limits, float& latest) {
  IkSpec spec;
  spec.label = fmt::format("ik[{}]", index);
  auto bones = chain_bones(entry, spec.label, nodes);
  if (auto* err = std::get_if<std::string>(&bones)) return *err;
  spec.chain.bones = std::move(std::get<std::vector<uint32_t>>(bones));
  // limits runs parallel to bones, one optional range set per chain bone.
  for (uint32_t b : spec.chain.bones) spec.chain.limits.push_back(limits[b]);

  auto offset = effector_offset(entry, spec.label, spec.chain.bones.back(), nodes);
  if (auto* err = std::get_if<std::string>(&offset)) return *err;
  spec.chain.offset = std::get<glm::vec3>(offset);

  const json::Value* target = entry.find("target");
  if (!target) return fmt::format(".anim: {} needs \"target\"", spec.label);
  auto t = parse_target(*target, nodes, spec.label + " target");
  if (auto* err = std::get_if<std::string>(&t)) return *err;
  spec.target = std::move(std::get<Target>(t));
  raise_latest(spec.target, latest);
  if (const json::Value* pole = entry.find("pole")) {
    auto p = parse_target(*pole, nodes, spec.label + " pole");
    if (auto* err = std::get_if<std::string>(&p)) return *err;
    spec.pole = std::move(std::get<Target>(p));
    raise_latest(*spec.pole, latest);
  }
  const json::Value* influence = entry.find("influence");
  // Influence defaults to 1 and is clamped, so 1.5 gives 1 and -0.2 gives 0.
  const double amount = influence && influence->type() == json::Type::number ? influence->number().d : 1.0;
  spec.chain.influence = static_cast<float>(std::clamp(amount, 0.0, 1.0));
  return spec;
}

// The pose of frame time s: rest, overwritten by every FK channel.
void pose_at(const std::vector<Channel>& channels, float s, std::vector<Trs>& pose) {
  // Channels whose node is out of range are skipped; when two channels drive the same node and
  // path, the later one wins. Rotations are normalised before use.
  for (const Channel& ch : channels) {
    if (ch.node >= pose.size()) continue;
    const std::vector<float> v = rig_import::sample(ch, rig_import::components(ch.path), s);
    Trs& t = pose[ch.node];
    // Channel rotations are stored x, y, z, w; glm::quat takes w first.
    if (ch.path == Path::translation) t.translation = glm::vec3(v[0], v[1], v[2]);
    else if (ch.path == Path::rotation) t.rotation = rotation::unit_or_identity(glm::quat(v[3], v[0], v[1], v[2]));
    else t.scale = glm::vec3(v[0], v[1], v[2]);
  }
}

// Every chain bone once, in order of first appearance.
std::vector<uint32_t> chain_bone_order(const std::vector<IkSpec>& chains) {
  // A bone shared by two chains gets one baked channel, recorded after all chains are solved that
  // frame.
  std::vector<uint32_t> order;
  for (const IkSpec& c : chains)
    for (uint32_t b : c.chain.bones)
      if (std::find(order.begin(), order.end(), b) == order.end()) order.push_back(b);
  return order;
}

}  // namespace

// With duplicate names the first matching node wins.
std::variant<uint32_t, std::string> resolve_bone(const Nodes& nodes, std::string_view name, std::string_view context) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<uint32_t>(i);
  return fmt::format(".anim: {}: unknown bone \"{}\" (valid: {})", context, name, node_names(nodes));
}

// The narrowing can overflow: 1e39 becomes infinity and gives nullopt.
std::optional<float> finite_f32(double d) {
  const float f = static_cast<float>(d);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// Checks in order: a numeric "t" on an object key, not negative, at most kMaxSeconds, then after
// previous.
std::variant<float, std::string> key_time(const json::Value& key, std::string_view who,
                                          std::optional<float> previous) {
  const json::Value* t = key.is_object() ? key.find("t") : nullptr;
  if (!t || t->type() != json::Type::number) return fmt::format(".anim: {} key missing \"t\"", who);
  const double seconds = t->number().d;
  if (seconds < 0.0) return fmt::format(".anim: {} key t={} < 0", who, static_cast<float>(seconds));
  // Past an hour a clip is a mistake, and baking it would cost without end.
  if (!(seconds <= kMaxSeconds))
    return fmt::format(".anim: {} key t={} is past the one-hour limit ({} s)", who, seconds, kMaxSeconds);
  const float f = static_cast<float>(seconds);
  // Compared after narrowing to float, so two times that round to the same float count as
  // unsorted.
  if (previous && !(f > *previous)) return fmt::format(".anim: {} keys must be sorted by increasing t", who);
  return f;
}

// Reads up to three items; missing and non-number items stay 0, so [1, "a", 3] gives (1, 0, 3).
// Every caller checks for exactly three items first.
std::variant<glm::vec3, std::string> three_numbers(const std::vector<json::Value>& items, std::string_view who) {
  glm::vec3 out(0.0f);
  for (int k = 0; k < 3 && static_cast<std::size_t>(k) < items.size(); ++k) {
    const json::Value& n = items[static_cast<std::size_t>(k)];
    if (n.type() != json::Type::number) continue;
    const auto f = finite_f32(n.number().d);
    if (!f) return fmt::format(".anim: {}: {} is not a finite 32-bit number", who, n.number().d);
    out[k] = *f;
  }
  return out;
}

// A missing or non-string ease is linear; an unknown word returns parse_ease's message, which has
// no ".anim: " prefix.
std::variant<Ease, std::string> key_ease(const json::Value& key) {
  const json::Value* e = key.is_object() ? key.find("ease") : nullptr;
  if (!e || e->type() != json::Type::string) return Ease::linear;
  return parse_ease(e->str());
}

// One optional entry per node, all empty when there is no limits object. Bones are taken in byte
// order, a bone named twice keeps its last entry, and the first error aborts.
std::variant<LimitTable, std::string> parse_limits(const json::Value* limits, const Nodes& nodes) {
  LimitTable table(nodes.size());
  if (!limits || !limits->is_object()) return table;
  std::map<std::string, const json::Value*> bones;
  for (const json::Member& m : limits->members()) bones[std::string(m.key)] = &m.value;
  for (const auto& [bone, value] : bones) {
    auto node = resolve_bone(nodes, bone, "limits");
    if (auto* err = std::get_if<std::string>(&node)) return *err;
    auto l = bone_limits(*value, bone);
    if (auto* err = std::get_if<std::string>(&l)) return *err;
    table[std::get<uint32_t>(node)] = std::get<ik::Limits>(l);
  }
  return table;
}

void check_fk_limits(const std::string& bone, std::span<const float> times, std::span<const glm::quat> rotations,
                     glm::quat rest, const ik::Limits& limits, std::vector<std::string>& warnings) {
  for (std::size_t k = 0; k < rotations.size() && k < times.size(); ++k) {
    // conjugate(rest) * q is the turn from a unit rest rotation to the key, so limits apply to the
    // offset from rest, split into XYZ Euler angles in radians.
    const glm::vec3 e = rotation::euler_xyz(glm::conjugate(rest) * rotations[k]);
    for (int a = 0; a < 3; ++a) {
      const ik::Range& r = limits[static_cast<std::size_t>(a)];
      // One warning per key per axis outside its range by more than kLimitSlack; a NaN angle fails
      // both tests and does not warn.
      if (!(e[a] < r.min - kLimitSlack || e[a] > r.max + kLimitSlack)) continue;
      warnings.push_back(fmt::format(".anim: \"{}\" key t={} violates limit {}: {:.1f}° outside [{:.1f}, {:.1f}]\n",
                                     bone, times[k], kAxes[a], e[a] * rotation::kRadToDeg,
                                     r.min * rotation::kRadToDeg, r.max * rotation::kRadToDeg));
    }
  }
}

// Labels use the entry's index, and latest keeps rising across chains; the first failing chain
// aborts the whole list.
std::variant<std::vector<IkSpec>, std::string> parse_chains(const std::vector<json::Value>& entries, const Nodes& nodes,
                                                           const LimitTable& limits, float& latest) {
  std::vector<IkSpec> chains;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto spec = parse_chain(entries[i], i, nodes, limits, latest);
    if (auto* err = std::get_if<std::string>(&spec)) return *err;
    chains.push_back(std::move(std::get<IkSpec>(spec)));
  }
  return chains;
}

void bake_chains(const Nodes& nodes, const std::vector<IkSpec>& chains, float duration, std::vector<Channel>& channels,
                 std::vector<std::string>& warnings) {
  const std::vector<uint32_t> bones = chain_bone_order(chains);
  std::vector<Channel> baked(bones.size());
  for (std::size_t b = 0; b < bones.size(); ++b) {
    baked[b].node = bones[b];
    baked[b].path = Path::rotation;
  }
  // frames + 1 samples are taken, the last clamped to the duration: 1 s gives 61 frames at 0,
  // 1/60, ..., 1, and 0.001 s gives ceil(0.06) = 1, so frames at 0 and 0.001.
  const auto frames = std::max<uint64_t>(static_cast<uint64_t>(std::ceil(double{duration} * kBakeRate)), 1);
  const std::vector<Trs> rest = rest_pose(nodes);
  std::vector<Trs> pose;
  std::optional<float> previous;
  for (uint64_t j = 0; j <= frames; ++j) {
    const float s = std::min(static_cast<float>(j) / kBakeRate, duration);
    // The last frame can land on the one before it when d * 60 rounds up.
    if (previous && !(s > *previous)) continue;
    previous = s;
    // Each frame starts from rest, takes the FK channels, including any FK rotation channels on
    // chain bones, then solves the chains in order.
    pose = rest;
    pose_at(channels, s, pose);
    for (const IkSpec& c : chains) {
      // World matrices are rebuilt per chain, so a chain sees the pose that the chains before it
      // left.
      const std::vector<glm::mat4> world = rig_import::world_matrices(nodes, pose);
      const glm::vec3 target = eval_target(c.target, world, s);
      std::optional<glm::vec3> pole;
      if (c.pole) pole = eval_target(*c.pole, world, s);
      ik::solve(nodes, world, pose, c.chain, target, pole);
    }
    // Rotations are normalised and stored x, y, z, w, the same order as FK channels.
    for (std::size_t b = 0; b < bones.size(); ++b) {
      const glm::quat q = rotation::unit_or_identity(pose[bones[b]].rotation);
      baked[b].times.push_back(s);
      baked[b].values.insert(baked[b].values.end(), {q.x, q.y, q.z, q.w});
    }
  }
  for (const Channel& ch : baked) {
    // Every baked channel holds at least the frame at 0, so last never wraps below zero.
    const std::size_t last = ch.values.size() - 4;
    const glm::vec4 first(ch.values[0], ch.values[1], ch.values[2], ch.values[3]);
    const glm::vec4 end(ch.values[last], ch.values[last + 1], ch.values[last + 2], ch.values[last + 3]);
    if (rotation::sign_free_distance(first, end) > kIkSeamTolerance)
      warnings.push_back(fmt::format(".anim: ik chain bone \"{}\" first/last solved rotations differ — loop seam will pop\n",
                                     nodes[ch.node].name));
  }
  // The FK rotation channels of chain bones are dropped, having served as each frame's input, and
  // the baked ones take their place; their translation and scale channels stay.
  std::erase_if(channels, [&](const Channel& ch) {
    return ch.path == Path::rotation && std::find(bones.begin(), bones.end(), ch.node) != bones.end();
  });
  channels.insert(channels.end(), baked.begin(), baked.end());
}

}  // namespace detail

// A string must match a node name exactly, the first match wins, and a miss lists no valid names,
// unlike resolve_bone. Objects and numbers are refused.
std::variant<Target, std::string> parse_target(const json::Value& value, const std::vector<rig_import::NodeTrs>& nodes,
                                               std::string_view label) {
  if (value.type() == json::Type::string) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].name == value.str()) return Target(static_cast<uint32_t>(i));
    return fmt::format(".anim: {}: unknown node \"{}\"", label, value.str());
  }
  if (value.is_array()) {
    auto keys = detail::pos_keys(value.items(), label);
    if (auto* err = std::get_if<std::string>(&keys)) return *err;
    return Target(std::move(std::get<std::vector<PosKey>>(keys)));
  }
  return fmt::format(".anim: {} must be a node name or an array of pos keys", label);
}

glm::vec3 eval_target(const Target& target, std::span<const glm::mat4> world, float t) {
  if (const uint32_t* node = std::get_if<uint32_t>(&target))
    return *node < world.size() ? glm::vec3(world[*node][3]) : glm::vec3(0.0f);
  const std::vector<PosKey>& keys = std::get<std::vector<PosKey>>(target);
  if (keys.empty()) return glm::vec3(0.0f);
  // Held before the first key and after the last; t equal to the first key's time takes its
  // position.
  if (!(t > keys.front().t)) return keys.front().pos;
  if (t >= keys.back().t) return keys.back().pos;
  // upper_bound finds the first key later than t, so a is the last at or before it: keys at 0 and
  // 1 with t = 0.25 give u = 0.25, eased by the later key's curve.
  const auto later = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const PosKey& k) { return v < k.t; });
  const PosKey& a = *(later - 1);
  const PosKey& b = *later;
  // The 1e-9 floor guards the division against a zero span.
  const float u = num::clamp((t - a.t) / std::max(b.t - a.t, 1e-9f), 0.0f, 1.0f);
  return a.pos + (b.pos - a.pos) * ease(b.ease, u);
}

}  // namespace morvane::anim
