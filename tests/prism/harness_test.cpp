// The bench's record on the CPU: the fan pair of the presets, the solid's
// planes, the camera matrix, the softbox frame, the darkside variants and
// the uniform blocks the shaders read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cli/jobs.h"
#include "prism/harness.h"
#include "prism/uniforms.h"
#include "support/scoped_env.h"

namespace morvane::harness {
namespace {

// Clamping the dot product keeps acos from returning NaN when rounding pushes the dot of two unit
// vectors just past ±1; the result is an angle only if both inputs are unit length.
float angle_between(glm::vec3 a, glm::vec3 b) { return std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f)); }

// Where a ray from `origin` along `dir` meets the wall, in half sizes.
glm::vec2 on_wall(const Scene& s, glm::vec3 origin, glm::vec3 dir) {
  const glm::vec3 n = glm::normalize(s.wall_normal);
  // Ray–plane distance along dir: the offset to the wall point projected on the normal, divided by
  // dir's component along it; dir must not lie parallel to the wall.
  const float t = glm::dot(s.wall_point - origin, n) / glm::dot(dir, n);
  const glm::vec3 rel = origin + dir * t - s.wall_point;
  // The default wall faces -x: its extents are along y and z.
  return {rel.y / s.wall_half_v, rel.z / s.wall_half_u};
}

// With the default glass the fan passes every wavelength of the beam, so lam_lo stays at the
// beam's lower bound, and a single fan gets all the weight.
TEST(FanPair, DefaultPrismMakesOneFanWithRedLeastDeviated) {
  const Scene s = default_scene();
  const FanPair p = fan_pair(s);
  ASSERT_TRUE(p.fan1.has_value());
  EXPECT_FALSE(p.fan2.has_value());
  EXPECT_EQ(p.blend, 1.0f);
  const glm::vec3 beam = glm::normalize(s.beam_dir);
  EXPECT_LT(angle_between(beam, p.fan1->dir_red), angle_between(beam, p.fan1->dir_violet));
  EXPECT_EQ(p.fan1->lam_lo, s.beam_lo_nm);  // every wavelength leaves
  EXPECT_NEAR(glm::length(p.fan1->dir_red), 1.0f, 1e-5f);
}

TEST(FanPair, DefaultWallCatchesTheWholeSpectrum) {
  // The prism deviates the beam some 65 degrees downwards; the wall must
  // be where the red and the violet edges arrive.
  const Scene s = default_scene();
  // Both spectrum edges must land within 95 % of the wall's half sizes, so the whole fan stays on
  // the wall with a margin.
  const FanInfo fan = *fan_pair(s).fan1;
  for (glm::vec3 dir : {fan.dir_red, fan.dir_violet}) {
    const glm::vec2 at = on_wall(s, fan.origin, dir);
    EXPECT_LT(std::fabs(at.x), 0.95f) << "v " << at.x;
    EXPECT_LT(std::fabs(at.y), 0.95f) << "u " << at.y;
  }
}

// When total reflection keeps the line inside, the fan collapses: both edge directions equal the
// undeviated beam, it starts at the entry point, and lam_lo rises to beam_hi_nm so no wavelength
// range is left.
TEST(FanPair, ALineThatCannotLeaveGivesADegenerateFan) {
  Scene s = default_scene();
  s.glass = {"dense", {8.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};  // index 3: totally reflected at the exit
  const FanPair p = fan_pair(s);
  ASSERT_TRUE(p.fan1.has_value());
  const glm::vec3 beam = glm::normalize(s.beam_dir);
  EXPECT_LT(glm::distance(p.fan1->dir_red, beam), 1e-6f);
  EXPECT_EQ(p.fan1->dir_violet, p.fan1->dir_red);
  EXPECT_EQ(p.fan1->origin, p.fan1->entry);
  EXPECT_EQ(p.fan1->lam_lo, s.beam_hi_nm);
}

TEST(FanPair, ABeamThatMissesTheSolidMakesNoFan) {
  Scene s = default_scene();
  // Lifting the origin far above the solid makes the beam miss it: neither fan exists, yet blend
  // keeps its value of 1.
  s.beam_origin = {-5.0f, 20.0f, 0.0f};
  const FanPair p = fan_pair(s);
  EXPECT_FALSE(p.fan1.has_value());
  EXPECT_FALSE(p.fan2.has_value());
  EXPECT_EQ(p.blend, 1.0f);
}

TEST(FanPair, DarksideFansFromEveryShape) {
  const std::string pyr = "pyramid", angle = "30";
  // Null text pointers give the darkside prism; the pyramid rotated by 30 must also split red from
  // violet in the same order.
  for (const Scene& s : {darkside_scene(nullptr, nullptr), darkside_scene(&pyr, &angle)}) {
    const FanPair p = fan_pair(s);
    ASSERT_TRUE(p.fan1.has_value()) << shape_name(s.shape);
    const glm::vec3 beam = glm::normalize(s.beam_dir);
    EXPECT_LT(angle_between(beam, p.fan1->dir_red), angle_between(beam, p.fan1->dir_violet)) << shape_name(s.shape);
  }
}

TEST(Planes, CountsFollowShapeSidesAndBevel) {
  struct Case {
    Shape shape;
    uint32_t sides;
    float bevel;
    std::size_t planes;
  };
  // Worked counts: a 3-sided prism has 3 sides plus 2 caps = 5, and 8 with a bevel; 0 or 2 sides
  // give the same counts as 3, and 6 sides give 6 + 2 = 8, so side counts below 3 are raised.
  const Case cases[] = {
      {Shape::Prism, 3, 0.0f, 5},   {Shape::Prism, 3, 0.1f, 8},  {Shape::Prism, 0, 0.0f, 5},
      {Shape::Prism, 2, 0.1f, 8},   {Shape::Prism, 6, 0.0f, 8},  {Shape::Pyramid, 3, 0.0f, 5},
      {Shape::Pyramid, 3, 0.1f, 9}, {Shape::Tetrahedron, 3, 0.0f, 5},  // the fan trace uses the prism's planes
  };
  for (const Case& c : cases) {
    Scene s = default_scene();
    s.shape = c.shape;
    s.sides = c.sides;
    s.bevel = c.bevel;
    EXPECT_EQ(fan_planes(s).size(), c.planes) << shape_name(c.shape) << " " << c.sides << " " << c.bevel;
  }
}

TEST(Planes, MoveWithTheSolidsCentre) {
  Scene s = default_scene();
  s.center = {1.0f, 2.0f, 3.0f};
  // Each plane is n·p <= d for points inside, so a solid moved to (1, 2, 3) must still hold its
  // own centre.
  for (const Plane& p : fan_planes(s)) EXPECT_LE(glm::dot(p.n, s.center), p.d);  // the centre is inside
  s.center = {0.0f, 0.0f, 0.0f};
  const auto planes = fan_planes(s);
  EXPECT_NEAR(planes[0].d, 1.2f * 0.5f, 1e-6f);  // the apothem of a triangle
}

TEST(Camera, ViewProjectionMapsTargetToCentreAndDepthToZeroOne) {
  const CameraParams cam = default_scene().camera;
  // 1.6 is the aspect ratio handed to the projection.
  const glm::mat4 m = cam.view_proj(1.6f);
  const glm::vec4 c = m * glm::vec4(cam.target, 1.0f);
  EXPECT_NEAR(c.x / c.w, 0.0f, 1e-5f);
  EXPECT_NEAR(c.y / c.w, 0.0f, 1e-5f);
  const glm::vec3 eye = cam.eye();
  const glm::vec3 fwd = glm::normalize(cam.target - eye);
  const glm::vec4 near = m * glm::vec4(eye + fwd * 0.05f, 1.0f);
  const glm::vec4 far = m * glm::vec4(eye + fwd * 100.0f, 1.0f);
  // Depth runs from 0 at the near point (0.05 ahead of the eye) to 1 far away (100 ahead), a
  // zero-to-one clip range rather than minus one to one.
  EXPECT_NEAR(near.z / near.w, 0.0f, 1e-4f);
  EXPECT_NEAR(far.z / far.w, 1.0f, 1e-4f);
  // Up in the world is up on screen.
  const glm::vec4 above = m * glm::vec4(cam.target + glm::vec3(0.0f, 1.0f, 0.0f), 1.0f);
  EXPECT_GT(above.y / above.w, 0.0f);
}

TEST(Softbox, FacesItsTargetAndAVerticalOneKeepsAFrame) {
  Scene s = darkside_scene(nullptr, nullptr);
  SoftboxFrame f = softbox_frame(s);
  // The panel's normal is cross(u, v); it must point from the light towards its target, and u
  // keeps the panel's half width as its length rather than being unit length.
  const glm::vec3 n = glm::normalize(glm::cross(f.u, f.v));
  EXPECT_GT(glm::dot(n, glm::normalize(s.light_target - s.light_pos)), 0.999f);
  EXPECT_NEAR(glm::length(f.u), s.light_half_u, 1e-5f);
  EXPECT_EQ(f.emit, glm::vec3(5.5f));
  // A light looking straight down is parallel to world up, the case where a frame built from up
  // would collapse; here u must fall back to +x and the normal to -y.
  s.light_pos = {0.0f, 5.0f, 0.0f};
  s.light_target = {0.0f, 0.0f, 0.0f};
  f = softbox_frame(s);
  EXPECT_EQ(glm::normalize(f.u), glm::vec3(1.0f, 0.0f, 0.0f));
  EXPECT_GT(glm::dot(glm::normalize(glm::cross(f.u, f.v)), glm::vec3(0.0f, -1.0f, 0.0f)), 0.999f);
  // Equal position and target give no direction at all.
  s.light_target = s.light_pos;  // no direction at all: a frame of zeros, never NaN
  f = softbox_frame(s);
  EXPECT_FALSE(std::isnan(f.v.x));
}

TEST(Presets, DarksideShapeTextAndAngle) {
  struct Case {
    const char* shape;
    const char* angle;
    Shape expect;
    float yaw;
  };
  // The shape text is matched exactly and case-sensitively ("py" and "Pyramid" stay prism, "pyr"
  // is accepted); the angle is degrees turned into radians, is ignored for the prism, and
  // non-numeric, nan or inf text leave yaw at 0.
  const Case cases[] = {
      {nullptr, nullptr, Shape::Prism, 0.0f},       {"py", "30", Shape::Prism, 0.0f},
      {"pyr", nullptr, Shape::Pyramid, 0.0f},       {"pyramid", "90", Shape::Pyramid, 90.0f * 0.017453292f},
      {"pyramid", "east", Shape::Pyramid, 0.0f},    {"pyramid", "nan", Shape::Pyramid, 0.0f},
      {"pyramid", "inf", Shape::Pyramid, 0.0f},     {"Pyramid", "30", Shape::Prism, 0.0f},
  };
  for (const Case& c : cases) {
    const std::string shape = c.shape ? c.shape : "", angle = c.angle ? c.angle : "";
    const Scene s = darkside_scene(c.shape ? &shape : nullptr, c.angle ? &angle : nullptr);
    EXPECT_EQ(s.shape, c.expect) << shape << " " << angle;
    EXPECT_FLOAT_EQ(s.yaw, c.yaw) << shape << " " << angle;
    if (c.expect == Shape::Pyramid) {
      EXPECT_EQ(s.radius, 1.15f);
      EXPECT_EQ(s.center, glm::vec3(1.6f, 0.0f, 0.0f));
    }
  }
}

TEST(Presets, HeadlessShapeComesFromTheEnvironment) {
  {
    // Each block sets the variable only within its braces; "tet" selects the tetrahedron while
    // "tetra" falls back to the prism.
    testing::ScopedEnv env(testing::EnvVars{{"MORVANE_SHAPE", "tet"}});
    EXPECT_EQ(headless_scene().shape, Shape::Tetrahedron);
  }
  {
    testing::ScopedEnv env(testing::EnvVars{{"MORVANE_SHAPE", "tetra"}});
    EXPECT_EQ(headless_scene().shape, Shape::Prism);
  }
  const Scene s = default_scene();
  EXPECT_EQ(s.glass.name, "N-SF11");
  EXPECT_EQ(s.camera.yaw, 1.571f);
}

}  // namespace
}  // namespace morvane::harness

namespace morvane::prism {
namespace {

// memcpy reads a T at any byte offset without alignment or aliasing trouble, in the host's byte
// order.
template <class T, std::size_t N>
T word(const std::array<std::byte, N>& bytes, std::size_t at) {
  T v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

TEST(Uniforms, TracerBlockFields) {
  harness::Scene s = harness::darkside_scene(nullptr, nullptr);
  // One side is below the minimum, so the block must carry the raised count.
  s.sides = 1;
  const harness::FanPair fans = harness::fan_pair(s);
  const auto b = pack_tracer_uniforms(s, fans, {96, 72, 64, 32, 3, true});
  EXPECT_EQ(b.size(), 416u);
  EXPECT_EQ(word<uint32_t>(b, 96), 3u);  // sides raised to 3
  EXPECT_EQ(word<uint32_t>(b, 104), 3u);
  // The product is taken in uint32_t and wraps modulo 2^32, as the packed word does.
  EXPECT_EQ(word<uint32_t>(b, 108), 3u * 2654435761u);
  EXPECT_EQ(word<uint32_t>(b, 148), 96u);
  EXPECT_EQ(word<uint32_t>(b, 152), 72u);
  EXPECT_EQ(word<uint32_t>(b, 192), 64u);
  EXPECT_EQ(word<uint32_t>(b, 196), 32u);
  EXPECT_EQ(word<uint32_t>(b, 204), 1u);  // darkside with a fan
  EXPECT_EQ(word<float>(b, 220), 0.55f);
  EXPECT_EQ(word<float>(b, 236), 0.9f);
  EXPECT_EQ(word<float>(b, 252), 0.01f);
  EXPECT_EQ(word<float>(b, 268), s.bevel);
  EXPECT_EQ(word<float>(b, 284), s.yaw);
  EXPECT_EQ(word<float>(b, 240), fans.fan1->dir_red.x);
  EXPECT_EQ(word<float>(b, 272), fans.fan1->entry.x);
  EXPECT_EQ(word<float>(b, 208), s.center.x);
  // With only fan 1 present its weight is 1 and fan 2's is 0.
  EXPECT_EQ(word<float>(b, 364), 1.0f);  // fan 1 takes every line
  EXPECT_EQ(word<float>(b, 396), 0.0f);
  EXPECT_EQ(word<float>(b, 336), 5.5f);
  EXPECT_EQ(word<float>(b, 300), fans.fan1->lam_lo);
  EXPECT_EQ(word<float>(b, 12), 0.0f);  // pads are zero
  EXPECT_EQ(word<float>(b, 412), 0.0f);
  // Without the darkside flag, or without a fan, the wall mode.
  EXPECT_EQ(word<uint32_t>(pack_tracer_uniforms(s, fans, {96, 72, 64, 32, 0, false}), 204), 0u);
  EXPECT_EQ(word<uint32_t>(pack_tracer_uniforms(s, harness::FanPair{}, {96, 72, 64, 32, 0, true}), 204), 0u);
}

TEST(Uniforms, PhotonBlockSeedsAndNormalisedDirections) {
  harness::Scene s = harness::default_scene();
  s.beam_dir = {2.0f, 0.0f, 0.0f};
  // A zero vector cannot be normalised; the packer must store zeros instead of NaN.
  s.wall_normal = {0.0f, 0.0f, 0.0f};  // degenerate: zero, never NaN
  const auto b = pack_photon_uniforms(s, {1000, 512, 256, 0});
  EXPECT_EQ(b.size(), 160u);
  EXPECT_EQ(word<uint32_t>(b, 40), 1000u);
  // The seed is (frame + 1) times the multiplier: frame 0 gives the multiplier itself, frame 4
  // gives 5 times it.
  EXPECT_EQ(word<uint32_t>(b, 44), 2246822519u);
  EXPECT_EQ(word<uint32_t>(pack_photon_uniforms(s, {1, 1, 1, 4}), 44), 5u * 2246822519u);
  // The beam direction (2, 0, 0) is stored normalised, so its x word reads 1.
  EXPECT_EQ(word<float>(b, 64), 1.0f);
  EXPECT_EQ(word<float>(b, 112), 0.0f);
  EXPECT_EQ(word<uint32_t>(b, 128), 512u);
  EXPECT_EQ(word<uint32_t>(b, 132), 256u);
  EXPECT_EQ(word<float>(b, 88), 0.0f);
  EXPECT_EQ(word<uint32_t>(b, 140), 0u);
}

}  // namespace
}  // namespace morvane::prism

namespace morvane::cli {
namespace {

// The text counts millions: no text gives the default 20 million, "+7" is accepted, a sign or
// fraction falls back to the default, and anything above one million millions is clamped to 10^12
// without overflowing the multiplication, even for the largest 64-bit text.
TEST(CausticPhotons, MillionsSaturateAndAreCapped) {
  struct Case {
    const char* text;
    uint64_t photons;
  };
  const Case cases[] = {
      {nullptr, 20000000},
      {"5", 5000000},
      {"0", 0},
      {"+7", 7000000},
      {"-3", 20000000},
      {"1.5", 20000000},
      {"1000000", 1000000000000ull},
      {"1000001", 1000000000000ull},
      {"18446744073709551615", 1000000000000ull},
  };
  for (const Case& c : cases) {
    const std::string text = c.text ? c.text : "";
    EXPECT_EQ(caustic_photons(c.text ? &text : nullptr), c.photons) << text;
  }
}

// The burst's particle count is capped like the caustic's photons: a count
// near 2^32 ran for minutes with nothing to show.
TEST(BurstParticles, DefaultsAndTheCap) {
  struct Case {
    const char* text;
    uint32_t particles;
  };
  // Here the text is a plain count, not millions: missing, non-numeric or negative text gives 1.5
  // million, and anything above 64 million, up to the uint32_t maximum, is clamped to 64 million.
  const Case cases[] = {
      {nullptr, 1500000},       {"abc", 1500000},         {"0", 0},
      {"64000000", 64000000},   {"64000001", 64000000},   {"4294967295", 64000000},
      {"+2000", 2000},          {"-5", 1500000},
  };
  for (const Case& c : cases) {
    const std::string text = c.text ? c.text : "";
    EXPECT_EQ(burst_particles(c.text ? &text : nullptr), c.particles) << text;
  }
}

}  // namespace
}  // namespace morvane::cli
