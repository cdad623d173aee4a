// The prism window's rules without a window: the raster mesh of the solid
// (its counts, and that it is the solid the tracers intersect), the keys,
// orbit and zoom with their limits, the titles of the two modes, the scene
// hash that restarts accumulation, and the raster uniform block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "prism/controls.h"
#include "prism/mesh.h"
#include "prism/renderer.h"
#include "prism/uniforms.h"

namespace morvane::prism {
namespace {

using harness::Plane;
using harness::Scene;
using harness::Shape;

// The tetrahedron as the camera and photon passes intersect it: the face
// opposite each turned corner direction, at radius / sqrt(3).
std::vector<Plane> traced_tetrahedron(const Scene& s) {
  // Takes alternating corners of a cube as directions from the centre and turns them about z by
  // roll. Each face has normal -v at radius/sqrt(3) from the centre, opposite its corner. For
  // example, with the centre at the origin and radius 1, the corner (1,1,1)/sqrt(3) gives normal
  // -(1,1,1)/sqrt(3) and d = 0.577.
  std::vector<Plane> out;
  for (glm::vec3 v : {glm::vec3(1, 1, 1), glm::vec3(1, -1, -1), glm::vec3(-1, 1, -1), glm::vec3(-1, -1, 1)}) {
    v = glm::normalize(v);
    // Rotates in the xy plane by roll only; z is unchanged.
    v = {v.x * std::cos(s.roll) - v.y * std::sin(s.roll), v.x * std::sin(s.roll) + v.y * std::cos(s.roll), v.z};
    out.push_back({-v, s.radius * 0.5773502692f + glm::dot(-v, s.center)});
  }
  return out;
}

std::vector<Plane> traced_planes(const Scene& s) {
  // Shapes other than the tetrahedron use the harness's own plane set.
  return s.shape == Shape::Tetrahedron ? traced_tetrahedron(s) : harness::fan_planes(s);
}

// The value is positive on the side the normal points to, which is outside for these outward
// normals.
float signed_distance(const Plane& p, glm::vec3 x) { return glm::dot(p.n, x) - p.d; }

// Moves the solid off the origin and turns it, so mesh and tracer agreement is tested away from
// the defaults.
Scene moved(Shape shape) {
  Scene s = harness::default_scene();
  s.shape = shape;
  s.center = {1.6f, 0.5f, -0.25f};
  s.roll = 1.0f;
  s.yaw = 0.4f;
  return s;
}

TEST(RasterMesh, ThreeSidedPrismIsThreeQuadsAndTwoTriangleCaps) {
  const Mesh m = build_prism(3, 1.2f, 3.0f, 0.52f);
  // Three sides give 4 vertices per side quad plus 3 for each cap, and 6 indices per quad plus one
  // triangle per cap.
  ASSERT_EQ(m.vertices.size(), 12u + 3u + 3u);
  ASSERT_EQ(m.indices.size(), 18u + 3u + 3u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_NEAR(m.vertices[i].normal.z, 0.0f, 1e-6f) << i;  // the sides are parallel to the axis
    // The side vertices lie at z = ±1.5, half the length argument of 3.0.
    EXPECT_NEAR(std::fabs(m.vertices[i].position.z), 1.5f, 1e-6f) << i;
  }
  // Vertices 12-14 form the +z cap and vertices 15-17 the -z cap.
  for (std::size_t i = 12; i < 18; ++i) EXPECT_EQ(m.vertices[i].normal, glm::vec3(0, 0, i < 15 ? 1.0f : -1.0f)) << i;
  for (uint32_t index : m.indices) EXPECT_LT(index, m.vertices.size());
}

TEST(RasterMesh, CountsFollowTheSidesAndTooFewSidesMakeATriangle) {
  struct Case {
    uint32_t sides;
    std::size_t vertices;
    std::size_t indices;
  };
  // Fewer than three sides are built as three. The counts are 4n + 2n vertices and 6n + 6(n - 2)
  // indices; for example, n = 8 gives 48 vertices and 48 + 36 = 84 indices.
  for (const Case& c : {Case{0, 18, 24}, Case{2, 18, 24}, Case{5, 30, 48}, Case{8, 48, 84}}) {
    const Mesh m = build_prism(c.sides, 1.0f, 2.0f, 0.0f);
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.sides;
    EXPECT_EQ(m.indices.size(), c.indices) << c.sides;
  }
}

TEST(RasterMesh, TetrahedronIsFourFlatOutwardTriangles) {
  Scene s = harness::default_scene();
  s.shape = Shape::Tetrahedron;
  const Mesh m = build(s);
  // Each of the four faces has its own three vertices, so every face carries one flat normal.
  ASSERT_EQ(m.vertices.size(), 12u);
  ASSERT_EQ(m.indices.size(), 12u);
  for (std::size_t f = 0; f < 4; ++f) {
    const Vertex* v = &m.vertices[f * 3];
    const glm::vec3 n = v[0].normal;
    EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);
    // The normal must point away from the centre.
    EXPECT_GT(glm::dot(n, v[0].position - s.center), 0.0f) << "face " << f << " faces inwards";
    // Wound counter-clockwise seen from outside.
    EXPECT_GT(glm::dot(glm::cross(v[1].position - v[0].position, v[2].position - v[0].position), n), 0.0f);
  }
}

// The raster solid is the traced one: every vertex on its surface and
// every traced face reached by a whole face of the mesh.
TEST(RasterMesh, EveryShapeMatchesTheSolidTheTracersIntersect) {
  for (const Scene& s : {harness::default_scene(), moved(Shape::Prism), moved(Shape::Tetrahedron),
                         moved(Shape::Pyramid)}) {
    const std::string name(harness::shape_name(s.shape));
    const std::vector<Plane> planes = traced_planes(s);
    const Mesh m = build(s);
    std::vector<int> touching(planes.size(), 0);
    for (const Vertex& v : m.vertices) {
      // Starts below any real distance so that the first plane sets the maximum. The maximum over
      // all planes is 0 only on the surface: it is positive outside every face and negative
      // strictly inside.
      float outside = -1e30f;
      for (std::size_t i = 0; i < planes.size(); ++i) {
        const float d = signed_distance(planes[i], v.position);
        outside = std::max(outside, d);
        if (std::fabs(d) < 1e-4f) ++touching[i];
      }
      EXPECT_NEAR(outside, 0.0f, 1e-4f) << name << ": a vertex off the traced surface";
    }
    for (std::size_t i = 0; i < planes.size(); ++i)
      EXPECT_GE(touching[i], 3) << name << ": traced face " << i << " has no mesh face on it";
  }
}

TEST(RasterMesh, GeometryKeyFollowsTheSolidOnly) {
  const Scene base = harness::default_scene();
  Scene beam = base;
  beam.beam_radius = 0.6f;
  beam.camera.distance = 3.0f;
  // Beam and camera changes leave the key equal; each of the seven solid changes below must alter
  // it.
  EXPECT_EQ(geometry_key(beam), geometry_key(base));
  for (const std::function<void(Scene&)>& change : std::vector<std::function<void(Scene&)>>{
           [](Scene& s) { s.shape = Shape::Tetrahedron; }, [](Scene& s) { s.sides = 4; },
           [](Scene& s) { s.radius = 1.3f; }, [](Scene& s) { s.length = 2.0f; }, [](Scene& s) { s.roll = 0.1f; },
           [](Scene& s) { s.center.y = 0.2f; }, [](Scene& s) { s.yaw = 0.3f; }}) {
    Scene s = base;
    change(s);
    EXPECT_NE(geometry_key(s), geometry_key(base));
  }
}

// ---------------------------------------------------------------------------

TEST(PrismKeys, EachKeyMovesItsFieldAndSaysWhatChanged) {
  // Each key is pressed once on a fresh BenchState and must move only its field by one step. The
  // brackets change the beam radius by ±0.03, A and D the origin by ±0.15 in y, and W and S the
  // direction by ±0.02 in y. The beam keys return an empty message, and the mode stays Raster.
  const Scene d = harness::default_scene();
  struct Case {
    Key key;
    std::function<bool(const Scene&)> changed;
    std::string said;
  };
  const std::vector<Case> cases = {
      {Key::LeftBracket, [&](const Scene& s) { return std::fabs(s.beam_radius - (d.beam_radius - 0.03f)) < 1e-6f; }, ""},
      {Key::RightBracket, [&](const Scene& s) { return std::fabs(s.beam_radius - (d.beam_radius + 0.03f)) < 1e-6f; }, ""},
      {Key::A, [&](const Scene& s) { return std::fabs(s.beam_origin.y - (d.beam_origin.y + 0.15f)) < 1e-6f; }, ""},
      {Key::D, [&](const Scene& s) { return std::fabs(s.beam_origin.y - (d.beam_origin.y - 0.15f)) < 1e-6f; }, ""},
      {Key::W, [&](const Scene& s) { return std::fabs(s.beam_dir.y - (d.beam_dir.y + 0.02f)) < 1e-6f; }, ""},
      {Key::S, [&](const Scene& s) { return std::fabs(s.beam_dir.y - (d.beam_dir.y - 0.02f)) < 1e-6f; }, ""},
      {Key::G, [](const Scene& s) { return s.glass.name == "N-BK7" && s.glass.b.x == 1.0396122f; }, "glass -> N-BK7"},
      {Key::T, [](const Scene& s) { return s.shape == Shape::Tetrahedron; }, "shape -> Tetrahedron"},
  };
  for (const Case& c : cases) {
    BenchState state;
    EXPECT_EQ(press(state, c.key), c.said);
    EXPECT_TRUE(c.changed(state.scene)) << static_cast<int>(c.key);
    EXPECT_EQ(state.mode, Mode::Raster);
  }
}

TEST(PrismKeys, GlassAndShapeToggleBackAndResetRestoresTheDefault) {
  BenchState state;
  // G alternates between N-BK7 and N-SF11, and any other glass becomes N-BK7. T alternates between
  // Prism and Tetrahedron, and a pyramid becomes a tetrahedron.
  EXPECT_EQ(press(state, Key::G), "glass -> N-BK7");
  EXPECT_EQ(press(state, Key::G), "glass -> N-SF11");
  EXPECT_EQ(state.scene.glass.b, harness::default_scene().glass.b);
  state.scene.glass = *harness::glass("stage");
  EXPECT_EQ(press(state, Key::G), "glass -> N-BK7");  // anything but N-BK7 becomes N-BK7
  EXPECT_EQ(press(state, Key::T), "shape -> Tetrahedron");
  EXPECT_EQ(press(state, Key::T), "shape -> Prism");
  state.scene.shape = Shape::Pyramid;
  EXPECT_EQ(press(state, Key::T), "shape -> Tetrahedron");

  for (Key k : {Key::RightBracket, Key::A, Key::W, Key::G}) press(state, k);
  zoom(state.scene.camera, 3.0);
  state.mode = Mode::Spectral;
  // R restores every hashed scene field, including the glass, but keeps the mode.
  EXPECT_EQ(press(state, Key::R), "");
  EXPECT_EQ(scene_hash(state.scene), scene_hash(harness::default_scene()));
  EXPECT_EQ(state.scene.glass.name, "N-SF11");
  EXPECT_EQ(state.mode, Mode::Spectral);  // the mode is the window's, not the scene's
}

TEST(PrismKeys, BeamRadiusStaysAtLeastOneStep) {
  BenchState state;
  state.scene.beam_radius = 0.05f;
  // 0.05 - 0.03 = 0.02 would fall below one step, so the radius is clamped to 0.03, and a second
  // press leaves it there.
  press(state, Key::LeftBracket);
  EXPECT_FLOAT_EQ(state.scene.beam_radius, 0.03f);
  press(state, Key::LeftBracket);
  EXPECT_FLOAT_EQ(state.scene.beam_radius, 0.03f);
}

TEST(PrismKeys, OnlyTheWindowsKeysAreRecognised) {
  EXPECT_EQ(key_from_glfw(91), Key::LeftBracket);
  EXPECT_EQ(key_from_glfw(93), Key::RightBracket);
  EXPECT_EQ(key_from_glfw(258), Key::Tab);
  EXPECT_EQ(key_from_glfw(84), Key::T);
  // Codes not listed above, including negative ones, map to no key.
  for (int other : {0, 32, 66, 256, 257, 340, -1}) EXPECT_FALSE(key_from_glfw(other).has_value()) << other;
}

TEST(PrismModes, TabTwiceRestoresTheTitleFromEitherStart) {
  for (Mode start : {Mode::Raster, Mode::Spectral}) {
    BenchState state;
    state.mode = start;
    const std::string before(mode_title(state.mode));
    // Tab returns "mode -> " followed by the name of the new mode, and a second press restores the
    // first title.
    const std::string said = press(state, Key::Tab);
    EXPECT_NE(mode_title(state.mode), before);
    EXPECT_EQ(said, "mode -> " + std::string(mode_name(state.mode)));
    press(state, Key::Tab);
    EXPECT_EQ(mode_title(state.mode), before);
  }
  EXPECT_EQ(mode_title(Mode::Spectral), "spectral (path traced)");
  EXPECT_EQ(mode_title(Mode::Raster), "raster (fast)");
}

TEST(PrismModes, OnlyExactlySpectralStartsTracing) {
  EXPECT_EQ(start_mode(std::string("spectral")), Mode::Spectral);
  // Only the exact lower-case string without spaces starts in Spectral; an unset, empty,
  // differently cased, padded or other value gives Raster.
  for (const std::optional<std::string>& v :
       {std::optional<std::string>{}, std::optional<std::string>("Spectral"), std::optional<std::string>("spectral "),
        std::optional<std::string>(""), std::optional<std::string>("raster")})
    EXPECT_EQ(start_mode(v), Mode::Raster) << v.value_or("(unset)");
}

TEST(PrismCamera, ZoomKeepsTheDistanceWithinTwoAndForty) {
  struct Case {
    float from;
    double lines;
    float to;
  };
  // The cases fit distance * (1 - 0.1 * lines), clamped to [2, 40]. For example, 9.5 lines gives
  // 14 * 0.05 = 0.7, which is raised to 2, and -1 line from 39 gives 42.9, which is lowered to 40.
  // NaN and infinity leave the distance as it was.
  for (const Case& c : {Case{14, 1, 12.6f}, Case{14, -1, 15.4f}, Case{14, 0.02 * 50, 12.6f}, Case{14, 100, 2},
                        Case{14, 9.5, 2}, Case{14, -100, 40}, Case{39, -1, 40}, Case{2, 1, 2}, Case{14, NAN, 14},
                        Case{14, INFINITY, 14}}) {
    harness::CameraParams cam;
    cam.distance = c.from;
    zoom(cam, c.lines);
    EXPECT_NEAR(cam.distance, c.to, 1e-4f) << c.from << " by " << c.lines;
  }
}

TEST(PrismCamera, OrbitTurnsYawFreelyAndKeepsPitchWithinLimits) {
  harness::CameraParams cam;
  // 100 units of x add 0.5 to yaw, and 40 units of y take 0.2 from pitch, so both move 0.005
  // radians per unit. Pitch is clamped to ±1.4.
  orbit(cam, 100, 0);
  EXPECT_NEAR(cam.yaw, 1.571f + 0.5f, 1e-5f);
  orbit(cam, 0, 40);
  EXPECT_NEAR(cam.pitch, 0.18f - 0.2f, 1e-5f);
  orbit(cam, 0, -10000);
  EXPECT_FLOAT_EQ(cam.pitch, 1.4f);
  orbit(cam, 0, 10000);
  EXPECT_FLOAT_EQ(cam.pitch, -1.4f);
  const harness::CameraParams before = cam;
  // A call with any non-finite delta changes neither angle. The second call keeps yaw even though
  // its own x delta is finite.
  orbit(cam, NAN, 1);
  orbit(cam, 1, -INFINITY);
  EXPECT_EQ(cam.yaw, before.yaw);
  EXPECT_EQ(cam.pitch, before.pitch);
}

// ---------------------------------------------------------------------------

TEST(PrismSceneHash, EveryFieldThatAltersTheImageChangesIt) {
  const Scene base = harness::default_scene();
  const uint64_t h = scene_hash(base);
  // The hash depends only on the scene's values, so two default scenes agree.
  EXPECT_EQ(scene_hash(harness::default_scene()), h);
  const std::vector<std::pair<std::string, std::function<void(Scene&)>>> changes = {
      {"camera target", [](Scene& s) { s.camera.target.z = 0.1f; }},
      {"camera distance", [](Scene& s) { s.camera.distance = 13.0f; }},
      {"camera yaw", [](Scene& s) { s.camera.yaw = 1.6f; }},
      {"camera pitch", [](Scene& s) { s.camera.pitch = 0.2f; }},
      {"camera fov", [](Scene& s) { s.camera.fov = 0.7f; }},
      {"glass", [](Scene& s) { s.glass = *harness::glass("N-BK7"); }},
      {"glass C only", [](Scene& s) { s.glass.c.z = 100.0f; }},
      {"sides", [](Scene& s) { s.sides = 4; }},
      {"radius", [](Scene& s) { s.radius = 1.1f; }},
      {"length", [](Scene& s) { s.length = 2.5f; }},
      {"roll", [](Scene& s) { s.roll = 0.5f; }},
      {"center", [](Scene& s) { s.center.x = 0.1f; }},
      {"bevel", [](Scene& s) { s.bevel = 0.01f; }},
      {"yaw", [](Scene& s) { s.yaw = 0.2f; }},
      {"shape", [](Scene& s) { s.shape = Shape::Tetrahedron; }},
      {"band low", [](Scene& s) { s.beam_lo_nm = 420.0f; }},
      {"band high", [](Scene& s) { s.beam_hi_nm = 670.0f; }},
      {"beam origin", [](Scene& s) { s.beam_origin.y = 0.15f; }},
      {"beam direction", [](Scene& s) { s.beam_dir.y = 0.07f; }},
      {"beam radius", [](Scene& s) { s.beam_radius = 0.33f; }},
      {"divergence", [](Scene& s) { s.divergence = 0.05f; }},
      {"wall point", [](Scene& s) { s.wall_point.z = 1.0f; }},
      {"wall normal", [](Scene& s) { s.wall_normal = {-1.0f, 0.1f, 0.0f}; }},
      {"wall half u", [](Scene& s) { s.wall_half_u = 6.0f; }},
      {"wall half v", [](Scene& s) { s.wall_half_v = 4.0f; }},
      {"caustic scale", [](Scene& s) { s.caustic_scale = 0.03f; }},
      {"light position", [](Scene& s) { s.light_pos.x = -2.0f; }},
      {"light target", [](Scene& s) { s.light_target.y = 1.0f; }},
      {"light half u", [](Scene& s) { s.light_half_u = 2.0f; }},
      {"light half v", [](Scene& s) { s.light_half_v = 1.0f; }},
      {"light emission", [](Scene& s) { s.light_emit = 1.0f; }},
  };
  for (const auto& [name, change] : changes) {
    Scene s = base;
    change(s);
    EXPECT_NE(scene_hash(s), h) << name;
  }
  // Two changes that cancel in a sum must not cancel in the hash.
  Scene swapped = base;
  // Swapping two fields keeps their sum the same, so a hash that only added fields together would
  // not change.
  std::swap(swapped.wall_half_u, swapped.wall_half_v);
  EXPECT_NE(scene_hash(swapped), h);
}

TEST(PrismPhotons, TheWindowStopsAtTheStillsBudget) {
  struct Case {
    uint64_t fired;
    uint64_t budget;
    uint32_t fires;
  };
  // The cases fit min(per-frame cap, budget - fired), with 0 once fired reaches or passes the
  // budget. For example, 59000001 of 60000000 leaves 999999, and 61000000 gives 0 rather than
  // wrapping round.
  for (const Case& c : {Case{0, 60000000, 2000000}, Case{58000000, 60000000, 2000000},
                        Case{59000001, 60000000, 999999}, Case{60000000, 60000000, 0}, Case{61000000, 60000000, 0},
                        Case{0, 0, 0}, Case{0, 5, 5}, Case{UINT64_MAX - 1, UINT64_MAX, 1}})
    EXPECT_EQ(photons_this_frame(c.fired, c.budget, 2000000), c.fires) << c.fired << " of " << c.budget;
}

// ---------------------------------------------------------------------------

float f32_at(const RasterUniformBytes& b, std::size_t at) {
  float v = 0;
  // memcpy reads the float without needing the byte offset to be aligned for a float.
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(RasterUniforms, CameraIndicesAndBeamLandAtTheirOffsets) {
  const Scene s = harness::default_scene();
  const RasterUniformBytes b = pack_raster_uniforms(s, 1.6f);
  const glm::mat4 vp = s.camera.view_proj(1.6f);
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(f32_at(b, static_cast<std::size_t>(col * 16 + row * 4)), vp[col][row]) << col << "," << row;
  const glm::vec3 eye = s.camera.eye();
  // The eye position starts at byte 64, with x at 64 and z at 72; byte 76 is padding.
  EXPECT_EQ(f32_at(b, 64), eye.x);
  EXPECT_EQ(f32_at(b, 72), eye.z);
  // N-SF11: about 1.77 in the red, 1.79 in the green, 1.82 in the blue.
  EXPECT_NEAR(f32_at(b, 80), 1.7700f, 0.005f);
  EXPECT_NEAR(f32_at(b, 84), 1.7900f, 0.005f);
  EXPECT_NEAR(f32_at(b, 88), 1.8200f, 0.01f);
  EXPECT_LT(f32_at(b, 80), f32_at(b, 84));
  EXPECT_LT(f32_at(b, 84), f32_at(b, 88));
  // The three floats from byte 96 form a unit direction with y/x = 0.05. Bytes 76, 92 and 108 pad
  // each vec3 to 16 bytes and must stay zero.
  const glm::vec3 light(f32_at(b, 96), f32_at(b, 100), f32_at(b, 104));
  EXPECT_NEAR(glm::length(light), 1.0f, 1e-6f);
  EXPECT_NEAR(light.y / light.x, 0.05f, 1e-6f);
  for (std::size_t pad : {76u, 92u, 108u}) EXPECT_EQ(f32_at(b, pad), 0.0f) << pad;
}

TEST(RasterUniforms, ABeamWithNoDirectionGivesNoGlint) {
  Scene s = harness::default_scene();
  s.beam_dir = {0.0f, 0.0f, 0.0f};
  const RasterUniformBytes zero = pack_raster_uniforms(s, 1.0f);
  s.beam_dir = {NAN, 1.0f, 0.0f};
  const RasterUniformBytes nan = pack_raster_uniforms(s, 1.0f);
  // A zero-length or NaN beam direction must write zeros into the light slot rather than NaN.
  for (std::size_t at : {96u, 100u, 104u}) {
    EXPECT_EQ(f32_at(zero, at), 0.0f);
    EXPECT_EQ(f32_at(nan, at), 0.0f);
  }
}

TEST(RasterTargets, SizesBeyondTheDevicesTexturesAreRefused) {
  gpu::wgpu::WGPULimits limits{};
  limits.maxTextureDimension2D = 8192;
  // 8192 is accepted as exactly the limit, while 8193 and a zero side are refused. The refusal
  // message must name the size as "W x H".
  EXPECT_FALSE(check_target_size(limits, 1280, 800));
  EXPECT_FALSE(check_target_size(limits, 8192, 1));
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{8193, 800}, {1280, 9000}, {0, 800}, {1280, 0}}) {
    const auto refused = check_target_size(limits, w, h);
    ASSERT_TRUE(refused.has_value()) << w << " x " << h;
    EXPECT_NE(refused->find(std::to_string(w) + " x " + std::to_string(h)), std::string::npos) << *refused;
  }
}

}  // namespace
}  // namespace morvane::prism
