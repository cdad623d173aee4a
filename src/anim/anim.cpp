/*
 * Compiles a motion file against a rig into one clip. After the name, space and limits are read,
 * each track, taken in byte order of bone names, has its keys gathered per property, is checked
 * for loop seams and rotation limits, and is baked into one LINEAR channel per keyed property. The
 * latest key time sets the default duration, and the IK chains are baked last over the finished FK
 * channels, replacing the rotation channels of their bones.
 */
#include "anim/anim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "anim/anim_ik.h"
#include "gltf/rotation.h"
#include "util/num.h"
#include "util/text.h"

namespace morvane::anim {
namespace {

using detail::Nodes;
using rig_import::Channel;
using rig_import::Path;

// Largest first-to-last key difference that does not warn: the sign-free quaternion distance for
// rotate, the sum of absolute x, y and z differences for translate and scale.
constexpr float kSeamTolerance = 0.001f;
// Floor on the duration, so a clip whose keys all sit at t=0 still has a length above zero.
constexpr float kMinDuration = 0.001f;

// One property's keys of one bone, in file order.
struct Keys {
  // times, values and eases run in parallel, one entry per key that sets this property; eases[i]
  // eases the segment ending at key i, so bake never reads eases[0].
  std::vector<float> times;
  std::vector<glm::vec4> values;  // xyz for translate and scale, xyzw for rotate
  std::vector<Ease> eases;
};

struct Track {
  std::string bone;
  uint32_t node = 0;
  Keys props[3];  // translate, rotate, scale
};

constexpr const char* kPropNames[3] = {"translate", "rotate", "scale"};
constexpr Path kPaths[3] = {Path::translation, Path::rotation, Path::scale};

// Stored as x, y, z, w, the order of the baked channel values; add_track_channels rebuilds
// glm::quat with w first.
glm::vec4 as_vec(glm::quat q) { return glm::vec4(q.x, q.y, q.z, q.w); }

// The value of a property entry: the three numbers, and for rotate the
// quaternion of the Euler angles in degrees.
std::variant<glm::vec4, std::string> property_value(const json::Value& v, const std::string& bone, int prop) {
  const char* name = kPropNames[prop];
  if (!v.is_array()) return fmt::format(".anim: \"{}\" \"{}\" must be an array", bone, name);
  if (v.items().size() != 3)
    return fmt::format(".anim: \"{}\" \"{}\" needs 3 numbers, got {}", bone, name, v.items().size());
  auto three = detail::three_numbers(v.items(), fmt::format("\"{}\" \"{}\"", bone, name));
  if (auto* err = std::get_if<std::string>(&three)) return *err;
  const glm::vec3 n = std::get<glm::vec3>(three);
  // Translate and scale keep w at 0; non-number entries stay 0 through three_numbers.
  if (kPaths[prop] != Path::rotation) return glm::vec4(n, 0.0f);
  return as_vec(rotation::from_euler_xyz(n * rotation::kDegToRad));
}

// Each property present in the key gets the key's time, value and ease appended to its Keys; on
// error read_track drops the whole track.
std::optional<std::string> read_key(const json::Value& key, Track& track) {
  const std::string& bone = track.bone;
  std::optional<float> previous;
  // previous is the latest time over all three properties, so a rotate key at t=1 followed by a
  // translate key at t=1 is rejected.
  for (const Keys& k : track.props)
    if (!k.times.empty()) previous = std::max(previous.value_or(k.times.back()), k.times.back());
  auto t = detail::key_time(key, fmt::format("\"{}\"", bone), previous);
  if (auto* err = std::get_if<std::string>(&t)) return *err;
  auto e = detail::key_ease(key);
  if (auto* err = std::get_if<std::string>(&e)) return *err;
  bool any = false;
  for (int prop = 0; prop < 3; ++prop) {
    const json::Value* v = key.is_object() ? key.find(kPropNames[prop]) : nullptr;
    if (!v) continue;
    auto value = property_value(*v, bone, prop);
    if (auto* err = std::get_if<std::string>(&value)) return *err;
    Keys& k = track.props[prop];
    k.times.push_back(std::get<float>(t));
    k.values.push_back(std::get<glm::vec4>(value));
    k.eases.push_back(std::get<Ease>(e));
    any = true;
  }
  if (!any) return fmt::format(".anim: \"{}\" key at t={} has no rotate/translate/scale", bone, std::get<float>(t));
  return std::nullopt;
}

float seam_gap(const Keys& k, bool rotate) {
  const glm::vec4 a = k.values.front(), b = k.values.back();
  if (rotate) return rotation::sign_free_distance(a, b);
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// r can leave [0, 1] under out_back, so translate and scale overshoot along the segment.
glm::vec4 eased_value(glm::vec4 a, glm::vec4 b, float r, bool rotate) {
  if (rotate) return rotation::slerp(a, b, r);
  return a + (b - a) * r;
}

// LINEAR keys that replay the eased curve: every key, and between two keys
// whose later one eases, sub-keys every 1/60 s. Times stay strictly
// increasing whatever rounding does.
Channel bake(const Keys& k, uint32_t node, int prop) {
  const bool rotate = kPaths[prop] == Path::rotation;
  const uint32_t n = rig_import::components(kPaths[prop]);
  Channel ch;
  ch.node = node;
  ch.path = kPaths[prop];
  auto put = [&](float t, glm::vec4 v) {
    // Drops any time not strictly after the last stored one, which keeps times increasing when a
    // sub-key rounds onto or past its segment's end.
    if (!ch.times.empty() && !(t > ch.times.back())) return;
    ch.times.push_back(t);
    for (uint32_t c = 0; c < n; ++c) ch.values.push_back(v[static_cast<int>(c)]);
  };
  put(k.times[0], k.values[0]);
  for (std::size_t i = 1; i < k.times.size(); ++i) {
    const float t0 = k.times[i - 1], t1 = k.times[i], gap = t1 - t0;
    // Example: keys at 0 and 0.5 with the later one eased "in": steps is ceil(30)+1 = 31, sub-keys
    // land at 1/60 through 29/60, the loop stops at s = 0.5 and the key itself follows. Linear
    // segments and gaps of at most 1/60 s keep only their end keys.
    if (k.eases[i] != Ease::linear && gap > 1.0f / kBakeRate) {
      // The count bounds the loop even if rounding kept s below t1.
      const auto steps = static_cast<uint64_t>(std::ceil(double{gap} * kBakeRate)) + 1;
      for (uint64_t j = 1; j <= steps; ++j) {
        const float s = t0 + static_cast<float>(j) / kBakeRate;
        if (!(s < t1)) break;
        const float u = num::clamp((s - t0) / gap, 0.0f, 1.0f);
        put(s, eased_value(k.values[i - 1], k.values[i], ease(k.eases[i], u), rotate));
      }
    }
    put(t1, k.values[i]);
  }
  return ch;
}

// Tracks in ascending byte order of bone names; a bone named twice keeps
// its last entry.
std::map<std::string, const json::Value*> tracks_by_name(const json::Value* tracks) {
  std::map<std::string, const json::Value*> out;
  if (tracks && tracks->is_object())
    for (const json::Member& m : tracks->members()) out[std::string(m.key)] = &m.value;
  return out;
}

// The bone is resolved before the keys are looked at, so an unknown bone is reported first.
std::variant<Track, std::string> read_track(const std::string& bone, const json::Value& keys, const Nodes& nodes) {
  auto node = detail::resolve_bone(nodes, bone, "tracks");
  if (auto* err = std::get_if<std::string>(&node)) return *err;
  if (!keys.is_array()) return fmt::format(".anim: track \"{}\" must be an array of keys", bone);
  if (keys.items().empty()) return fmt::format(".anim: track \"{}\" has no keys", bone);
  Track track;
  track.bone = bone;
  track.node = std::get<uint32_t>(node);
  for (const json::Value& key : keys.items())
    if (auto err = read_key(key, track)) return *err;
  return track;
}

void add_track_channels(const Track& track, const Nodes& nodes, const detail::LimitTable& limits,
                        std::vector<Channel>& channels, std::vector<std::string>& warnings) {
  for (int prop = 0; prop < 3; ++prop) {
    const Keys& k = track.props[prop];
    if (k.times.empty()) continue;
    const bool rotate = kPaths[prop] == Path::rotation;
    // Seams are only checked with two or more keys.
    if (k.times.size() > 1 && seam_gap(k, rotate) > kSeamTolerance)
      warnings.push_back(fmt::format(".anim: \"{}\" first/last keys differ, loop seam will pop\n", track.bone));
    // The limit table holds one optional entry per node; only rotate keys of a bone with limits
    // are checked, against its rest rotation.
    if (rotate && limits[track.node]) {
      std::vector<glm::quat> qs;
      for (glm::vec4 v : k.values) qs.emplace_back(v.w, v.x, v.y, v.z);
      detail::check_fk_limits(track.bone, k.times, qs, nodes[track.node].rotation, *limits[track.node], warnings);
    }
    channels.push_back(bake(k, track.node, prop));
  }
}

// Without a numeric "duration" the clip lasts until its latest key, counting keyed IK targets. A
// given duration may be shorter than the keys; a negative one becomes kMinDuration, e.g. -5 gives
// 0.001.
std::variant<float, std::string> clip_duration(const json::Value& doc, float latest) {
  const json::Value* d = doc.find("duration");
  if (!d || d->type() != json::Type::number) return std::max(latest, kMinDuration);
  const double seconds = d->number().d;
  // Written as !(<=) so a non-finite value is refused too.
  if (!(seconds <= kMaxSeconds))
    return fmt::format(".anim: duration {} is longer than one hour ({} s)", seconds, kMaxSeconds);
  return std::max(static_cast<float>(seconds), kMinDuration);
}

}  // namespace

std::variant<Ease, std::string> parse_ease(std::string_view word) {
  if (word == "linear") return Ease::linear;
  if (word == "in") return Ease::in;
  if (word == "out") return Ease::out;
  if (word == "in_out") return Ease::in_out;
  if (word == "out_back") return Ease::out_back;
  return fmt::format("unknown ease \"{}\" (valid: linear, in, out, in_out, out_back)", word);
}

// Every curve maps 0 to 0 and 1 to 1. in is u³ and out its mirror: at u=0.5 they give 0.125 and
// 0.875. in_out is 6u⁵-15u⁴+10u³; out_back at u=0 gives 1-2.70158+1.70158 = 0.
float ease(Ease e, float u) {
  switch (e) {
    case Ease::linear:
      return u;
    case Ease::in:
      return u * u * u;
    case Ease::out: {
      const float v = 1.0f - u;
      return 1.0f - v * v * v;
    }
    case Ease::in_out:
      return u * u * u * (u * (6.0f * u - 15.0f) + 10.0f);
    case Ease::out_back: {
      const float v = u - 1.0f;
      return 1.0f + 2.70158f * v * v * v + 1.70158f * v * v;
    }
  }
  return u;
}

std::variant<Compiled, std::string> compile_with_warnings(const rig_import::Rigged& rigged, std::string_view text) {
  auto parsed = json::parse(text);
  if (auto* err = std::get_if<json::Error>(&parsed)) return ".anim: " + err->text();
  const json::Value& doc = std::get<json::Value>(parsed);
  const Nodes& nodes = rigged.nodes;

  Compiled out;
  const json::Value* name = doc.find("name");
  out.clip.name = name && name->type() == json::Type::string ? std::string(name->str()) : "motion";
  if (const json::Value* space = doc.find("space"); space && space->type() == json::Type::string &&
                                                     space->str() != "armature")
    return fmt::format(".anim: space \"{}\" unsupported (only \"armature\")", space->str());

  // Limits are read before tracks because the FK limit check and the chains both use the table.
  auto limits = detail::parse_limits(doc.find("limits"), nodes);
  if (auto* err = std::get_if<std::string>(&limits)) return *err;
  const detail::LimitTable& limit_table = std::get<detail::LimitTable>(limits);

  const auto tracks = tracks_by_name(doc.find("tracks"));
  const json::Value* ik_value = doc.find("ik");
  // An empty vector to bind to when "ik" is missing or not an array, which counts as no chains.
  const std::vector<json::Value> no_chains;
  const std::vector<json::Value>& ik_entries = ik_value && ik_value->is_array() ? ik_value->items() : no_chains;
  if (tracks.empty() && ik_entries.empty()) return std::string(".anim: no tracks and no ik chains");

  float latest = 0.0f;
  for (const auto& [bone, keys] : tracks) {
    auto track = read_track(bone, *keys, nodes);
    if (auto* err = std::get_if<std::string>(&track)) return *err;
    const Track& t = std::get<Track>(track);
    add_track_channels(t, nodes, limit_table, out.clip.channels, out.warnings);
    for (const Keys& k : t.props)
      if (!k.times.empty()) latest = std::max(latest, k.times.back());
  }

  auto chains = detail::parse_chains(ik_entries, nodes, limit_table, latest);
  if (auto* err = std::get_if<std::string>(&chains)) return *err;

  auto duration = clip_duration(doc, latest);
  if (auto* err = std::get_if<std::string>(&duration)) return *err;
  out.clip.duration = std::get<float>(duration);

  const auto& specs = std::get<std::vector<IkSpec>>(chains);
  // The IK bake runs after every FK channel exists, since each frame poses the rig from them
  // before solving.
  if (!specs.empty()) detail::bake_chains(nodes, specs, out.clip.duration, out.clip.channels, out.warnings);
  return out;
}

std::variant<rig_import::Clip, std::string> compile(const rig_import::Rigged& rigged, std::string_view text) {
  auto compiled = compile_with_warnings(rigged, text);
  if (auto* err = std::get_if<std::string>(&compiled)) return *err;
  Compiled& c = std::get<Compiled>(compiled);
  // Warnings quote bone names from the rig: escaped, one line each.
  for (std::string_view w : c.warnings) {
    // fprintf adds the line feed itself, so the warning's own one is dropped.
    if (w.ends_with('\n')) w.remove_suffix(1);
    std::fprintf(stderr, "%s\n", text::escape_controls(w).c_str());
  }
  return std::move(c.clip);
}

}  // namespace morvane::anim
