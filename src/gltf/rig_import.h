// The rig reader and sampler: a rigged glTF binary file (node hierarchy,
// skins, animation clips) as a `Rigged` record, posed at any clip time by
// linear-blend skinning, and its structure as a text or JSON report.
//
// Loading shares the GLB reader's container, accessor, node and material
// routines and its rules for hostile files: references outside the data,
// parent cycles, non-finite key times and values, and joint lists without
// matching inverse bind matrices are refused with one error text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_precision.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gltf/import.h"
#include "util/json.h"

namespace morvane::rig_import {

using import::PbrMat;

// A node's local transform; local matrix = T * R * S.
struct Trs {
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // glm order (w, x, y, z)
  glm::vec3 scale{1.0f};
  bool operator==(const Trs&) const = default;
};

// One per glTF node, in file order, with its rest transform.
struct NodeTrs {
  std::optional<uint32_t> parent;  // the node whose children list it (the last such)
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  std::string name;  // its `name`, or "node{index}"
  glm::vec3 translation{0.0f};
  glm::vec3 scale{1.0f};

  Trs rest() const { return Trs{translation, rotation, scale}; }
};

struct Skin {
  std::vector<uint32_t> joints;           // node indices
  std::vector<glm::mat4> inverse_bind;    // at least one per joint
};

enum class Path : uint8_t { translation, rotation, scale };
std::string_view path_word(Path path);  // "translation", "rotation", "scale"
uint32_t components(Path path);         // 3, 4, 3

struct Channel {
  std::vector<float> times;   // key times in seconds, finite
  std::vector<float> values;  // components(path) per key
  uint32_t node = 0;
  Path path = Path::translation;
};

struct Clip {
  std::string name;  // the animation's `name`, or "clip{index}"
  std::vector<Channel> channels;
  float duration = 0.001f;  // seconds, at least 0.001
};

struct SkinnedPrim {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<glm::u16vec4> joints;  // indices into the skin's joint list
  std::vector<glm::vec4> weights;    // normalised to sum 1 where the sum is positive
  std::vector<glm::uvec4> tris;      // primitive-local indices, then the material id
  uint32_t skin = 0;
};

struct RigidPrim {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<glm::uvec4> tris;
  uint32_t node = 0;  // the node whose world matrix carries it
};

// The clip index that stands for "no clip": the rest pose.
inline constexpr std::size_t kRestPose = SIZE_MAX;

struct Rigged {
  std::vector<NodeTrs> nodes;
  std::vector<Skin> skins;
  std::vector<Clip> clips;
  std::vector<PbrMat> materials;
  std::vector<SkinnedPrim> skinned;
  std::vector<RigidPrim> rigid;
  glm::vec3 centre{0.0f};  // framing applied to every posed mesh
  float scale = 1.0f;
  // The file carries our avatar's role marker: its front faces -Z.
  bool faces_minus_z = false;

  // A selector of decimal digits (one leading + allowed) picks by index and
  // gives nothing past the clip count; any other selector picks the first
  // clip of exactly that name.
  std::optional<std::size_t> clip_index(std::string_view selector) const;

  // The posed, unframed mesh of `clip` at `seconds`; a clip index outside
  // the list gives the rest pose.
  import::Imported world_mesh_raw(std::size_t clip, float seconds) const;

  // The mesh of `clip` at normalised time t (wrapped into [0, 1); a clip
  // outside the list lasts 1 s), every position p mapped to
  // (p - centre) * scale. This is what the tracer gets.
  import::Imported framed(std::size_t clip, float t) const;

  // `framed` converted with Imported::into_gem_mesh.
  std::variant<gem::GemMesh, std::string> pose(std::size_t clip, float t) const;
  // `pose` with the front towards +Z, where the studio stills look from and
  // light a glTF asset: a file that faces -Z is turned half about +Y
  // through the framed centre; any other is `pose` itself.
  std::variant<gem::GemMesh, std::string> pose_front(std::size_t clip, float t) const;
};

// Loads a rigged GLB; the rest-pose mesh is framed so that its largest
// extent becomes `size`. Logs "rig: {} skinned prims, {} rigid, {} joints,
// clips: [{}]" (target morvane::rig_import).
std::variant<Rigged, std::string> load(const std::string& path, float size);

// The same from bytes in memory; `label` stands for the path in messages.
std::variant<Rigged, std::string> read(std::span<const uint8_t> bytes, std::string_view label, float size);
// The same with a decoding budget other than the file's own.
std::variant<Rigged, std::string> read(std::span<const uint8_t> bytes, std::string_view label, float size,
                                       import::Budget budget);

// T * R * S; a rotation that is visibly not unit is normalised first.
glm::mat4 local_matrix(const Trs& trs);

// World matrices, one per node: world(parent) * T * R * S of `local`
// (one entry per node). A parent outside the list, or a parent link that
// closes a cycle, is treated as no parent.
std::vector<glm::mat4> world_matrices(const std::vector<NodeTrs>& nodes, std::span<const Trs> local);

// A channel's n values at `seconds`: clamped to the first and last key,
// linear between keys, and for rotations (n = 4) a shortest-path slerp.
// Zeros for a channel without keys.
std::vector<float> sample(const Channel& channel, uint32_t n, float seconds);

// The text report of --rig-info.
std::string info_text(const Rigged& rigged);
// Writes info_text to standard output.
void print_info(const Rigged& rigged);
// The JSON report of --rig-info (object keys in ascending order, f32 values
// widened to f64).
json::Value rig_info_json(const Rigged& rigged);

}  // namespace morvane::rig_import
