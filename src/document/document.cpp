/*
 * Teaches the generic JSON decoder the document's records. Each json::Record specialisation gives
 * a record's name and its field list, with a default where a field may be absent, and Pivot gets a
 * codec of its own. Scene::parse decodes a whole document, then runs value checks the shape-only
 * decoding cannot express, and reports each failure at the JSON position of the offending field.
 * Those positions use each field's index in its Record list, so field order and the indexes passed
 * to field_pos must agree. shot_frames, check_shot_size and check_reel_size turn durations into
 * frame counts and bound them.
 */
#include "document/document.h"

#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "ops/op_json.h"
#include "util/checked.h"
#include "util/files.h"
#include "util/json_decode.h"
#include "util/num.h"
#include "util/text.h"

namespace morvane::json {

using namespace morvane::document;

template <>
struct Record<Meta> {
  static constexpr std::string_view name = "Meta";
  // fps defaults to 30 when absent. name is field 0 and fps is field 1, the indexes check_meta
  // passes to field_pos.
  static auto fields() { return std::tuple{field("name", &Meta::name), field("fps", &Meta::fps, 30u)}; }
};

template <>
struct Record<Links> {
  static constexpr std::string_view name = "Links";
  static auto fields() {
    // markers defaults to true when absent. The other link fields take their type's defaults.
    return std::tuple{field("mode", &Links::mode),       field("hub", &Links::hub),
                      field("node", &Links::node),       field("markers", &Links::markers, true),
                      field("hub_label", &Links::hub_label), field("node_label", &Links::node_label)};
  }
};

template <>
struct Record<Vec3Key> {
  static constexpr std::string_view name = "Vec3Key";
  static auto fields() { return std::tuple{field("t", &Vec3Key::t), field("v", &Vec3Key::v)}; }
};

template <>
struct Record<QuatKey> {
  static constexpr std::string_view name = "QuatKey";
  static auto fields() { return std::tuple{field("t", &QuatKey::t), field("v", &QuatKey::v)}; }
};

template <>
struct Record<ParamKey> {
  static constexpr std::string_view name = "ParamKey";
  static auto fields() { return std::tuple{field("t", &ParamKey::t), field("v", &ParamKey::v)}; }
};

template <>
struct Record<InstanceAnim> {
  static constexpr std::string_view name = "InstanceAnim";
  static auto fields() {
    return std::tuple{field("pos", &InstanceAnim::pos), field("rot", &InstanceAnim::rot),
                      field("quat", &InstanceAnim::quat)};
  }
};

// Three numbers or a string; anything else is refused with one message,
// whichever form it was closer to.
template <>
struct Codec<Pivot> {
  // A string is tried first. Otherwise V3's codec is tried, and its error is replaced by one fixed
  // message at v's position. Codec<V3>::decode returns an error on failure, so a falsy result
  // means success.
  static std::optional<Error> decode(const Value& v, Pivot& out) {
    if (v.type() == Type::string) {
      out = std::string(v.str());
      return std::nullopt;
    }
    V3 numbers{};
    if (!Codec<V3>::decode(v, numbers)) {
      out = numbers;
      return std::nullopt;
    }
    return Error{"data did not match any variant of untagged enum Pivot", v.pos()};
  }
  // Mirrors decode: a name is written as a string, and anything else as the three numbers.
  static Value encode(const Pivot& p) {
    if (const auto* name = std::get_if<std::string>(&p)) return Value::string(*name);
    return Codec<V3>::encode(std::get<V3>(p));
  }
  static std::string expected() { return "a pivot"; }
};

template <>
struct Record<Instance> {
  static constexpr std::string_view name = "Instance";
  static auto fields() {
    // scale defaults to 1 when absent.
    return std::tuple{field("glb", &Instance::glb),         field("pos", &Instance::pos),
                      field("rot", &Instance::rot),         field("scale", &Instance::scale, 1.0f),
                      field("animate", &Instance::animate), field("vis", &Instance::vis),
                      field("role", &Instance::role),       field("pivot", &Instance::pivot)};
  }
};

template <>
struct Record<Model> {
  static constexpr std::string_view name = "Model";
  static auto fields() {
    return std::tuple{field("builtin", &Model::builtin), field("ops", &Model::ops), field("glb", &Model::glb),
                      field("instances", &Model::instances)};
  }
};

template <>
struct Record<CamKey> {
  static constexpr std::string_view name = "CamKey";
  static auto fields() {
    return std::tuple{field("t", &CamKey::t),           field("distance", &CamKey::distance),
                      field("yaw", &CamKey::yaw),       field("pitch", &CamKey::pitch),
                      field("fov", &CamKey::fov),       field("target", &CamKey::target),
                      field("eye", &CamKey::eye),       field("look", &CamKey::look)};
  }
};

template <>
struct Record<document::Camera> {
  static constexpr std::string_view name = "Camera";
  static auto fields() {
    // ease defaults to "in_out" when absent.
    return std::tuple{field("ease", &document::Camera::ease, std::string("in_out")),
                      field("keys", &document::Camera::keys)};
  }
};

template <>
struct Record<Dof> {
  static constexpr std::string_view name = "Dof";
  static auto fields() { return std::tuple{field("aperture", &Dof::aperture), field("focus", &Dof::focus)}; }
};

template <>
struct Record<Animate> {
  static constexpr std::string_view name = "Animate";
  static auto fields() {
    return std::tuple{field("arc", &Animate::arc),         field("reveal", &Animate::reveal),
                      field("taper", &Animate::taper),     field("decal_ink", &Animate::decal_ink),
                      field("lugs", &Animate::lugs),       field("block_w", &Animate::block_w),
                      field("chamfer", &Animate::chamfer)};
  }
};

template <>
struct Record<MotionBlur> {
  static constexpr std::string_view name = "MotionBlur";
  static auto fields() {
    // samples defaults to 8 when absent. shutter is field 0 and samples is field 1, the indexes
    // check_shot uses.
    return std::tuple{field("shutter", &MotionBlur::shutter), field("samples", &MotionBlur::samples, 8u)};
  }
};

template <>
struct Record<Burst> {
  static constexpr std::string_view name = "Burst";
  static auto fields() {
    // ground defaults to 0 when absent.
    return std::tuple{field("center", &Burst::center), field("params", &Burst::params),
                      field("ground", &Burst::ground, 0.0f)};
  }
};

template <>
struct Record<Shot> {
  static constexpr std::string_view name = "Shot";
  static auto fields() {
    // dur defaults to 3 seconds. id, dur and motion_blur are fields 0, 1 and 5, matching
    // check_shot's indexes.
    return std::tuple{field("id", &Shot::id),           field("dur", &Shot::dur, 3.0f),
                      field("camera", &Shot::camera),   field("dof", &Shot::dof),
                      field("animate", &Shot::animate), field("motion_blur", &Shot::motion_blur),
                      field("burst", &Shot::burst)};
  }
};

template <>
struct Record<document::Scene> {
  static constexpr std::string_view name = "Scene";
  static auto fields() {
    using S = document::Scene;
    // meta is field 0 and shots is field 9, the indexes check passes to field_value.
    return std::tuple{field("meta", &S::meta),     field("model", &S::model),
                      field("format", &S::format), field("style", &S::style),
                      field("world", &S::world),   field("hud", &S::hud),
                      field("links", &S::links),   field("style_inline", &S::style_inline),
                      field("format_inline", &S::format_inline), field("shots", &S::shots)};
  }
};

}  // namespace morvane::json

namespace morvane::document {
namespace {

// Where a decoded field stood: the record is an object (last member of that
// name, as the decoder took it) or an array (the field's position). The
// record's own position when the field was left to its default.
json::Pos field_pos(const json::Value& record, std::string_view key, std::size_t index) {
  // Example: for the array record ["a", 5], index 1 gives the position of 5. Index 7 is out of
  // range and falls back to the record's own position.
  const json::Value* v = nullptr;
  if (record.is_object()) v = record.find(key);
  else if (record.is_array() && index < record.items().size()) v = &record.items()[index];
  return v ? v->pos() : record.pos();
}

// Null when the record is neither object nor array, when the key is missing, or when the index is
// past the end. Callers then skip the check or point at the parent.
const json::Value* field_value(const json::Value& record, std::string_view key, std::size_t index) {
  if (record.is_object()) return record.find(key);
  if (record.is_array() && index < record.items().size()) return &record.items()[index];
  return nullptr;
}

std::optional<json::Error> check_meta(const Meta& meta, const json::Value& v) {
  if (auto problem = folder_name_problem(meta.name))
    return json::Error{fmt::format("meta.name \"{}\" cannot name a folder: {}", text::json_escape(meta.name), *problem),
                       field_pos(v, "name", 0)};
  // fps must lie between 1 and kMaxMetaFps inclusive, so 0 is refused here before it can reach
  // shot_frames.
  if (meta.fps == 0 || meta.fps > kMaxMetaFps)
    return json::Error{fmt::format("meta.fps {} is not a frame rate from 1 to {}", meta.fps, kMaxMetaFps),
                       field_pos(v, "fps", 1)};
  return std::nullopt;
}

std::optional<json::Error> check_shot(const Shot& shot, const json::Value& v) {
  if (auto problem = folder_name_problem(shot.id))
    return json::Error{fmt::format("shot id \"{}\" cannot name a folder: {}", text::json_escape(shot.id), *problem),
                       field_pos(v, "id", 0)};
  // The finiteness test comes first because NaN passes both comparisons after it. Infinities are
  // refused here too.
  if (!std::isfinite(shot.dur) || shot.dur < 0.0f || shot.dur > kMaxShotSeconds)
    return json::Error{fmt::format("shot '{}': dur {} is not a length from 0 to {} seconds",
                                   text::json_escape(shot.id), text::shortest(shot.dur), kMaxShotSeconds),
                       field_pos(v, "dur", 1)};
  if (shot.motion_blur) {
    // When motion_blur is absent from the JSON, errors in its fields point at the shot record
    // itself.
    const json::Value* blur = field_value(v, "motion_blur", 5);
    const json::Value& at = blur ? *blur : v;
    if (!std::isfinite(shot.motion_blur->shutter))
      return json::Error{fmt::format("shot '{}': motion_blur.shutter {} is not a finite fraction of a frame",
                                     text::json_escape(shot.id), text::shortest(shot.motion_blur->shutter)),
                         field_pos(at, "shutter", 0)};
    // A samples value of 0 is not refused here; traced_per_frame counts it as 1.
    if (shot.motion_blur->samples > kMaxBlurSamples)
      return json::Error{fmt::format("shot '{}': motion_blur.samples {} is more than {} sub-frames",
                                     text::json_escape(shot.id), shot.motion_blur->samples, kMaxBlurSamples),
                         field_pos(at, "samples", 1)};
  }
  return std::nullopt;
}

// Decoding has succeeded, so every record read has the shape its codec
// wants; only the values are left to judge.
std::optional<json::Error> check(const Scene& scene, const json::Value& root) {
  // Only records present in the JSON are checked, so a defaulted meta or an absent shots list
  // passes unchecked.
  if (const json::Value* meta = field_value(root, "meta", 0))
    if (auto err = check_meta(scene.meta, *meta)) return err;
  if (const json::Value* shots = field_value(root, "shots", 9))
    for (std::size_t k = 0; k < scene.shots.size() && k < shots->items().size(); ++k)
      if (auto err = check_shot(scene.shots[k], shots->items()[k])) return err;
  return std::nullopt;
}

uint64_t traced_per_frame(const Shot& shot) {
  // No motion blur, or blur with 0 samples, counts as one traced frame per frame.
  return shot.motion_blur ? std::max<uint64_t>(shot.motion_blur->samples, 1) : 1;
}

}  // namespace

// The checks run in order and the first problem wins. Example: "a/b" gives "it contains '/'". The
// cast to unsigned char keeps bytes of 0x80 and above from reading as negative, so UTF-8 names
// pass and only 0x00 to 0x1f and 0x7f are refused.
std::optional<std::string> folder_name_problem(std::string_view name) {
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return fmt::format("\"{}\" names no folder of its own", name);
  for (char c : name) {
    if (c == '/' || c == '\\') return fmt::format("it contains '{}'", c);
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "it contains a control character";
  }
  return std::nullopt;
}

// Three stages run in turn: syntax, decoding and the value checks. Each failure comes back as
// "parse {path}: ..." with the JSON error's text.
std::variant<Scene, std::string> Scene::parse(std::string_view text, std::string_view path) {
  auto parsed = json::parse(text);
  if (auto* err = std::get_if<json::Error>(&parsed)) return fmt::format("parse {}: {}", path, err->text());
  const json::Value& root = std::get<json::Value>(parsed);
  auto decoded = json::decode<Scene>(root);
  if (auto* err = std::get_if<json::Error>(&decoded)) return fmt::format("parse {}: {}", path, err->text());
  Scene& scene = std::get<Scene>(decoded);
  if (auto err = check(scene, root)) return fmt::format("parse {}: {}", path, err->text());
  // Moves the scene out of the variant instead of copying it.
  return std::move(scene);
}

std::variant<Scene, std::string> Scene::load(const std::string& path) {
  std::string text;
  // The read is bounded by files::kLargeTextLimit. A read failure is reported as "read {path}:
  // ...".
  if (auto err = files::read_whole(path, files::kLargeTextLimit, text)) return fmt::format("read {}: {}", path, *err);
  return parse(text, path);
}

const Shot* Scene::find_shot(std::string_view id) const {
  // With duplicate ids the first shot wins. The pointer stays valid only while shots is left
  // unchanged.
  for (const Shot& shot : shots)
    if (shot.id == id) return &shot;
  return nullptr;
}

uint64_t shot_frames(const Shot& shot, uint32_t fps) {
  // The duration times fps is rounded, then floored at 1. Examples: dur 2.5 at 30 fps gives 75
  // frames, and dur 0 or 0.01 at 30 fps gives 1.
  return std::max<uint64_t>(num::round_cast<uint64_t>(shot.dur * static_cast<float>(fps)), 1);
}

std::optional<std::string> check_shot_size(const Shot& shot, uint64_t frames) {
  if (frames > kMaxReelFrames)
    return fmt::format("shot '{}': {} frames are more than the limit of {}", shot.id, frames, kMaxReelFrames);
  // The frame count is checked against the reel limit first, then multiplied by the sub-frames per
  // frame for the traced limit.
  const uint64_t traced = frames * traced_per_frame(shot);
  if (traced > kMaxTracedFrames)
    return fmt::format("shot '{}': {} frames of {} sub-frames each are more than the limit of {} traced frames",
                       shot.id, frames, traced_per_frame(shot), kMaxTracedFrames);
  return std::nullopt;
}

std::optional<std::string> check_reel_size(const Scene& scene, uint32_t fps) {
  uint64_t frames = 0;
  uint64_t traced = 0;
  for (const Shot& shot : scene.shots) {
    // Each term is at most 3600 x 2^32 x 64; only the sums can overflow.
    const uint64_t n = shot_frames(shot, fps);
    // A sum that overflows saturates at UINT64_MAX, so the limit checks below still refuse it
    // instead of seeing a small wrapped value.
    frames = checked::add(frames, n).value_or(UINT64_MAX);
    traced = checked::add(traced, n * traced_per_frame(shot)).value_or(UINT64_MAX);
  }
  // Frames are tested before traced frames, so a reel over both limits reports the frame limit.
  if (frames > kMaxReelFrames)
    return fmt::format("reel {}: {} frames at {} fps are more than the limit of {}", scene.meta.name, frames, fps,
                       kMaxReelFrames);
  if (traced > kMaxTracedFrames)
    return fmt::format("reel {}: {} traced frames (motion blur sub-frames included) at {} fps are more than the "
                       "limit of {}",
                       scene.meta.name, traced, fps, kMaxTracedFrames);
  return std::nullopt;
}

}  // namespace morvane::document
