// The avatar body: its pieces, the knobs that shape it, the rigid binding
// and the posed mesh the recipe renders.
#include "avatar/avatar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include <glm/geometric.hpp>

namespace morvane::avatar {
namespace {

// Non-finite knob values, fed to gender, anim_t and the colour channels to check that each one
// falls back to its default instead of reaching the mesh.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Starts from whatever scene() returns and replaces only its avatar, so each test varies the
// avatar knobs and nothing else.
scene::GemScene with_avatar(scene::Avatar a) {
  scene::GemScene s = scene();
  s.avatar = a;
  return s;
}

// Triangle w holds the material as 64 plus its index, so subtracting 64 gives the index: w = 70
// counts under material 6. The sorted map lets the whole table be compared with one EXPECT_EQ.
std::map<uint32_t, std::size_t> triangles_per_material(const Builder& b) {
  std::map<uint32_t, std::size_t> count;
  for (const glm::uvec4& t : b.tris) ++count[t.w - 64];
  return count;
}

TEST(AvatarBody, PiecesGiveTheirTriangleCountsPerMaterial) {
  // The nine counts sum to 2536 + 8164 + ... + 3410 = 18706, the total checked below. They are the
  // same for every hair style, so a style may move vertices but not change any material's triangle
  // count.
  const std::map<uint32_t, std::size_t> want = {{0, 2536}, {1, 8164}, {2, 1320}, {3, 792}, {4, 504},
                                                {5, 408},  {6, 160},  {7, 1412}, {8, 3410}};
  for (uint32_t style : {0u, 1u, 2u}) {
    scene::Avatar a;
    a.hair_style = style;
    const Body body = build_bind(with_avatar(a));
    EXPECT_EQ(body.mesh.tris.size(), 18706u) << style;
    // Every triangle owns three fresh vertices, so there are exactly three positions per triangle.
    EXPECT_EQ(body.mesh.positions.size(), 3 * body.mesh.tris.size());
    EXPECT_EQ(triangles_per_material(body.mesh), want) << style;
    // The parts come in a fixed order: top, trousers, then the neck.
    EXPECT_EQ(body.mesh.tris[0].w, 70u);
    // Triangles 0 to 159 use material 70 (index 6) and 160 to 267 use material 71 (index 7).
    // Triangle 268 is the first on skin, material 64.
    EXPECT_EQ(body.mesh.tris[159].w, 70u);
    EXPECT_EQ(body.mesh.tris[160].w, 71u);
    EXPECT_EQ(body.mesh.tris[267].w, 71u);
    EXPECT_EQ(body.mesh.tris[268].w, 64u);
    for (const glm::vec3& n : body.mesh.normals) ASSERT_NEAR(glm::length(n), 1.0f, 1e-5f);
  }
}

// The top's widest ring sits at y = 1.91 with half-width W_s.
float shoulder_half_width(const Builder& b) {
  // Only the first 160 triangles, the top's material-70 run, are scanned. The exact float
  // comparison relies on the widest ring's y being written as exactly 1.91f. With no vertex on
  // that ring the result stays 0.
  float w = 0;
  for (std::size_t t = 0; t < 160; ++t)
    for (int c = 0; c < 3; ++c) {
      const glm::vec3 p = b.positions[b.tris[t][c]];
      if (p.y == 1.91f) w = std::max(w, p.x);
    }
  return w;
}

TEST(AvatarBody, GenderShapesShoulders) {
  // The width falls linearly from 0.47 at gender -1 to 0.395 at +1, and values beyond that range
  // are clamped, as 7 and -7 show. At 0.45 it gives 0.4325 - 0.45 * 0.0375 = 0.415625. NaN and
  // -inf land on that same width, so a non-finite gender takes the default of 0.45 rather than
  // being clamped to an end.
  const struct {
    float gender;
    float shoulders;
  } cases[] = {{-1.0f, 0.47f},  {0.0f, 0.4325f}, {1.0f, 0.395f}, {7.0f, 0.395f},
               {-7.0f, 0.47f},  {0.45f, 0.415625f}, {kNaN, 0.415625f}, {-kInf, 0.415625f}};
  for (const auto& c : cases) {
    scene::Avatar a;
    a.gender = c.gender;
    EXPECT_NEAR(shoulder_half_width(build_bind(with_avatar(a)).mesh), c.shoulders, 1e-6f) << c.gender;
  }
}

TEST(AvatarBody, HairStyleSetsOnlyTheSideStrands) {
  auto bind = [](uint32_t style) {
    scene::Avatar a;
    a.hair_style = style;
    return build_bind(with_avatar(a)).mesh;
  };
  const Builder long_hair = bind(0), short_hair = bind(2);
  // Style 3 builds exactly the positions of style 0.
  EXPECT_EQ(bind(3).positions, long_hair.positions);
  // Lowest y over the hair triangles (material 65, index 1). A mesh without hair returns the 1e9
  // starting value.
  auto lowest_hair = [](const Builder& b) {
    float y = 1e9f;
    for (const glm::uvec4& t : b.tris)
      if (t.w == 65)
        for (int c = 0; c < 3; ++c) y = std::min(y, b.positions[t[c]].y);
    return y;
  };
  EXPECT_LT(lowest_hair(long_hair), lowest_hair(short_hair) - 0.5f);
  // The nine fixed strands come last, 730 triangles each, and do not move.
  const std::size_t fixed = 9 * 730 * 3;
  const std::size_t n = long_hair.positions.size();
  EXPECT_TRUE(std::equal(long_hair.positions.end() - fixed, long_hair.positions.end(), short_hair.positions.end() - fixed));
  // Everything before that tail has to differ, so the style change really reaches the side
  // strands.
  EXPECT_FALSE(std::equal(long_hair.positions.begin(), long_hair.positions.begin() + (n - fixed),
                          short_hair.positions.begin()));
}

TEST(AvatarBody, MaterialsFollowTheColourKnobs) {
  scene::Avatar a;
  a.skin = {0.5f, 0.4f, 0.3f};
  a.eyes = {0.1f, 0.2f, 0.3f};
  a.hair = {1.0f, 0.5f, 0.25f};
  const std::vector<gem::PbrMat> m = materials(a);
  ASSERT_EQ(m.size(), 9u);
  // Index 0 takes the skin colour and index 3 the eye colour unchanged. Index 5 is the hair colour
  // scaled by 0.22: (1, 0.5, 0.25) becomes (0.22, 0.11, 0.055). Every material has metalness 0, no
  // emission, a fixed roughness and zero texture flags.
  const struct {
    glm::vec3 colour;
    float roughness;
  } want[] = {{{0.5f, 0.4f, 0.3f}, 0.63f},
              {{0.72f, 0.39f, 0.23f}, 0.36f},
              {{0.94f, 0.94f, 0.94f}, 0.22f},
              {{0.1f, 0.2f, 0.3f}, 0.28f},
              {{0.018f, 0.014f, 0.012f}, 0.32f},
              {{0.22f, 0.11f, 0.055f}, 0.58f},
              {{0.18f, 0.25f, 0.43f}, 0.7f},
              {{0.075f, 0.1f, 0.18f}, 0.76f},
              {{0.42f, 0.25f, 0.17f}, 0.42f}};
  for (std::size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(m[k].albedo_metal.r, want[k].colour.r, 1e-6f);
    EXPECT_NEAR(m[k].albedo_metal.g, want[k].colour.g, 1e-6f);
    EXPECT_NEAR(m[k].albedo_metal.b, want[k].colour.b, 1e-6f);
    EXPECT_EQ(m[k].albedo_metal.a, 0.0f);
    EXPECT_EQ(m[k].emis_rough, glm::vec4(0, 0, 0, want[k].roughness));
    EXPECT_EQ(m[k].tex_flags, glm::vec4(0.0f));
  }
}

TEST(AvatarBody, KnobsThatAreNotFiniteTakeTheirDefaultsAndColoursAreClamped) {
  const scene::Avatar defaults;
  scene::Avatar a;
  a.gender = kNaN;
  a.anim_t = kInf;
  a.skin = {kNaN, -0.5f, 0.3f};
  a.eyes = {-kInf, 2.0f, 0.1f};
  a.hair = {0.1f, kInf, -1.0f};
  // Each non-finite scalar or channel takes the default's value, even -inf, which is not clamped
  // to 0. Finite channels are clamped from below at 0 but not from above, so eyes.y keeps 2.0 and
  // hair.z of -1 becomes 0.
  const scene::Avatar s = sanitized(a);
  EXPECT_EQ(s.gender, defaults.gender);
  EXPECT_EQ(s.anim_t, defaults.anim_t);
  EXPECT_EQ(s.skin, (scene::Vec3{defaults.skin.x, 0.0f, 0.3f}));
  EXPECT_EQ(s.eyes, (scene::Vec3{defaults.eyes.x, 2.0f, 0.1f}));
  EXPECT_EQ(s.hair, (scene::Vec3{0.1f, defaults.hair.y, 0.0f}));
  // The defaults themselves pass through sanitized unchanged.
  EXPECT_EQ(sanitized(defaults), defaults);
}

TEST(AvatarBinding, DominantJointRule) {
  const avatar_rig::Skeleton s = avatar_rig::farhold_skeleton(0);
  // The cases sit on either side of the rule's boundaries. Hair, eye and face materials go to the
  // head wherever they are, and so does clothing above y = 2.08. Skin at exactly 2.08 still goes
  // to the hips, but skin at 2.0801 goes to the head. The top switches from spine to chest between
  // y = 1.55 and 1.56. Trousers at x = 0 go to the right thigh.
  const struct {
    Mat mat;
    float x, y;
    const char* joint;
  } cases[] = {
      {Mat::Hair, 0.3f, 1.0f, "head"},        {Mat::HairDark, -0.3f, 1.7f, "head"},
      {Mat::Top, 0.0f, 2.09f, "head"},        {Mat::Trousers, 0.5f, 2.5f, "head"},
      {Mat::Skin, 0.0f, 2.08f, "hips"},       {Mat::Skin, 0.0f, 2.0801f, "head"},
      {Mat::Skin, 0.6f, 1.1f, "hand_r"},      {Mat::Skin, -0.6f, 1.1f, "hand_l"},
      {Mat::Skin, 0.6f, 1.3f, "forearm_r"},   {Mat::Skin, -0.58f, 1.3f, "forearm_l"},
      {Mat::Skin, 0.5f, 1.8f, "upperarm_r"},  {Mat::Skin, -0.33f, 1.16f, "upperarm_l"},
      {Mat::Skin, 0.32f, 1.0f, "hips"},       {Mat::Top, 0.3f, 1.56f, "chest"},
      {Mat::Top, 0.3f, 1.55f, "spine"},       {Mat::Trousers, 0.1f, 1.06f, "hips"},
      {Mat::Trousers, 0.0f, 0.7f, "thigh_r"}, {Mat::Trousers, -0.1f, 0.7f, "thigh_l"},
      {Mat::Trousers, 0.1f, 0.62f, "shin_r"}, {Mat::Trousers, -0.1f, 0.2f, "foot_l"},
      {Mat::EyeWhite, 0.2f, 1.0f, "head"},    {Mat::Iris, 0.2f, 1.0f, "head"},
      {Mat::Pupil, 0.2f, 1.0f, "head"},       {Mat::FaceDark, 0.2f, 1.0f, "head"},
  };
  for (const auto& c : cases) {
    const std::size_t j = dominant_joint(s, k(c.mat), c.x, c.y);
    EXPECT_EQ(s.joints[j].name, c.joint) << k(c.mat) << " at " << c.x << ", " << c.y;
  }
}

TEST(AvatarBinding, EveryVertexFollowsOneDeformingJoint) {
  for (uint32_t style : {0u, 2u}) {
    scene::Avatar a;
    a.hair_style = style;
    const ExportData d = export_data(with_avatar(a));
    const std::size_t n = d.mesh.positions.size();
    ASSERT_EQ(d.joints.size(), n);
    ASSERT_EQ(d.weights.size(), n);
    // Style 0 exports a 52-joint skeleton and style 2 a 34-joint one, yet both bind vertices to
    // the same 16 joints listed below.
    EXPECT_EQ(d.skeleton.joints.size(), style == 0 ? 52u : 34u);
    EXPECT_EQ(d.mesh.positions, build_bind(with_avatar(a)).mesh.positions);  // bind pose
    std::set<std::string> used;
    for (std::size_t v = 0; v < n; ++v) {
      // Rigid binding: all weight sits on the first joint slot, and the unused slots hold joint 0.
      EXPECT_EQ(d.weights[v], glm::vec4(1, 0, 0, 0));
      EXPECT_EQ(glm::uvec3(d.joints[v].y, d.joints[v].z, d.joints[v].w), glm::uvec3(0));
      used.insert(d.skeleton.joints[d.joints[v].x].name);
    }
    const std::set<std::string> want = {"head",   "chest",   "spine",     "hips",      "hand_l",    "hand_r",
                                        "forearm_l", "forearm_r", "upperarm_l", "upperarm_r", "thigh_l", "thigh_r",
                                        "shin_l", "shin_r", "foot_l", "foot_r"};
    EXPECT_EQ(used, want);
  }
}

TEST(AvatarPose, IdleAtTimeZeroIsTheBindPose) {
  const Body bind = build_bind(scene());
  // Clip 0 and clip 14 are both expected to reproduce the bind mesh at the default time, to within
  // 1e-6 per vertex.
  for (uint32_t anim : {0u, 14u}) {
    scene::Avatar a;
    a.anim = anim;
    const import::Imported posed_mesh = posed(with_avatar(a));
    ASSERT_EQ(posed_mesh.positions.size(), bind.mesh.positions.size());
    for (std::size_t v = 0; v < bind.mesh.positions.size(); ++v) {
      ASSERT_LT(glm::length(posed_mesh.positions[v] - bind.mesh.positions[v]), 1e-6f) << v;
      ASSERT_LT(glm::length(posed_mesh.normals[v] - bind.mesh.normals[v]), 1e-6f) << v;
    }
    EXPECT_EQ(posed_mesh.mats, bind.materials);
    EXPECT_EQ(posed_mesh.tris, bind.mesh.tris);
  }
}

glm::vec3 highest(const import::Imported& m) {
  // Starting at y = -1e9 makes an empty mesh return (0, -1e9, 0).
  glm::vec3 top(0, -1e9f, 0);
  for (const glm::vec3& p : m.positions)
    if (p.y > top.y) top = p;
  return top;
}

TEST(AvatarPose, ClipsMoveTheBoundParts) {
  const import::Imported rest = posed(scene());
  const float rest_top = highest(rest).y;
  EXPECT_GT(rest_top, 3.3f);  // the crown of the hair

  scene::Avatar death;
  death.anim = static_cast<uint32_t>(avatar_rig::Clip::Death);
  death.anim_t = 1.0f;
  // Turned 1.48 rad about Z and lowered: the figure lies along -X.
  const import::Imported lying = posed(with_avatar(death));
  EXPECT_LT(highest(lying).y, 1.2f);

  scene::Avatar hello;
  hello.anim = static_cast<uint32_t>(avatar_rig::Clip::Hello);
  hello.anim_t = 0.25f;
  // The right arm swings up about Z; the left hand stays where it was.
  const import::Imported waving = posed(with_avatar(hello));
  float right_hand_moved = 1e9f, left_hand_moved = 0.0f;
  // Vertex indices line up between the rest and waving meshes because posing keeps the bind
  // triangles. Only skin vertices are looked at.
  for (const glm::uvec4& t : rest.tris) {
    if (t.w != 64) continue;
    for (int c = 0; c < 3; ++c) {
      const glm::vec3 p = rest.positions[t[c]];
      // This keeps skin with |x| > 0.32 and y < 1.16, the region the binding rule gives to the
      // hand joints, such as (0.6, 1.1). The y > 2.08 clause never removes anything further.
      if (std::fabs(p.x) <= 0.32f || p.y >= 1.16f || p.y > 2.08f) continue;
      const float moved = glm::length(waving.positions[t[c]] - p);
      // On the right the minimum is kept, so every right-hand vertex must move more than 0.5. On
      // the left the maximum is kept, so no left-hand vertex may move at all.
      if (p.x > 0.0f)
        right_hand_moved = std::min(right_hand_moved, moved);
      else
        left_hand_moved = std::max(left_hand_moved, moved);
    }
  }
  EXPECT_GT(right_hand_moved, 0.5f);
  EXPECT_EQ(left_hand_moved, 0.0f);
  for (const glm::vec3& n : waving.normals) ASSERT_NEAR(glm::length(n), 1.0f, 1e-5f);

  // A NaN time poses like time 0.
  scene::Avatar nan_time = hello;
  nan_time.anim_t = kNaN;
  scene::Avatar zero_time = hello;
  zero_time.anim_t = 0.0f;
  EXPECT_EQ(posed(with_avatar(nan_time)).positions, posed(with_avatar(zero_time)).positions);
}

TEST(AvatarPose, GenerateGivesATracerMeshEvenFromBrokenKnobs) {
  scene::Avatar broken;
  broken.gender = kNaN;
  broken.skin = {kInf, -1.0f, kNaN};
  // Clip 1000 is far outside the clips used above.
  broken.anim = 1000;
  broken.anim_t = -kInf;
  for (const scene::Avatar& a : {scene::Avatar{}, broken}) {
    auto built = generate(with_avatar(a));
    // generate returns either a mesh or an error string. The message is printed only when the mesh
    // is missing.
    ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(built)) << std::get<std::string>(built);
    const gem::GemMesh& m = std::get<gem::GemMesh>(built);
    // gem::check gives nullopt when it finds nothing wrong with the mesh.
    EXPECT_EQ(gem::check(m), std::nullopt);
    EXPECT_EQ(m.tris.size(), 18706u);
    EXPECT_EQ(m.pbr.size(), 9u);
    for (const glm::vec4& v : m.verts) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    for (const gem::PbrMat& p : m.pbr) EXPECT_GE(std::min({p.albedo_metal.r, p.albedo_metal.g, p.albedo_metal.b}), 0.0f);
    EXPECT_TRUE(std::isfinite(m.bmin.x) && std::isfinite(m.bmax.y));
  }
}

}  // namespace
}  // namespace morvane::avatar
