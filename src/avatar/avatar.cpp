/*
 * Builds a stylised avatar mesh from a scene's knobs, made of lofted rings, ellipsoids and hair
 * curves, together with its nine materials. Knobs are first made finite by sanitized. Each vertex
 * is then bound to a single joint, chosen by dominant_joint from its material and bind-pose
 * position. posed moves vertices rigidly with that joint's rest-to-pose transform to produce a
 * traceable mesh, which generate then checks. export_data instead keeps the bind pose and records
 * the same single joint per vertex, with weight 1, for skinned export.
 */
#include "avatar/avatar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "scene/studios.h"
#include "util/log.h"

namespace morvane::avatar {
namespace {

glm::vec3 rgb(scene::Vec3 c) { return {c.x, c.y, c.z}; }

// The colour fills the first vector with w 0, the roughness sits in the w of the second, and the
// third is zero.
gem::PbrMat pbr(glm::vec3 colour, float roughness) {
  return gem::PbrMat{glm::vec4(colour, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, roughness), glm::vec4(0.0f)};
}

// Quaternion components in glm's (w, x, y, z) order, from the half angle.
glm::quat about_z(float angle) { return {std::cos(angle * 0.5f), 0.0f, 0.0f, std::sin(angle * 0.5f)}; }

// An ellipsoid from P to Q: centred between them, its Y radius a little
// over half their distance, turned from +Y onto their direction.
void limb(Builder& b, glm::vec3 p, glm::vec3 q, float across_x, float across_z, uint32_t k) {
  const glm::vec3 d = q - p;
  const float length = glm::length(d);
  // The 0.54 factor overshoots each end by 4% of the length, so neighbouring limbs overlap at the
  // joint. A limb 0.5 long gets a Y radius of 0.27 and reaches 0.02 past each point.
  b.ellipsoid((p + q) * 0.5f, {across_x, 0.54f * length, across_z}, k, 12, 8,
              shortest_arc({0.0f, 1.0f, 0.0f}, length > 0.0f ? d / length : glm::vec3(0.0f)));
}

// One strand given point by point. Each point's number runs down to 0 at the last point.
struct FixedStrand {
  Mat mat;
  float across, along;
  glm::vec3 reference;
  std::array<HairPoint, 7> points;
};

// The back strands, the fringe and the crown: the same for every style.
const std::array<FixedStrand, 9> kFixedStrands{{
    {Mat::HairDark, 0.22f, 0.085f, {1, 0, 0},
     {{{{-0.135f, 3.34f, 0.18f}, 0.86f}, {{-0.228f, 3.27f, 0.39f}, 1}, {{-0.3f, 2.94f, 0.5f}, 1},
       {{-0.38f, 2.28f, 0.52f}, 0.96f}, {{-0.3648f, 1.98f, 0.5f}, 0.64f}, {{-0.342f, 1.78f, 0.48f}, 0.2f},
       {{-0.3192f, 1.7f, 0.46f}, 0}}}},
    {Mat::HairDark, 0.235f, 0.085f, {1, 0, 0},
     {{{{0, 3.34f, 0.18f}, 0.86f}, {{0, 3.27f, 0.39f}, 1}, {{0, 2.94f, 0.5f}, 1}, {{0.04f, 2.28f, 0.52f}, 0.96f},
       {{0.0384f, 1.9f, 0.5f}, 0.64f}, {{0.036f, 1.7f, 0.48f}, 0.2f}, {{0.0336f, 1.62f, 0.46f}, 0}}}},
    {Mat::HairDark, 0.215f, 0.085f, {1, 0, 0},
     {{{{0.135f, 3.34f, 0.18f}, 0.86f}, {{0.228f, 3.27f, 0.39f}, 1}, {{0.3f, 2.94f, 0.5f}, 1},
       {{0.37f, 2.28f, 0.52f}, 0.96f}, {{0.3552f, 2.04f, 0.5f}, 0.64f}, {{0.333f, 1.84f, 0.48f}, 0.2f},
       {{0.3108f, 1.76f, 0.46f}, 0}}}},
    {Mat::Hair, 0.155f, 0.06f, {1, 0, 0},
     {{{{-0.025f, 3.36f, -0.19f}, 0.88f}, {{-0.135f, 3.25f, -0.43f}, 1}, {{-0.245f, 3.05f, -0.525f}, 1},
       {{-0.3185f, 3.22f, -0.522f}, 0.82f}, {{-0.35f, 3.04f, -0.515f}, 0.42f}, {{-0.362f, 2.935f, -0.508f}, 0.14f},
       {{-0.365f, 2.88f, -0.5f}, 0}}}},
    {Mat::Hair, 0.165f, 0.06f, {1, 0, 0},
     {{{{0.035f, 3.36f, -0.19f}, 0.88f}, {{0.145f, 3.25f, -0.43f}, 1}, {{0.259f, 3.05f, -0.525f}, 1},
       {{0.3367f, 3.18f, -0.522f}, 0.82f}, {{0.37f, 3.0f, -0.515f}, 0.42f}, {{0.382f, 2.895f, -0.508f}, 0.14f},
       {{0.385f, 2.84f, -0.5f}, 0}}}},
    {Mat::Hair, 0.15f, 0.06f, {1, 0, 0},
     {{{{-0.18f, 3.36f, -0.19f}, 0.88f}, {{-0.29f, 3.25f, -0.43f}, 1}, {{-0.35f, 3.05f, -0.525f}, 1},
       {{-0.455f, 2.99f, -0.522f}, 0.82f}, {{-0.5f, 2.81f, -0.515f}, 0.42f}, {{-0.512f, 2.705f, -0.508f}, 0.14f},
       {{-0.515f, 2.65f, -0.5f}, 0}}}},
    {Mat::Hair, 0.16f, 0.06f, {1, 0, 0},
     {{{{0.2f, 3.36f, -0.19f}, 0.88f}, {{0.31f, 3.25f, -0.43f}, 1}, {{0.371f, 3.05f, -0.525f}, 1},
       {{0.4823f, 2.95f, -0.522f}, 0.82f}, {{0.53f, 2.77f, -0.515f}, 0.42f}, {{0.542f, 2.665f, -0.508f}, 0.14f},
       {{0.545f, 2.61f, -0.5f}, 0}}}},
    {Mat::Hair, 0.23f, 0.07f, {0, 0, 1},
     {{{{-0.025f, 3.42f, 0.0375f}, 0.72f}, {{-0.23f, 3.43f, 0.15f}, 1}, {{-0.48f, 3.28f, 0.19f}, 1},
       {{-0.61f, 3.04f, 0.21f}, 0.78f}, {{-0.62f, 3.09f, 0.21f}, 0.42f}, {{-0.61f, 2.98f, 0.205f}, 0.14f},
       {{-0.6f, 2.91f, 0.2f}, 0}}}},
    {Mat::Hair, 0.235f, 0.07f, {0, 0, 1},
     {{{{0.025f, 3.42f, 0.045f}, 0.72f}, {{0.23f, 3.43f, 0.18f}, 1}, {{0.48f, 3.28f, 0.22f}, 1},
       {{0.61f, 3.04f, 0.24f}, 0.78f}, {{0.62f, 3.06f, 0.24f}, 0.42f}, {{0.61f, 2.95f, 0.235f}, 0.14f},
       {{0.6f, 2.88f, 0.23f}, 0}}}},
}};

// side mirrors the strand in x (−1 or +1), spread is its x distance, and depth its z.
// length_weight scales the style's hair length, and drop raises the strand's end.
struct SideStrand {
  float side, spread, depth, across, along, length_weight, drop;
};

// Three mirrored pairs at depths −0.25, 0 and 0.28. Only the last pair, deeper than 0.2, takes the
// dark hair material.
constexpr SideStrand kSideStrands[] = {
    {-1, 0.48f, -0.25f, 0.195f, 0.082f, 1.0f, 0},     {+1, 0.48f, -0.25f, 0.205f, 0.084f, 0.96f, 0.06f},
    {-1, 0.59f, 0, 0.215f, 0.095f, 0.9f, 0.11f},      {+1, 0.59f, 0, 0.22f, 0.095f, 0.87f, 0.02f},
    {-1, 0.51f, 0.28f, 0.225f, 0.105f, 0.78f, 0.03f}, {+1, 0.51f, 0.28f, 0.23f, 0.105f, 0.82f, 0.13f},
};

// Only the style modulo 3 matters: style 4 gives 0.79, like style 1.
float hair_length(uint32_t style) {
  switch (style % 3) {
    case 0: return 1.38f;
    case 1: return 0.79f;
    default: return 0.48f;
  }
}

// The torso, trousers, neck and the limbs of both sides.
void build_body(Builder& b, float g) {
  // g runs from 0 to 1. At g 0, ws is 0.47 and wh and ww are both 0.285. At g 1, they are 0.395,
  // 0.35 and 0.25. ws also places the shoulders.
  const float ws = 0.47f - 0.075f * g, wh = 0.285f + 0.065f * g, ww = 0.285f - 0.035f * g;
  const Ring top[] = {{2.03f, 0.82f * ws, 0.2f},
                      {1.91f, ws, 0.235f},
                      {1.68f, (ws + ww) / 2.0f, 0.225f},
                      {1.48f, ww, 0.205f},
                      {1.4f, 0.94f * wh, 0.215f}};
  b.loft(top, k(Mat::Top), 20);
  const Ring trousers[] = {
      {1.44f, 0.92f * wh, 0.215f}, {1.35f, wh, 0.235f}, {1.2f, 0.92f * wh, 0.225f}, {1.1f, 0.62f * wh, 0.18f}};
  b.loft(trousers, k(Mat::Trousers), 18);
  b.ellipsoid({0.0f, 2.095f, 0.0f}, {0.115f, 0.0594f, 0.115f}, k(Mat::Skin), 12, 8);
  // f is −1 for the negative-x side and +1 for the other. Every offset is multiplied by it so the
  // two sides mirror.
  for (float f : {-1.0f, 1.0f}) {
    const glm::vec3 shoulder(ws * f, 1.92f, 0.0f), elbow(0.62f * f, 1.49f, -0.015f), wrist(0.65f * f, 1.08f, -0.035f);
    const glm::vec3 hip(0.58f * wh * f, 1.19f, 0.02f), knee(0.16f * f, 0.68f, 0.005f), ankle(0.16f * f, 0.18f, -0.015f);
    limb(b, shoulder, elbow, 0.105f, 0.095f, k(Mat::Skin));
    limb(b, elbow, wrist, 0.088f, 0.078f, k(Mat::Skin));
    b.ellipsoid(elbow, {0.095f, 0.095f, 0.095f}, k(Mat::Skin), 10, 7);
    // The hand is tilted about Z by −0.12 f radians, so the tilt mirrors with the side.
    b.ellipsoid({0.675f * f, 0.99f, -0.05f}, {0.085f, 0.14f, 0.055f}, k(Mat::Skin), 12, 8, about_z(-0.12f * f));
    limb(b, hip, knee, 0.115f, 0.108f, k(Mat::Trousers));
    limb(b, knee, ankle, 0.086f, 0.078f, k(Mat::Trousers));
    b.ellipsoid(knee, {0.098f, 0.11f, 0.09f}, k(Mat::Trousers), 10, 7);
    // The face lies toward negative z (the eyes sit at z −0.46), so this foot centre at −0.105
    // reaches forward of the ankle.
    b.ellipsoid({0.17f * f, 0.1f, -0.105f}, {0.135f, 0.105f, 0.235f}, k(Mat::Trousers), 14, 8);
  }
}

// The face with its eyes, brows, mouth and nose.
void build_face(Builder& b, float g) {
  // The head's x radius grows by up to 0.02 as g falls to 0.
  b.ellipsoid({0.0f, 2.67f, 0.0f}, {0.575f + 0.02f * (1.0f - g), 0.615f, 0.485f}, k(Mat::Skin), 28, 18);
  for (float e : {-1.0f, 1.0f}) {
    b.ellipsoid({0.24f * e, 2.7f, -0.458f}, {0.19f, 0.215f, 0.055f}, k(Mat::EyeWhite), 20, 14);
    b.ellipsoid({0.24f * e, 2.695f, -0.512f}, {0.106f, 0.126f, 0.02f}, k(Mat::Iris), 18, 12);
    b.ellipsoid({0.24f * e, 2.685f, -0.531f}, {0.05f, 0.066f, 0.01f}, k(Mat::Pupil), 14, 10);
    b.ellipsoid({0.21f * e, 2.757f, -0.546f}, {0.027f, 0.027f, 0.027f}, k(Mat::EyeWhite), 10, 8);
    b.ellipsoid({0.24f * e, 2.955f, -0.476f}, {0.145f, 0.018f, 0.015f}, k(Mat::FaceDark), 12, 6,
                glm::quat(0.99875f, 0.0f, 0.0f, -0.049979f * e));  // about Z by -0.1 e
  }
  b.ellipsoid({0.0f, 2.5f, -0.492f}, {0.042f, 0.023f, 0.018f}, k(Mat::FaceDark), 12, 8);
  b.ellipsoid({0.0f, 2.61f, -0.493f}, {0.038f, 0.052f, 0.025f}, k(Mat::Skin), 12, 8);
}

// The cap, the six side strands whose length follows the style, and the
// fixed strands.
void build_hair(Builder& b, uint32_t style) {
  b.ellipsoid({0.0f, 2.9f, 0.1f}, {0.56f, 0.52f, 0.415f}, k(Mat::Hair), 32, 22);
  const float length = hair_length(style);
  for (const SideStrand& s : kSideStrands) {
    // Longer hair ends lower. Style 0 (1.38) on the first strand (weight 1, drop 0) ends at y
    // 1.40, while style 2 (0.48) ends at 2.30.
    const float y_end = s.drop + 2.78f - length * s.length_weight;
    const float bc = s.side * s.spread, t = s.depth;
    // The strand swings out to spread + 0.1 and comes back in toward its tip, while its per-point
    // number falls from 1 to 0.
    const HairPoint points[] = {
        {{bc * 0.54f, 3.3f, 0.48f * t}, 1.0f},
        {{bc * 0.92f, 3.12f, t}, 1.0f},
        {{s.side * (s.spread + 0.07f), 2.72f, t + 0.02f}, 0.98f},
        {{s.side * (s.spread + 0.1f), y_end + 0.42f, t + 0.06f}, 0.96f},
        {{s.side * (s.spread + 0.02f), y_end + 0.13f, t + 0.04f}, 0.48f},
        {{s.side * (s.spread - 0.035f), y_end, t + 0.02f}, 0.0f},
    };
    b.hair_curve(points, {1.0f, 0.0f, 0.0f}, t > 0.2f ? k(Mat::HairDark) : k(Mat::Hair), s.across, s.along);
  }
  for (const FixedStrand& s : kFixedStrands) b.hair_curve(s.points, s.reference, k(s.mat), s.across, s.along);
}

// The unit normal of a triangle, or up when it has no area.
glm::vec3 face_normal_or_up(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
  const glm::vec3 n = glm::cross(b - a, c - a);
  const float length = glm::length(n);
  if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 1.0f, 0.0f};
  return n / length;
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Each non-finite float knob is replaced by its default, and its key is collected so that one
// warning can name them all. Colour channels are then raised to at least 0, so a NaN red channel
// takes the default and a −0.3 becomes 0.
scene::Avatar sanitized(const scene::Avatar& knobs) {
  const scene::Avatar defaults;
  scene::Avatar a = knobs;
  std::vector<std::string> replaced;
  auto fix = [&](float& v, float fallback, const char* key) {
    if (std::isfinite(v)) return;
    v = fallback;
    replaced.emplace_back(key);
  };
  fix(a.gender, defaults.gender, "avatar.gender");
  fix(a.anim_t, defaults.anim_t, "avatar.anim_t");
  // The entries bind references into the copy `a`, so fix writes the repaired values there and
  // never into `knobs`.
  const struct {
    scene::Vec3& colour;
    scene::Vec3 fallback;
    const char* keys[3];
  } colours[] = {{a.skin, defaults.skin, {"avatar.skin.r", "avatar.skin.g", "avatar.skin.b"}},
                 {a.eyes, defaults.eyes, {"avatar.eyes.r", "avatar.eyes.g", "avatar.eyes.b"}},
                 {a.hair, defaults.hair, {"avatar.hair.r", "avatar.hair.g", "avatar.hair.b"}}};
  for (const auto& c : colours) {
    float* channel[3] = {&c.colour.x, &c.colour.y, &c.colour.z};
    const float fallback[3] = {c.fallback.x, c.fallback.y, c.fallback.z};
    for (int i = 0; i < 3; ++i) {
      fix(*channel[i], fallback[i], c.keys[i]);
      *channel[i] = std::max(*channel[i], 0.0f);
    }
  }
  if (!replaced.empty())
    log::get("morvane::avatar")
        ->warn("avatar: knobs that are not finite take their defaults: {}", fmt::join(replaced, ", "));
  return a;
}

// Skin and eye colours are used as given. Three materials multiply the hair colour by fixed tints,
// and the rest are fixed colours.
std::vector<gem::PbrMat> materials(const scene::Avatar& knobs) {
  const glm::vec3 skin = rgb(knobs.skin), eyes = rgb(knobs.eyes), hair = rgb(knobs.hair);
  return {
      pbr(skin, 0.63f),
      pbr(glm::vec3(0.72f, 0.78f, 0.92f) * hair, 0.36f),
      pbr(glm::vec3(0.94f, 0.94f, 0.94f), 0.22f),
      pbr(eyes, 0.28f),
      pbr(glm::vec3(0.018f, 0.014f, 0.012f), 0.32f),
      pbr(0.22f * hair, 0.58f),
      pbr(glm::vec3(0.18f, 0.25f, 0.43f), 0.7f),
      pbr(glm::vec3(0.075f, 0.1f, 0.18f), 0.76f),
      pbr(glm::vec3(0.42f, 0.5f, 0.68f) * hair, 0.42f),
  };
}

Body build_bind(const scene::GemScene& scene) {
  const scene::Avatar knobs = sanitized(scene.avatar);
  // Maps gender from −1..1 onto g in 0..1: −1 gives 0, 0 gives 0.5, 1 gives 1, and values outside
  // the range are clamped.
  const float g = std::clamp(std::clamp(knobs.gender, -1.0f, 1.0f) * 0.5f + 0.5f, 0.0f, 1.0f);
  Body body;
  build_body(body.mesh, g);
  build_face(body.mesh, g);
  build_hair(body.mesh, knobs.hair_style);
  body.materials = materials(knobs);
  return body;
}

BindJoints bind_joints(const avatar_rig::Skeleton& skeleton) {
  // Every name below is in the avatar skeleton; root stands in for a name a
  // foreign skeleton lacks.
  auto id = [&](const std::string& name) { return skeleton.id(name).value_or(0); };
  BindJoints j;
  j.head = id("head");
  j.chest = id("chest");
  j.spine = id("spine");
  j.hips = id("hips");
  const char* sides[2] = {"l", "r"};
  for (int s = 0; s < 2; ++s) {
    j.hand[s] = id(fmt::format("hand_{}", sides[s]));
    j.forearm[s] = id(fmt::format("forearm_{}", sides[s]));
    j.upperarm[s] = id(fmt::format("upperarm_{}", sides[s]));
    j.thigh[s] = id(fmt::format("thigh_{}", sides[s]));
    j.shin[s] = id(fmt::format("shin_{}", sides[s]));
    j.foot[s] = id(fmt::format("foot_{}", sides[s]));
  }
  return j;
}

// The tests run in order, so hair goes to the head at any height and anything above y 2.08 goes to
// the head before other materials are looked at. Skin with |x| above 0.32 counts as an arm. For
// example, skin at x 0.6, y 1.3 is a forearm with side index 1, since x 0 and above pick side 1.
// Anything left over falls to the hips.
std::size_t dominant_joint(const BindJoints& j, uint32_t material, float x, float y) {
  const int side = x < 0.0f ? 0 : 1;
  if (material == k(Mat::Hair) || material == k(Mat::HairDark)) return j.head;
  if (y > 2.08f) return j.head;
  if (material == k(Mat::Skin) && std::fabs(x) > 0.32f) {
    if (y < 1.16f) return j.hand[side];
    return std::fabs(x) > 0.57f ? j.forearm[side] : j.upperarm[side];
  }
  if (material == k(Mat::Top)) return y > 1.55f ? j.chest : j.spine;
  if (material == k(Mat::Trousers)) {
    if (y > 1.05f) return j.hips;
    if (y > 0.62f) return j.thigh[side];
    if (y > 0.2f) return j.shin[side];
    return j.foot[side];
  }
  // The range test takes every material from EyeWhite to FaceDark.
  if (material >= k(Mat::EyeWhite) && material <= k(Mat::FaceDark)) return j.head;
  return j.hips;
}

// This overload looks up every joint name on each call. pose_blockout and export_data look them up
// once and use the BindJoints overload.
std::size_t dominant_joint(const avatar_rig::Skeleton& skeleton, uint32_t material, float x, float y) {
  return dominant_joint(bind_joints(skeleton), material, x, y);
}

void pose_blockout(Builder& mesh, const avatar_rig::Skeleton& skeleton, const avatar_rig::Pose& pose) {
  const std::vector<glm::mat4> rest = skeleton.world_matrices(skeleton.rest_pose());
  const std::vector<glm::mat4> moved = skeleton.world_matrices(pose);
  std::vector<glm::mat4> skin(rest.size());
  std::vector<glm::mat3> turn(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // The skinning matrix takes a bind-pose point into the posed joint's frame: inverse rest
    // world, then moved world.
    skin[i] = moved[i] * glm::inverse(rest[i]);
    // Normals are turned by the upper 3×3 of that matrix and renormalised below.
    turn[i] = glm::mat3(skin[i]);
  }
  const BindJoints joints = bind_joints(skeleton);
  for (const glm::uvec4& t : mesh.tris) {
    // A triangle's w holds its material offset by kFirstMaterialId. This recovers the index that
    // dominant_joint compares with k(Mat::...).
    const uint32_t material = t.w - kFirstMaterialId;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = t[c];
      const glm::vec3 p = mesh.positions[v];
      const std::size_t j = dominant_joint(joints, material, p.x, p.y);
      mesh.positions[v] = glm::vec3(skin[j] * glm::vec4(p, 1.0f));
      mesh.normals[v] = turn[j] * mesh.normals[v];
    }
    // Renormalise after the turn; a normal that lost its direction takes
    // the posed face's.
    const glm::vec3 face = face_normal_or_up(mesh.positions[t.x], mesh.positions[t.y], mesh.positions[t.z]);
    for (int c = 0; c < 3; ++c) {
      glm::vec3& n = mesh.normals[t[c]];
      const float length = glm::length(n);
      // A normal with zero or non-finite length, such as one collapsed by a zero scale, is
      // replaced by the face normal or, failing that, by up.
      n = length > 0.0f && std::isfinite(length) ? n / length : face;
    }
  }
}

import::Imported posed(const scene::GemScene& scene) {
  Body body = build_bind(scene);
  const scene::Avatar knobs = scene.avatar;
  const avatar_rig::Skeleton skeleton = avatar_rig::farhold_skeleton(knobs.hair_style);
  // The raw knobs are used here, so a non-finite time is caught locally and falls back to 0.
  const float t = std::isfinite(knobs.anim_t) ? knobs.anim_t : 0.0f;
  // The skeleton depends on the hair style, and the pose is the chosen clip sampled at time t.
  pose_blockout(body.mesh, skeleton, avatar_rig::sample(avatar_rig::clip_from_index(knobs.anim), skeleton, t));
  import::Imported out;
  out.positions = std::move(body.mesh.positions);
  out.normals = std::move(body.mesh.normals);
  out.uvs = std::move(body.mesh.uvs);
  out.tris = std::move(body.mesh.tris);
  out.mats = std::move(body.materials);
  return out;
}

std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene) {
  import::Imported mesh = posed(scene);
  // The knobs are made finite before building, so this only guards the
  // tracer against a fault in the builder itself.
  for (std::size_t i = 0; i < mesh.positions.size(); ++i)
    if (!finite(mesh.positions[i]) || !finite(mesh.normals[i]))
      return fmt::format("avatar: vertex {} is not finite", i);
  // Only reached when every position and normal is finite.
  return std::move(mesh).into_gem_mesh();
}

// Keeps the bind pose. Every vertex gets the joint that dominant_joint picks, at weight 1, and the
// other three slots are zero.
ExportData export_data(const scene::GemScene& scene) {
  Body body = build_bind(scene);
  ExportData out;
  out.skeleton = avatar_rig::farhold_skeleton(scene.avatar.hair_style);
  const std::size_t vertices = body.mesh.positions.size();
  out.joints.assign(vertices, glm::u16vec4(0));
  out.weights.assign(vertices, glm::vec4(0.0f));
  const BindJoints joints = bind_joints(out.skeleton);
  for (const glm::uvec4& t : body.mesh.tris) {
    for (int c = 0; c < 3; ++c) {
      const glm::vec3 p = body.mesh.positions[t[c]];
      const std::size_t j = dominant_joint(joints, t.w - kFirstMaterialId, p.x, p.y);
      // A vertex shared by several triangles is written once per triangle. Since its position is
      // the same each time, material decides which triangle's joint remains.
      out.joints[t[c]] = glm::u16vec4(static_cast<uint16_t>(j), 0, 0, 0);
      out.weights[t[c]] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    }
  }
  out.mesh = std::move(body.mesh);
  out.materials = std::move(body.materials);
  return out;
}

scene::GemScene scene() { return scene::avatar_scene(); }

}  // namespace morvane::avatar
