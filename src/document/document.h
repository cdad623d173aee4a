// JSON scene documents: one model (a built-in recipe, an op graph, one GLB
// file or several placed GLB instances), the look and frame format it is
// rendered with, and an ordered list of shots. Each shot animates the
// camera, the lens, a particle impact and the tyre construction over a
// normalised shot time t in [0, 1].
//
// Every record reads as a JSON object (unknown keys skipped, a repeated
// known key refused) or as an array of its fields in the declared order
// below. Numbers are f32 unless marked u32; vectors are arrays of exactly
// that many numbers.
//
// Evaluating a frame of a shot at time t, in this order (frame.h, keys.h):
//   base_frame (record and base mesh), apply_camera, apply_burst,
//   presets::Style::apply, then shot_mesh.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "ops/op.h"

namespace morvane::document {

using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;

struct Meta {
  std::string name;   // names the reel's frame folder: checked to be a plain folder name
  uint32_t fps = 30;  // carried; reels take their rate from the command line
};

struct Links {
  std::string mode;
  std::optional<std::string> hub;
  std::optional<std::string> node;
  bool markers = true;
  std::optional<std::string> hub_label;
  std::optional<std::string> node_label;
};

struct Vec3Key {
  float t = 0;
  V3 v{};
};

// x, y, z, w; normalised on use (a zero key reads as the identity).
struct QuatKey {
  float t = 0;
  V4 v{};
};

struct ParamKey {
  float t = 0;
  float v = 0;
};

struct InstanceAnim {
  std::optional<std::vector<Vec3Key>> pos;
  std::optional<std::vector<Vec3Key>> rot;  // Euler degrees
  std::optional<std::vector<QuatKey>> quat;
};

// Carried, not read by the renderers: three numbers or a name.
using Pivot = std::variant<V3, std::string>;

// An instance's placement at one time: p -> translation + rotation(p * scale).
struct Placement {
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // unit; glm stores w first
  glm::vec3 translation{0.0f};
  float scale = 1.0f;
};

struct Instance {
  std::string glb;
  std::optional<V3> pos;
  std::optional<V3> rot;  // intrinsic X-Y-Z Euler angles, degrees
  float scale = 1.0f;
  std::optional<InstanceAnim> animate;
  std::optional<V2> vis;  // visible for vis[0] <= t < vis[1]
  std::optional<std::string> role;
  std::optional<Pivot> pivot;

  Placement at(float t) const;
  bool visible_at(float t) const;
};

// The first present of instances, glb, ops, builtin decides.
struct Model {
  std::optional<std::string> builtin;  // "tire" or a recipe name
  std::optional<ops::OpList> ops;
  std::optional<std::string> glb;
  std::optional<std::vector<Instance>> instances;
};

struct CamKey {
  float t = 0;
  std::optional<float> distance;
  std::optional<float> yaw;    // radians
  std::optional<float> pitch;  // radians
  std::optional<float> fov;    // vertical, degrees
  std::optional<V3> target;
  std::optional<V3> eye;
  std::optional<V3> look;
};

struct Camera {
  std::string ease = "in_out";  // "linear", "out"; any other name eases in and out
  std::vector<CamKey> keys;
};

struct Dof {
  std::optional<float> aperture;
  std::optional<float> focus;
};

// The seven values an Animate block gives at one time; absent where its
// key list is absent or empty.
struct Resolved {
  std::optional<float> arc, reveal, taper, decal_ink, lugs, block_w, chamfer;
  bool operator==(const Resolved&) const = default;
};

// Tyre construction keyframes.
struct Animate {
  std::optional<std::vector<ParamKey>> arc;
  std::optional<std::vector<ParamKey>> reveal;
  std::optional<std::vector<ParamKey>> taper;
  std::optional<std::vector<ParamKey>> decal_ink;
  std::optional<std::vector<ParamKey>> lugs;
  std::optional<std::vector<ParamKey>> block_w;
  std::optional<std::vector<ParamKey>> chamfer;

  Resolved resolve(float t) const;
};

struct MotionBlur {
  float shutter = 0;      // fraction of one frame interval the sub-frames span
  uint32_t samples = 8;   // sub-frames; at most kMaxBlurSamples
};

// An impact volume: params x = radius, y = age 0..1, z = emission gain.
struct Burst {
  std::vector<Vec3Key> center;
  std::vector<Vec3Key> params;
  float ground = 0;
};

struct Shot {
  std::string id;
  float dur = 3.0f;  // seconds, 0 to kMaxShotSeconds
  Camera camera;
  std::optional<Dof> dof;
  std::optional<Animate> animate;
  std::optional<MotionBlur> motion_blur;
  std::optional<Burst> burst;
};

// Limits checked when a document is read: numbers beyond them are mistakes
// that would otherwise ask for days of rendering.
inline constexpr float kMaxShotSeconds = 3600.0f;
inline constexpr uint32_t kMaxMetaFps = 1000;
inline constexpr uint32_t kMaxBlurSamples = 64;
// Limits of one reel at the frame rate it is rendered with.
inline constexpr uint64_t kMaxReelFrames = 100000;
inline constexpr uint64_t kMaxTracedFrames = 1000000;  // frames times blur sub-frames

struct Scene {
  Meta meta;
  Model model;
  std::optional<std::string> format;
  std::optional<std::string> style;  // "product-studio-grey" when absent
  std::optional<std::string> world;  // "battleground" or the hero studio
  std::optional<std::string> hud;
  std::optional<Links> links;
  std::optional<std::map<std::string, std::string>> style_inline;   // wins over `style`
  std::optional<std::map<std::string, std::string>> format_inline;  // wins over `format`
  std::vector<Shot> shots;

  // Reads and decodes a document. Errors: "read {path}: {reason}" and
  // "parse {path}: {message}" (the reader's message with its line and
  // column: a missing or duplicate field, a type mismatch, or a value
  // beyond the limits above).
  static std::variant<Scene, std::string> load(const std::string& path);
  // The same for text in memory; `path` only names it in errors.
  static std::variant<Scene, std::string> parse(std::string_view text, std::string_view path);

  // The first shot with this id, or nullptr.
  const Shot* find_shot(std::string_view id) const;
};

inline constexpr std::string_view kDefaultStyle = "product-studio-grey";

// Why a name cannot be one plain folder name, or nothing when it can. The
// document's meta.name names the reel's frame folder and each shot id the
// folder of that shot's frames ("renders/scene-{id}"), so both must stay
// one path component: not empty, not "." or "..", no '/' or '\\', no
// control character.
std::optional<std::string> folder_name_problem(std::string_view name);

// Frames of a shot at `fps`: max(round(dur x fps), 1).
uint64_t shot_frames(const Shot& shot, uint32_t fps);

// Whether a whole reel of the document at `fps` stays within kMaxReelFrames
// frames and kMaxTracedFrames traced sub-frames (motion blur counted, as if
// draft mode were off). The error text says which limit and by how much.
std::optional<std::string> check_reel_size(const Scene& scene, uint32_t fps);

// The same for `frames` frames of one shot.
std::optional<std::string> check_shot_size(const Shot& shot, uint64_t frames);

}  // namespace morvane::document
