/*
 * Builds the tyre's op list from a mirrored lathe profile and a tread, evaluates op lists into
 * meshes, and hands them to the tracer in the studio pose with crease-aware normals. build_rotated
 * is the shared path: spin about the op axis, pose, auto_smooth, then to_gem. Construction frames
 * pair stage_ops with stage_scene, both driven by the same stage number and eased t. Errors from
 * ops::eval or auto_smooth are passed back unchanged as the string alternative.
 */
#include "tire/tire.h"

#include <array>
#include <cmath>
#include <numbers>
#include <limits>

#include "ops/eval.h"
#include "scene/studios.h"
#include "tire/smooth.h"
#include "util/log.h"
#include "util/num.h"

namespace morvane::tire {
namespace {

// The carcass, bead and hub from the tread shoulder at z = +0.66 inwards
// and down to the hub's mid-plane; material of the segment starting here.
constexpr std::array<ops::ProfPt, 22> kHalfProfile{{
    {1.15f, 0.66f, 21},   {1.09f, 0.69f, 21},   {1.01f, 0.702f, 21},  {0.94f, 0.688f, 21},
    {0.885f, 0.664f, 21}, {0.872f, 0.678f, 21}, {0.858f, 0.655f, 21}, {0.78f, 0.616f, 21},
    {0.7f, 0.585f, 21},   {0.645f, 0.552f, 21}, {0.6f, 0.4536f, 21},  {0.582f, 0.3696f, 22},
    {0.52f, 0.3136f, 22}, {0.52f, 0.2464f, 4},  {0.47f, 0.2072f, 4},  {0.492f, 0.1708f, 4},
    {0.448f, 0.1372f, 4}, {0.468f, 0.1036f, 4}, {0.424f, 0.0728f, 4}, {0.442f, 0.0448f, 4},
    {0.4f, 0.0196f, 4},   {0.408f, 0.0f, 4},
}};

// The tread crown, closing the loop back to the first point.
constexpr std::array<ops::ProfPt, 5> kCrown{{
    {1.17f, -0.66f, 21}, {1.2075f, -0.33f, 21}, {1.22f, 0.0f, 21}, {1.2075f, 0.33f, 21}, {1.17f, 0.66f, 21},
}};

// Assembles 22 + 21 + 5 = 48 points: the half profile, its mirror back up to z = -0.66, then the
// crown. The mirror starts at k = 20 because point 21 lies on z = 0 and would otherwise appear
// twice.
std::vector<ops::ProfPt> profile() {
  std::vector<ops::ProfPt> p(kHalfProfile.begin(), kHalfProfile.end());
  // The mirror half: each mirrored segment carries the material of the
  // segment it mirrors, which starts at the point before.
  for (int k = 20; k >= 0; --k) {
    const ops::ProfPt& q = kHalfProfile[static_cast<std::size_t>(k)];
    // In reverse order, the segment from mirror(k) to mirror(k - 1) mirrors segment k - 1 to k, so
    // it takes point k - 1's material. For example, mirrored point 13 gets 22 from point 12, not
    // its own 4.
    const uint32_t mat = k == 0 ? q.mat : kHalfProfile[static_cast<std::size_t>(k - 1)].mat;
    p.push_back({q.s, -q.z, mat});
  }
  // The crown runs from z = -0.66, next to the mirror of point 0 (1.15, -0.66), to (1.17, 0.66),
  // beside the first point.
  p.insert(p.end(), kCrown.begin(), kCrown.end());
  return p;
}

// Tilt about X by 0.42 rad, then yaw about Y by 0.56 rad.
constexpr float kTiltCos = 0.9130889f, kTiltSin = 0.40776044f;
constexpr float kYawCos = 0.8472551f, kYawSin = 0.5311862f;

// The tilt comes before the yaw, and swapping them gives a different pose. For example, the op
// axis (0, 0, 1) tilts to y2 = 0.408, z2 = 0.913, then yaws to about (-0.485, 0.408, 0.774).
glm::vec3 pose(glm::vec3 p) {
  const float y2 = p.y * kTiltCos + p.z * kTiltSin;
  const float z2 = p.z * kTiltCos - p.y * kTiltSin;
  return {p.x * kYawCos - z2 * kYawSin, y2, p.x * kYawSin + z2 * kYawCos};
}

// Takes the cosine and sine ready-made so a whole mesh's spin evaluates the trig only once.
glm::vec3 spin_about_z(glm::vec3 p, float c, float s) { return {p.x * c - p.y * s, p.y * c + p.x * s, p.z}; }

// The smoothed mesh as the tracer holds it; bounds stay inverted for a mesh
// without vertices.
std::variant<gem::GemMesh, std::string> to_gem(Smoothed s) {
  std::vector<glm::vec4> verts, norms;
  verts.reserve(s.positions.size());
  norms.reserve(s.positions.size());
  glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
  for (std::size_t k = 0; k < s.positions.size(); ++k) {
    const glm::vec3 p = s.positions[k];
    verts.emplace_back(p, 0.0f);
    norms.emplace_back(s.normals[k], 0.0f);
    lo = {num::min(lo.x, p.x), num::min(lo.y, p.y), num::min(lo.z, p.z)};
    hi = {num::max(hi.x, p.x), num::max(hi.y, p.y), num::max(hi.z, p.z)};
  }
  return gem::assemble(std::move(verts), std::move(norms), std::move(s.tris), {}, lo, hi);
}

// Uses auto_smooth's default budget, so an over-budget vertex comes back as its error string. The
// counts are logged under `what` only when the tracer mesh was built.
std::variant<gem::GemMesh, std::string> smooth_to_gem(std::span<const glm::vec3> positions,
                                                     std::span<const ops::Tri> tris, const char* what) {
  auto smoothed = auto_smooth(positions, tris);
  if (auto* err = std::get_if<std::string>(&smoothed)) return std::move(*err);
  auto mesh = to_gem(std::move(std::get<Smoothed>(smoothed)));
  if (auto* m = std::get_if<gem::GemMesh>(&mesh))
    log::get("morvane::tire")->info("{}: {} verts, {} tris", what, m->verts.size(), m->tris.size());
  return mesh;
}

// Computes 6c^5 - 15c^4 + 10c^3 on x clamped to [0, 1]. For example, 0.5 gives 0.125 * (0.5 * -12
// + 10) = 0.5, and any x below 0 gives 0, so shifting x delays an ease.
float smootherstep(float x) {
  const float c = num::clamp(x, 0.0f, 1.0f);
  return c * c * c * (c * (6.0f * c - 15.0f) + 10.0f);
}

scene::GemScene film_grade(scene::GemScene s) {
  s.render.width = 1080;
  s.render.height = 1920;
  s.grade_grain = 6.0f;
  s.grade_warm = 0.25f;
  s.grade_ca = 1.2f;
  s.grade_glow = 0.045f;
  return s;
}

// The op list of a stage at t (the knobs stage moves the geometry knobs).
ops::OpList stage_ops(uint32_t stage, float t) {
  // The knobs come from a default GemScene, never from a caller's record.
  const float e = smootherstep(t);
  scene::GemScene knobs;
  switch (stage) {
    case 1:
      // Stage 1 only revolves, with reveal 0. The arc grows from t = 0.16 to a full turn at t =
      // 0.88; t = 0.52 gives 0.36 / 0.72 = 0.5, which is half a turn. The floor keeps the arc
      // above zero.
      return tire_ops_anim(knobs, num::max(smootherstep((t - 0.16f) / 0.72f), 0.0001f), 0.0f, 0.3f);
    case 3:
      // Lugs go from 8 at e = 0 to 15 at e = 1; e = 0.3 rounds 2.1 to 2, giving 10.
      knobs.params.tire_lugs = static_cast<uint32_t>(num::round_cast<int64_t>(7.0f * e) + 8);
      knobs.params.tire_block_w = 0.6f + 0.14f * e;
      knobs.params.tire_chamfer = 0.46f - 0.22f * e;
      return tire_ops_anim(knobs, 1.0f, 1.0f, 0.3f * e);
    case 4:
    case 5:
      return tire_ops_anim(knobs, 1.0f, 1.0f, 0.3f);
    default:
      // Stage 2 and any unknown stage get the full lathe, with the tread revealed up to 0.58 by t
      // = 0.96.
      return tire_ops_anim(knobs, 1.0f, 0.58f * smootherstep((t - 0.02f) / 0.94f), 0.3f);
  }
}

}  // namespace

ops::OpList tire_ops_anim(const scene::GemScene& knobs, float arc, float reveal, float taper) {
  ops::Revolve lathe{profile(), 360, arc};
  ops::Tread tread;
  tread.lugs = knobs.params.tire_lugs < 4 ? 3 : knobs.params.tire_lugs;
  tread.vcs = {0.245f, 0.755f};
  tread.block_w = knobs.params.tire_block_w;
  tread.block_h = knobs.params.tire_block_h;
  tread.chamfer = knobs.params.tire_chamfer;
  tread.taper = taper;
  tread.reveal = reveal;
  // r_floor and hw match the crown's shoulder point (1.17, ±0.66), and r_floor + crown_f = 1.22 is
  // the crown's radius at z = 0.
  tread.r_floor = 1.17f;
  tread.crown_f = 0.05f;
  tread.r_top = 1.36f;
  tread.crown_t = 0.04f;
  tread.hw = 0.66f;
  tread.mat = 21;
  return {ops::Op{std::move(lathe)}, ops::Op{std::move(tread)}};
}

// The spin about op Z comes before pose, so the turn is about the tyre's own axis; done
// afterwards, it would turn about the studio's Z.
std::variant<gem::GemMesh, std::string> build_rotated(const ops::Mesh& mesh, float spin) {
  const float c = std::cos(spin);
  const float s = std::sin(spin);
  std::vector<glm::vec3> turned;
  turned.reserve(mesh.positions.size());
  for (const glm::vec3& p : mesh.positions) turned.push_back(pose(spin_about_z(p, c, s)));
  // Both turns are rotations, so the triangles are reused as they are and their winding keeps its
  // orientation.
  return smooth_to_gem(turned, mesh.tris, "tire");
}

std::variant<gem::GemMesh, std::string> mesh_from_ops(std::span<const ops::Op> ops) {
  auto evaluated = ops::eval(ops);
  if (auto* err = std::get_if<std::string>(&evaluated)) return std::move(*err);
  return build_rotated(std::get<ops::Mesh>(evaluated), 0.0f);
}

std::variant<gem::GemMesh, std::string> mesh_from_ops_plain(std::span<const ops::Op> ops) {
  auto evaluated = ops::eval(ops);
  if (auto* err = std::get_if<std::string>(&evaluated)) return std::move(*err);
  const ops::Mesh& mesh = std::get<ops::Mesh>(evaluated);
  return smooth_to_gem(mesh.positions, mesh.tris, "inline ops");
}

std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& s) { return generate_spun(s, 0.0f); }

std::variant<gem::GemMesh, std::string> generate_spun(const scene::GemScene& s, float spin) {
  auto evaluated = ops::eval(tire_ops_anim(s, 1.0f, 1.0f, 0.3f));
  if (auto* err = std::get_if<std::string>(&evaluated)) return std::move(*err);
  return build_rotated(std::get<ops::Mesh>(evaluated), spin);
}

scene::GemScene scene() { return scene::tire_scene(); }

// card_u and card_v are pose((cos theta, sin theta, 0)) and pose((-sin theta, cos theta, 0)) with
// the pose constants written out, the same frame stage 5 builds from hero_spin.
scene::GemScene loop_scene(float theta) {
  scene::GemScene s = scene();
  const float sn = std::sin(theta), c = std::cos(theta);
  s.card_u[0] = {0.8472551f * c + 0.5311862f * 0.40776044f * sn, 0.9130889f * sn,
                 0.5311862f * c - 0.8472551f * 0.40776044f * sn, 0.0f};
  s.card_v[0] = {-0.8472551f * sn + 0.5311862f * 0.40776044f * c, 0.9130889f * c,
                 -0.8472551f * 0.40776044f * c - 0.5311862f * sn, 0.0f};
  return s;
}

// Eases out cubically to 0.3 of a turn (0.6 pi rad) and comes to rest at t = 1. For example, t =
// 0.5 gives 1 - 0.5^3 = 0.875 of it, about 1.65 rad.
float hero_spin(float t) {
  const float c = num::clamp(t, 0.0f, 1.0f);
  const float rest = 1.0f - c;
  return 0.3f * 2.0f * std::numbers::pi_v<float> * (1.0f - rest * rest * rest);
}

scene::GemScene stage_scene(uint32_t stage, float t) {
  const float e = smootherstep(t);
  if (stage == 5) {
    scene::GemScene s = scene();
    const float phi = hero_spin(t);
    // The lettering frame turns with the tyre: the pose of the spun op axes.
    const glm::vec3 u = pose({std::cos(phi), std::sin(phi), 0.0f});
    const glm::vec3 v = pose({-std::sin(phi), std::cos(phi), 0.0f});
    s.card_u[0] = {u.x, u.y, u.z, 0.0f};
    s.card_v[0] = {v.x, v.y, v.z, 0.0f};
    s.render.width = 1080;
    s.render.height = 1920;
    s.camera.distance = 7.0f - 0.65f * e;
    s.camera.target = {0.0f, 0.12f, 0.0f};
    s.focus = s.camera.distance;
    // The key light turns about the vertical from -0.55 rad at e = 0 to 0.25 rad at e = 1, keeping
    // its height.
    const float beta = 0.8f * e - 0.55f;
    const scene::Vec3 p = s.lights[0].pos;
    s.lights[0].pos = {p.x * std::cos(beta) + p.z * std::sin(beta), p.y, p.z * std::cos(beta) - p.x * std::sin(beta)};
    return s;
  }
  scene::GemScene s = film_grade(scene());
  scene::Camera& cam = s.camera;
  switch (stage) {
    case 1:
      s.decal_ink = 0.0f;
      cam.distance = 7.6f - 1.1f * e;
      cam.pitch = 0.1f;
      cam.target = {0.25f, 0.55f, 0.0f};
      s.aperture = 0.06f;
      s.focus = cam.distance;
      break;
    case 3:
      s.decal_ink = 0.0f;
      cam.distance = 4.9f + 1.7f * e;
      cam.yaw = 1.34f + 0.2308f * e;
      cam.pitch = 0.42f - 0.36f * e;
      cam.fov_y = 0.5235988f;
      cam.target = {0.55f * (1.0f - e), 0.75f * (1.0f - e), 0.0f};
      s.aperture = 0.1f - 0.05f * e;
      s.focus = cam.distance;
      break;
    case 4:
      // The ink is 0 until t = 0.25 and full from t = 0.75.
      s.decal_ink = smootherstep(2.0f * (t - 0.25f));
      cam.distance = 3.15f - 0.2f * e;
      cam.yaw = 1.62f;
      cam.pitch = 0.2f;
      cam.fov_y = 0.41887903f;
      cam.target = {-0.28f, 0.98f, 0.35f};
      s.aperture = 0.16f;
      // Focus is 0.55 short of the camera at e = 0 (2.6 against 3.15) and 0.15 beyond it at e = 1
      // (3.1 against 2.95).
      s.focus = cam.distance + 0.7f * e - 0.55f;
      break;
    default:
      s.decal_ink = 0.0f;
      cam.distance = 5.4f - 0.5f * e;
      cam.yaw = 1.1f + 0.24f * t;  // unclamped and uneased on purpose
      cam.pitch = 0.42f;
      cam.fov_y = 0.5235988f;
      cam.target = {0.55f, 0.75f, 0.0f};
      s.aperture = 0.1f;
      s.focus = cam.distance - 0.6f;
      break;
  }
  return s;
}

std::variant<Frame, std::string> build_frame(uint32_t stage, float t) {
  auto evaluated = ops::eval(stage_ops(stage, t));
  if (auto* err = std::get_if<std::string>(&evaluated)) return std::move(*err);
  ops::Mesh& mesh = std::get<ops::Mesh>(evaluated);
  if (stage == 5) {
    const float phi = hero_spin(t);
    const float c = std::cos(phi), s = std::sin(phi);
    // Spinning here and building with spin 0 matches build_rotated(mesh, phi), and stage_scene
    // turns the lettering frame by the same phi.
    for (glm::vec3& p : mesh.positions) p = spin_about_z(p, c, s);
  }
  auto built = build_rotated(mesh, 0.0f);
  if (auto* err = std::get_if<std::string>(&built)) return std::move(*err);
  // The scene record is built only after the mesh has succeeded.
  return Frame{stage_scene(stage, t), std::move(std::get<gem::GemMesh>(built))};
}

}  // namespace morvane::tire
