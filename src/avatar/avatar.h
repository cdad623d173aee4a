// The avatar body: a stylised character assembled from ellipsoids, lofted
// rings and hair tubes (builder.h), shaped by `avatar.gender`, coloured by
// the avatar colour knobs, its hair length set by `avatar.hair_style`, bound
// rigidly vertex by vertex to the avatar skeleton (avatar_rig.h) and posed
// by one of its clips for the preview.
//
// Metres, +Y up; the character faces -Z and its left ("l") side is -X.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/vec4.hpp>

#include "avatar/avatar_rig.h"
#include "avatar/builder.h"
#include "gltf/import.h"
#include "gpu/gem_mesh.h"
#include "scene/gem_scene.h"

namespace morvane::avatar {

// The avatar materials k, in table order.
enum class Mat : uint32_t {
  Skin = 0,       // face, neck, arms, hands, nose
  Hair = 1,       // cap, front and side strands, fringe, crown
  EyeWhite = 2,   // eye whites and highlights
  Iris = 3,
  Pupil = 4,
  FaceDark = 5,   // brows and mouth
  Top = 6,        // torso
  Trousers = 7,   // trousers, legs and shoes
  HairDark = 8,   // the back strands
};
inline constexpr uint32_t kMaterialCount = 9;
constexpr uint32_t k(Mat m) { return static_cast<uint32_t>(m); }

// The avatar knobs made safe to build from: a knob that is not finite takes
// its default (one warning names them all, target morvane::avatar) and the
// colours are clamped to [0, inf).
scene::Avatar sanitized(const scene::Avatar& knobs);

// The nine materials for the (sanitised) knobs.
std::vector<gem::PbrMat> materials(const scene::Avatar& knobs);

// The body in bind pose and its material table.
struct Body {
  Builder mesh;
  std::vector<gem::PbrMat> materials;
};
Body build_bind(const scene::GemScene& scene);

// The joints the binding rule names, looked up once per skeleton.
struct BindJoints {
  std::size_t head = 0, chest = 0, spine = 0, hips = 0;
  std::array<std::size_t, 2> hand{}, forearm{}, upperarm{}, thigh{}, shin{}, foot{};  // [l, r]
};
BindJoints bind_joints(const avatar_rig::Skeleton& skeleton);

// The one joint a vertex of material k at bind position (x, y) follows.
std::size_t dominant_joint(const BindJoints& joints, uint32_t k, float x, float y);
std::size_t dominant_joint(const avatar_rig::Skeleton& skeleton, uint32_t k, float x, float y);

// Moves every vertex of a bind-pose body by the skinning matrix (posed
// world times inverse rest world) of its dominant joint in the pose.
void pose_blockout(Builder& mesh, const avatar_rig::Skeleton& skeleton, const avatar_rig::Pose& pose);

// The posed body as the tracer's mesh: clip `avatar.anim` mod 14 at
// `avatar.anim_t`, materials 64-72 selecting the nine table entries.
std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene);

// The posed body before it becomes a tracer mesh.
import::Imported posed(const scene::GemScene& scene);

// What the GLB writer exports: the bind-pose body, its materials, one joint
// (then 0, 0, 0) and weight (1, 0, 0, 0) per vertex, and the skeleton.
struct ExportData {
  Builder mesh;
  std::vector<gem::PbrMat> materials;
  std::vector<glm::u16vec4> joints;
  std::vector<glm::vec4> weights;
  avatar_rig::Skeleton skeleton;
};
ExportData export_data(const scene::GemScene& scene);

// The avatar recipe's starting record.
scene::GemScene scene();

}  // namespace morvane::avatar
