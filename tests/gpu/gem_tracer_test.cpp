// The mesh tracer host on the real device (lavapipe without a GPU), driven
// by stand-ins for the transport shader: the accumulation contract (batch
// size never changes the sums, frame 0 restarts, odd widths), the uniform
// block as the shader sees it, what each binding holds, how `converge`
// splits its samples, and the inputs refused before any GPU work.
#include "gpu/gem_tracer.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "gpu/material_maps.h"
#include "output/png.h"
#include "support/shared_gpu.h"
#include "support/scoped_env.h"
#include "tracer_fixtures.h"

namespace morvane::embedded {
std::string_view gem_standin_wgsl_text();
}  // namespace morvane::embedded

namespace morvane::gpu {
namespace {

using testing::ScopedEnv;

// Unwraps a Result. An error string is reported as a test failure and then thrown, because there
// is no T to return. The exception leaves the test body, so the test stops at the first failed
// creation or readback.
template <class T>
T take(Result<T> r) {
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    throw std::runtime_error(*e);
  }
  return std::get<T>(std::move(r));
}

// Each test gets the shared device from SharedGpu, through gpu() or gpu_, and builds its own
// tracer on it.
class TracerTest : public testing::SharedGpu {
 protected:
  // Polls the device for an error left over from the test. RefusedInputsNeverReachTheDevice
  // depends on this check: a refusal that still touched the GPU would show up here.
  void TearDown() override { EXPECT_EQ(gpu_->poll(), std::nullopt) << "the test left a GPU error behind"; }

  GemTracer tracer(uint32_t w, uint32_t h, std::string_view transport = embedded::gem_standin_wgsl_text(),
                   const gem::GemMesh& mesh = testing::octahedron(0), const std::optional<Decal>& decal = {}) {
    return take(GemTracer::create(gpu(), w, h, mesh, decal, transport));
  }

};

// ---------------------------------------------------------------------------
// The stand-in transport's sums, predicted on the CPU
// ---------------------------------------------------------------------------

uint32_t pcg(uint32_t v) {
  // The multiply-add scrambles the input. The shift then depends on the top four bits of state, so
  // it moves by 4 to 19 places. The final xor-shift by 22 mixes high bits into low ones. Every
  // step is 32-bit unsigned arithmetic that wraps, so the GPU's u32 version gives identical words.
  const uint32_t state = v * 747796405u + 2891336453u;
  const uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

// Pixel sums after the samples with frame indices first .. first + n - 1
// (all values are multiples of 1/128, so the sums are exact).
std::vector<float> predicted(uint32_t w, uint32_t h, uint32_t first, uint32_t n, uint32_t salt) {
  // size_t{w} keeps the element count from wrapping in 32 bits. The row-major layout puts pixel x
  // + y * w at floats 4p to 4p + 3.
  std::vector<float> out(size_t{w} * h * 4, 0.0f);
  for (uint32_t pixel = 0; pixel < w * h; ++pixel) {
    float* px = &out[size_t{pixel} * 4];
    for (uint32_t f = first; f < first + n; ++f) {
      // Multiplication binds tighter than ^, so this is (f * 2654435761) ^ salt, wrapped to 32
      // bits. It is the same formula the uniform block's seed word holds (offset 108 in the
      // uniforms test), so each frame index gets its own seed.
      const uint32_t seed = f * 2654435761u ^ salt;
      const uint32_t h1 = pcg(pixel + seed * 9781u);
      const uint32_t h2 = pcg(h1);
      // Red is (0..255)/16 - 1, so -1 to 14.9375 in steps of 1/16. Green is (0..255)/64 and blue
      // (0..255)/128. Every value is a multiple of 1/128, and even 100 samples of at most 12 stay
      // below 1200 = 153600/128, far inside float's 24-bit mantissa. So the order of addition
      // cannot change a bit of the sums.
      const float rgb[3] = {static_cast<float>(h1 & 255u) / 16.0f - 1.0f, static_cast<float>(h2 & 255u) / 64.0f,
                            static_cast<float>((h1 >> 16u) & 255u) / 128.0f};
      // Clamping at 0 and 12 means red byte 0 (value -1) adds 0, and byte 255 (14.9375) adds 12.
      // Byte 200 adds 11.5 unchanged.
      for (int c = 0; c < 3; ++c) px[c] += std::clamp(rgb[c], 0.0f, 12.0f);
      // Alpha counts the samples, so after n frames it is exactly n.
      px[3] += 1.0f;
    }
  }
  return out;
}

// The first differing pixel, for a readable failure.
std::string first_difference(const std::vector<float>& got, const std::vector<float>& want, uint32_t w) {
  // A size mismatch is reported before any element is read, so indexing beyond the shorter vector
  // cannot happen.
  if (got.size() != want.size())
    return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
      const size_t pixel = i / 4;
      return "pixel (" + std::to_string(pixel % w) + ", " + std::to_string(pixel / w) + ") channel " +
             std::to_string(i % 4) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    }
  // The empty string means every float matched; the tests compare the result against "".
  return "";
}

// Four sizes of image: 17 and 506 leave part of a workgroup hanging off the right edge, 96 x 72
// fills whole 8 x 8 groups, and 1 x 1 is a single invocation inside one group. Each case builds
// its own tracer.
TEST_F(TracerTest, SumsArriveRowMajorForOddAndEvenWidths) {
  struct Case {
    uint32_t w, h;
  };
  // 17 and 506 are not multiples of the 8-pixel workgroup: the invocations
  // past the edge must neither write nor shift the rows.
  for (Case c : {Case{17, 5}, Case{506, 3}, Case{96, 72}, Case{1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    GemTracer t = tracer(c.w, c.h);
    // A salt above 2^31 changes every seed word, so a shader that ignored the salt would no longer
    // match predicted().
    t.salt = 3u * 2654435769u;
    // Asks for five samples with a batch argument of 2, so the frame counter must end at 5 however
    // the samples are split.
    ASSERT_EQ(t.converge(scene::GemScene{}, 5, 2), std::nullopt);
    EXPECT_EQ(t.frame, 5u);
    const std::vector<float> got = take(t.readback_accum());
    EXPECT_EQ(first_difference(got, predicted(c.w, c.h, 0, 5, t.salt), c.w), "");
  }
}

// The same 100 samples with the batch variable unset, set to 16, set to +16, and set to 7. 100 = 6
// x 16 + 4 = 14 x 7 + 2, so the splits differ, yet all four accumulators must be bit-identical to
// the prediction.
TEST_F(TracerTest, BatchSizeNeverChangesTheSums) {
  const uint32_t w = 96, h = 72;
  const scene::GemScene scene = testing::distinct_scene();
  std::vector<std::vector<float>> results;
  for (const char* batch : {static_cast<const char*>(nullptr), "16", "+16", "7"}) {
    SCOPED_TRACE(batch ? batch : "unset");
    // The variable is set, or removed when batch is null, only for this iteration, before the
    // tracer reads it in converge.
    ScopedEnv env(testing::EnvVars{{kBatchVar, batch ? std::optional<std::string>(batch) : std::nullopt}});
    GemTracer t = tracer(w, h);
    ASSERT_EQ(t.converge(scene, 100), std::nullopt);
    EXPECT_EQ(t.frame, 100u);
    results.push_back(take(t.readback_accum()));
  }
  // The salt is never set here, so the sums only match if a new tracer starts with salt 0.
  const std::vector<float> want = predicted(w, h, 0, 100, 0);
  for (const auto& got : results) EXPECT_EQ(first_difference(got, want, w), "");
}

TEST_F(TracerTest, MoreBatchesAddToTheSumsAndFrameZeroRestarts) {
  const uint32_t w = 17, h = 9;
  GemTracer t = tracer(w, h);
  // Three samples from frame 0 cover frame indices 0, 1 and 2.
  ASSERT_EQ(t.render_batch(scene::GemScene{}, 3), std::nullopt);
  EXPECT_EQ(first_difference(take(t.readback_accum()), predicted(w, h, 0, 3, 0), w), "");
  // A second readback after more samples sees them all.
  ASSERT_EQ(t.render_batch(scene::GemScene{}, 0), std::nullopt);  // 0 counts as 1
  // 3 + 1 + 4 gives frame 8. The accumulator then holds frames 0 to 7 as if rendered in one go.
  ASSERT_EQ(t.render_batch(scene::GemScene{}, 4), std::nullopt);
  EXPECT_EQ(t.frame, 8u);
  EXPECT_EQ(first_difference(take(t.readback_accum()), predicted(w, h, 0, 8, 0), w), "");
  // Restarting discards the old sums rather than adding to them.
  t.frame = 0;
  ASSERT_EQ(t.render_batch(scene::GemScene{}, 2), std::nullopt);
  // Only frames 0 and 1 are in the sums; the earlier eight are gone.
  EXPECT_EQ(first_difference(take(t.readback_accum()), predicted(w, h, 0, 2, 0), w), "");
}

// ---------------------------------------------------------------------------
// How converge splits its samples, seen from the shader
// ---------------------------------------------------------------------------

// Per pixel: sum of batch sizes, number of dispatches, sum of squared batch
// sizes, sum of frame indices.
constexpr std::string_view kBatchRecorder = R"(
@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= u.width || gid.y >= u.height) { return; }
  let pixel = gid.x + gid.y * u.width;
  var sum = accum[pixel];
  if (u.frame_index == 0u) { sum = vec4<f32>(0.0); }
  let b = f32(u.batch);
  sum += vec4<f32>(b, 1.0, b * b, f32(u.frame_index));
  accum[pixel] = sum;
}
)";

TEST_F(TracerTest, ConvergeDispatchesFullBatchesThenTheRest) {
  struct Case {
    const char* env;
    uint32_t samples;
    std::array<float, 4> record;
  };
  // With batch 16 and 32 samples: two dispatches at frames 0 and 16, so 2 x 256 = 512 squared and
  // 16 as the frame sum. Batch 1, and "0" and "abc" which parse as 1, give three dispatches of 1
  // at frames 0, 1 and 2. The largest u32 batch becomes a single dispatch of only the 5 samples
  // asked for, so 25 squared and frame 0.
  const Case cases[] = {
      // Six batches of 16 at frames 0, 16, ..., 80, then one of 4 at 96.
      {"+16", 100, {100.0f, 7.0f, 6 * 256.0f + 16.0f, 16.0f * (0 + 1 + 2 + 3 + 4 + 5 + 6)}},
      {"16", 32, {32.0f, 2.0f, 512.0f, 16.0f}},
      {"1", 3, {3.0f, 3.0f, 3.0f, 3.0f}},
      {"0", 3, {3.0f, 3.0f, 3.0f, 3.0f}},
      {"abc", 3, {3.0f, 3.0f, 3.0f, 3.0f}},
      {"4294967295", 5, {5.0f, 1.0f, 25.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    ScopedEnv env(testing::EnvVars{{kBatchVar, c.env}});
    // 9 x 2 pixels: the ninth column lies in a second workgroup that is mostly outside the image.
    GemTracer t = tracer(9, 2, kBatchRecorder);
    ASSERT_EQ(t.converge(scene::GemScene{}, c.samples), std::nullopt);
    // Whatever the split, the frame counter advances by exactly the number of samples.
    EXPECT_EQ(t.frame, c.samples);
    const std::vector<float> got = take(t.readback_accum());
    // Every dispatch adds the same vector to every pixel, so all 18 pixels must hold the same
    // record.
    for (size_t pixel = 0; pixel < 18; ++pixel)
      for (size_t k = 0; k < 4; ++k) ASSERT_EQ(got[pixel * 4 + k], c.record[k]) << "pixel " << pixel << " lane " << k;
  }
}

// One batch of 2 leaves the record (2, 1, 4, 0) in each pixel. A converge of zero samples must add
// nothing to it.
TEST_F(TracerTest, ConvergeOfNoSamplesDispatchesNothing) {
  GemTracer t = tracer(9, 2, kBatchRecorder);
  ASSERT_EQ(t.render_batch(scene::GemScene{}, 2), std::nullopt);
  ASSERT_EQ(t.converge(scene::GemScene{}, 0, 16), std::nullopt);
  EXPECT_EQ(t.frame, 2u);
  // Element 1 is pixel 0's dispatch count. A second dispatch would have made it 2.
  EXPECT_EQ(take(t.readback_accum())[1], 1.0f) << "one dispatch only";
}

// Only plain decimal digits, with at most one leading plus and leading zeros allowed, give a
// batch. Any other text gives 1: sign, spaces, exponent, fraction, or a value above 4294967295.
// Zero also gives 1.
TEST(BatchVariable, ParsesAsAnUnsignedDecimalWithOptionalPlus) {
  struct Case {
    std::optional<std::string_view> value;
    uint32_t batch;
  };
  const Case cases[] = {
      {std::nullopt, 1}, {"", 1},   {"0", 1},     {"1", 1},           {"abc", 1},          {"+16", 16},
      {"16", 16},        {"-16", 1}, {" 16", 1},  {"16 ", 1},         {"1e3", 1},          {"4294967295", 4294967295u},
      {"4294967296", 1}, {"++2", 1}, {"2.0", 1},  {"0007", 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_batch(c.value), c.batch) << (c.value ? std::string(*c.value) : std::string("unset"));
}

// The default batch applies only when the variable is unset. A set but empty or unreadable value
// follows parse_batch and gives 1.
TEST(BatchVariable, OfflineRendersBatchSixteenUnlessTheVariableSaysOtherwise) {
  struct Case {
    std::optional<std::string> env;
    uint32_t batch;
  };
  const Case cases[] = {{std::nullopt, kOfflineBatch}, {"1", 1}, {"", 1}, {"abc", 1}, {"+4", 4}, {"64", 64}};
  for (const Case& c : cases) {
    ScopedEnv env(testing::EnvVars{{kBatchVar, c.env}});
    EXPECT_EQ(offline_batch(), c.batch) << c.env.value_or("unset");
  }
}

// ---------------------------------------------------------------------------
// The uniform block as the shader sees it
// ---------------------------------------------------------------------------

// The interface's fields by name, one vec4 per pixel; u32 fields as floats
// (split in 16-bit halves where they may be large).
constexpr std::string_view kUniformEcho = R"(
@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= u.width || gid.y >= u.height) { return; }
  let k = gid.x + gid.y * u.width;
  var rows = array<vec4<f32>, 68>(
    vec4<f32>(u.cam_pos, u.tan_half_fov), vec4<f32>(u.cam_fwd, u._f0), vec4<f32>(u.cam_right, u._f1),
    vec4<f32>(u.cam_up, u._f2), vec4<f32>(u.sell_b, u.floor_y), vec4<f32>(u.sell_c, u.floor_gloss),
    vec4<f32>(f32(u.width), f32(u.height), f32(u.frame_index), f32(u.light_count)),
    vec4<f32>(f32(u.seed & 0xFFFFu), f32(u.seed >> 16u), f32(u.salt & 0xFFFFu), f32(u.salt >> 16u)),
    vec4<f32>(f32(u.set_mode), f32(u.batch), u.lambda_lo, u.lambda_hi),
    vec4<f32>(u.floor_albedo, u.clamp_radiance, u.aperture, u.focus),
    vec4<f32>(u.floor_on, u.back_pow, u.decal_ink, u.write_guides),
    u.decal_rect, vec4<f32>(u.env_tint, u.back_pow), vec4<f32>(u.back_lo, u.decal_ink),
    vec4<f32>(u.back_hi, u.write_guides),
    vec4<f32>(u.lights[0].pos, u.lights[0]._p0), vec4<f32>(u.lights[0].u, u.lights[0]._p1),
    vec4<f32>(u.lights[0].v, u.lights[0]._p2), vec4<f32>(u.lights[0].emit, u.lights[0]._p3),
    vec4<f32>(u.lights[1].pos, u.lights[1]._p0), vec4<f32>(u.lights[1].u, u.lights[1]._p1),
    vec4<f32>(u.lights[1].v, u.lights[1]._p2), vec4<f32>(u.lights[1].emit, u.lights[1]._p3),
    vec4<f32>(u.lights[2].pos, u.lights[2]._p0), vec4<f32>(u.lights[2].u, u.lights[2]._p1),
    vec4<f32>(u.lights[2].v, u.lights[2]._p2), vec4<f32>(u.lights[2].emit, u.lights[2]._p3),
    vec4<f32>(u.lights[3].pos, u.lights[3]._p0), vec4<f32>(u.lights[3].u, u.lights[3]._p1),
    vec4<f32>(u.lights[3].v, u.lights[3]._p2), vec4<f32>(u.lights[3].emit, u.lights[3]._p3),
    vec4<f32>(u.sun_softness, u.sun_ambient, u.floor_rough, u.sky_mix),
    vec4<f32>(u.sun_dir, u.sky_mix), vec4<f32>(u.sun_col, u._s1), vec4<f32>(u.floor_tint, u._s2),
    u.gobo, u.gobo_c, u.paper, vec4<f32>(u.gem_absorb, u.shade_clay),
    u.card_o[0], u.card_o[1], u.card_o[2], u.card_o[3], u.card_o[4], u.card_o[5], u.card_o[6],
    u.card_u[0], u.card_u[1], u.card_u[2], u.card_u[3], u.card_u[4], u.card_u[5], u.card_u[6],
    u.card_v[0], u.card_v[1], u.card_v[2], u.card_v[3], u.card_v[4], u.card_v[5], u.card_v[6],
    vec4<f32>(u.metal_f0, u.metal_gloss), vec4<f32>(u.bg_vertical, u.smoke_t, u.gem_grad, 0.0),
    vec4<f32>(u.gem_absorb_hi, u.gem_grad),
    vec4<f32>(u.gem_grad_y0, u.gem_grad_y1, u.glass_rough, u.glass_milk),
    vec4<f32>(u.bg_backlit, u.wl_gain_r, u.wl_gain_g, u.wl_gain_b), u.expl, u.expl2, u.haze);
  if (k < 68u) { accum[k] = rows[k]; }
}
)";

// Builds on the CPU the 68 rows the echo shader writes, in the same order and with the same fields
// repeated.
std::vector<glm::vec4> echo_rows(const Uniforms& u) {
  // u32 fields go through float in 16-bit halves, because floats hold whole numbers exactly only
  // up to 2^24. A seed near 2^32 would otherwise round.
  auto lo = [](uint32_t v) { return static_cast<float>(v & 0xFFFFu); };
  auto hi = [](uint32_t v) { return static_cast<float>(v >> 16u); };
  std::vector<glm::vec4> r = {
      {u.cam_pos, u.tan_half_fov}, {u.cam_fwd, u._f0}, {u.cam_right, u._f1}, {u.cam_up, u._f2},
      {u.sell_b, u.floor_y}, {u.sell_c, u.floor_gloss},
      {float(u.width), float(u.height), float(u.frame_index), float(u.light_count)},
      {lo(u.seed), hi(u.seed), lo(u.salt), hi(u.salt)},
      {float(u.set_mode), float(u.batch), u.lambda_lo, u.lambda_hi},
      {u.floor_albedo, u.clamp_radiance, u.aperture, u.focus},
      {u.floor_on, u.back_pow, u.decal_ink, u.write_guides},
      u.decal_rect, {u.env_tint, u.back_pow}, {u.back_lo, u.decal_ink}, {u.back_hi, u.write_guides}};
  // Four slots of four rows each, rows 15 to 30, matching the shader's lights[0] to lights[3].
  // Unused slots echo their zeros.
  for (const UniformLight& l : u.lights) {
    r.push_back({l.pos, l._p0});
    r.push_back({l.u, l._p1});
    r.push_back({l.v, l._p2});
    r.push_back({l.emit, l._p3});
  }
  r.push_back({u.sun_softness, u.sun_ambient, u.floor_rough, u.sky_mix});
  r.push_back({u.sun_dir, u.sky_mix});
  r.push_back({u.sun_col, u._s1});
  r.push_back({u.floor_tint, u._s2});
  r.push_back(u.gobo);
  r.push_back(u.gobo_c);
  r.push_back(u.paper);
  r.push_back({u.gem_absorb, u.shade_clay});
  for (const auto& c : u.card_o) r.push_back(c);
  for (const auto& c : u.card_u) r.push_back(c);
  for (const auto& c : u.card_v) r.push_back(c);
  r.push_back({u.metal_f0, u.metal_gloss});
  r.push_back({u.bg_vertical, u.smoke_t, u.gem_grad, 0.0f});
  r.push_back({u.gem_absorb_hi, u.gem_grad});
  r.push_back({u.gem_grad_y0, u.gem_grad_y1, u.glass_rough, u.glass_milk});
  r.push_back({u.bg_backlit, u.wl_gain_r, u.wl_gain_g, u.wl_gain_b});
  r.push_back(u.expl);
  r.push_back(u.expl2);
  r.push_back(u.haze);
  return r;
}

// The shader's declaration of the block and the host's packing agree field
// by field (the packing itself is checked against the offset table in
// gem_uniforms_test).
TEST_F(TracerTest, ShaderReadsEveryUniformFieldTheHostPacked) {
  // 12 x 6 = 72 pixels, enough for the 68 rows. Pixels 68 to 71 are not written by the shader and
  // are not checked.
  const uint32_t w = 12, h = 6;
  GemTracer t = tracer(w, h, kUniformEcho);
  const scene::GemScene scene = testing::distinct_scene();
  // A salt with both 16-bit halves non-zero and above 2^31, so both halves of salt and of seed are
  // exercised.
  t.salt = 0xCAFEF00Du;
  ASSERT_EQ(t.render_batch(scene, 16), std::nullopt);
  const std::vector<float> got = take(t.readback_accum());
  // DispatchState is width, height, frame, salt, batch. Frame 0 matches because this is the
  // tracer's first dispatch.
  const std::vector<glm::vec4> want = echo_rows(pack_uniforms(scene, {w, h, 0, 0xCAFEF00Du, 16}));
  ASSERT_EQ(want.size(), 68u);
  for (size_t k = 0; k < want.size(); ++k)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[k * 4 + c], want[k][c]) << "row " << k << " lane " << c;
}

// ---------------------------------------------------------------------------
// What each binding holds
// ---------------------------------------------------------------------------

// Pixel 0: array lengths; 1: PBR table length and decal size; 2: the two
// samplers' addressing; then the mesh arrays element by element, the decal
// texels and 16 texels of each material map (in binding order).
constexpr std::string_view kBindingProbe = R"(
fn map_texel(m: u32, at: vec2<u32>) -> vec4<f32> {
  switch m {
    case 0u: { return textureLoad(cc_albedo, at, 0); }
    case 1u: { return textureLoad(cc_rough, at, 0); }
    case 2u: { return textureLoad(rock_alb, at, 0); }
    case 3u: { return textureLoad(rock_rgh, at, 0); }
    case 4u: { return textureLoad(rock_nrm, at, 0); }
    case 5u: { return textureLoad(met_alb, at, 0); }
    case 6u: { return textureLoad(met_rgh, at, 0); }
    default: { return textureLoad(met_nrm, at, 0); }
  }
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= u.width || gid.y >= u.height) { return; }
  let p = gid.x + gid.y * u.width;
  let nv = arrayLength(&verts);
  let nt = arrayLength(&tris);
  let nn = arrayLength(&nodes);
  let np = arrayLength(&pbr_mats);
  let d = textureDimensions(decal_tex);
  var out = vec4<f32>(-1.0);
  var i = p;
  if (i == 0u) {
    out = vec4<f32>(f32(nv), f32(arrayLength(&norms)), f32(nt), f32(nn));
  } else if (i == 1u) {
    out = vec4<f32>(f32(np), f32(d.x), f32(d.y), 0.0);
  } else if (i == 2u) {
    let wrapped = textureSampleLevel(cc_rough, cc_smp, vec2<f32>(1.3, 0.4), 0.0).r;
    let inside = textureSampleLevel(cc_rough, cc_smp, vec2<f32>(0.3, 0.4), 0.0).r;
    let edge = textureLoad(decal_tex, vec2<u32>(d.x - 1u, 0u), 0).r;
    let beyond = textureSampleLevel(decal_tex, decal_smp, vec2<f32>(3.0, 0.5 / f32(d.y)), 0.0).r;
    out = vec4<f32>(wrapped, inside, edge, beyond);
  } else {
    i -= 3u;
    if (i < nv) { out = verts[i]; accum[p] = out; return; }
    i -= nv;
    if (i < nv) { out = norms[i]; accum[p] = out; return; }
    i -= nv;
    if (i < nt) { out = vec4<f32>(tris[i]); accum[p] = out; return; }
    i -= nt;
    if (i < 2u * nn) {
      let n = nodes[i / 2u];
      out = select(vec4<f32>(n.bmax, f32(n.count)), vec4<f32>(n.bmin, f32(n.a)), i % 2u == 0u);
      accum[p] = out;
      return;
    }
    i -= 2u * nn;
    if (i < 3u * np) {
      let m = pbr_mats[i / 3u];
      let j = i % 3u;
      out = select(select(m.tex_flags, m.emis_rough, j == 1u), m.albedo_metal, j == 0u);
      accum[p] = out;
      return;
    }
    i -= 3u * np;
    if (i < d.x * d.y) { out = textureLoad(decal_tex, vec2<u32>(i % d.x, i / d.x), 0); accum[p] = out; return; }
    i -= d.x * d.y;
    if (i < 8u * 16u) {
      let j = i % 16u;
      out = map_texel(i / 16u, vec2<u32>((j * 97u + 5u) % 1024u, (j * 389u + 11u) % 1024u));
    }
  }
  accum[p] = out;
}
)";

// The standard sRGB decode of one byte. sRGB maps and the decal reach the shader already linear,
// so the expected texels are converted the same way; alpha bytes stay linear.
float srgb_to_linear(uint8_t byte) {
  const float c = static_cast<float>(byte) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The probe lays its results out pixel by pixel: 3 header pixels, 6 vertices, 6 normals and 8
// triangles, then 2 per BVH node, 3 per material, the decal texels and 8 x 16 map texels. All of
// this must fit in the 16 x 12 = 192 pixels. Pixels beyond the end read -1.
TEST_F(TracerTest, BindingsHoldTheMeshDecalAndMaps) {
  // Decal rows top first: 0, 128, 255 across; the bottom row reversed.
  const std::vector<uint8_t> decal_px = {0,   0,   0,   255, 128, 64, 32, 128, 255, 255, 255, 0,
                                         255, 255, 255, 0,   128, 64, 32, 128, 0,   0,   0,   255};
  struct Case {
    const char* name;
    size_t pbr;
    std::optional<Decal> decal;
  };
  const Case cases[] = {
      {"imported materials and a decal", 2, Decal{3, 2, decal_px}},
      {"neither: one zero material record and a 1 x 1 empty decal", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The octahedron has 6 vertices and 8 triangles, and c.pbr imported materials.
    const gem::GemMesh mesh = testing::octahedron(c.pbr);
    const uint32_t w = 16, h = 12;
    GemTracer t = take(GemTracer::create(gpu(), w, h, mesh, c.decal, kBindingProbe));
    ASSERT_EQ(t.render_batch(scene::GemScene{}, 1), std::nullopt);
    const std::vector<float> got = take(t.readback_accum());
    // Cursor into the readback, advanced 4 floats per pixel in the probe's order.
    size_t at = 0;
    // Reads the current pixel without advancing, so checks made with a tolerance can advance by
    // hand.
    auto next = [&]() { return glm::vec4(got[at], got[at + 1], got[at + 2], got[at + 3]); };
    auto expect = [&](glm::vec4 want, const std::string& what) {
      EXPECT_EQ(next(), want) << what;
      at += 4;
    };
    // Without a decal the tracer binds a 1 x 1 texture whose bytes are all zero, and the
    // expectations follow that.
    const Decal decal = c.decal.value_or(Decal{1, 1, {}});
    // An empty material table still binds one record, a default-constructed PbrMat, because the
    // shader's array cannot be empty.
    const std::vector<gem::PbrMat> pbr = mesh.pbr.empty() ? std::vector<gem::PbrMat>(1) : mesh.pbr;
    expect({6.0f, 6.0f, 8.0f, float(mesh.nodes.size())}, "array lengths");
    expect({float(pbr.size()), float(decal.width), float(decal.height), 0.0f}, "PBR table and decal size");
    const glm::vec4 addressing = next();
    at += 4;
    // Sampling u = 1.3 and u = 0.3 must give the same texel when the sampler repeats.
    EXPECT_NEAR(addressing.x, addressing.y, 1e-6f) << "the map sampler repeats";
    // The probe samples u = 3.0 at the centre of row 0, three widths past the edge. Clamping
    // returns the last column's texel, the one textureLoad read at d.x - 1.
    EXPECT_NEAR(addressing.z, addressing.w, 1e-6f) << "the decal sampler clamps to the edge";
    for (size_t i = 0; i < mesh.verts.size(); ++i) expect(mesh.verts[i], "vertex " + std::to_string(i));
    for (size_t i = 0; i < mesh.norms.size(); ++i) expect(mesh.norms[i], "normal " + std::to_string(i));
    for (size_t i = 0; i < mesh.tris.size(); ++i) expect(glm::vec4(mesh.tris[i]), "triangle " + std::to_string(i));
    for (size_t i = 0; i < mesh.nodes.size(); ++i) {
      const gem::BvhNode& n = mesh.nodes[i];
      expect({n.bmin, float(n.a)}, "node " + std::to_string(i) + " min");
      expect({n.bmax, float(n.count)}, "node " + std::to_string(i) + " max");
    }
    for (size_t i = 0; i < pbr.size(); ++i) {
      expect(pbr[i].albedo_metal, "material " + std::to_string(i));
      expect(pbr[i].emis_rough, "material " + std::to_string(i));
      expect(pbr[i].tex_flags, "material " + std::to_string(i));
    }
    for (uint32_t i = 0; i < decal.width * decal.height; ++i) {
      const glm::vec4 texel = next();
      at += 4;
      for (int k = 0; k < 4; ++k) {
        // With no decal the expected bytes are all 0, so every lane is expected to be 0.
        const uint8_t byte = c.decal ? decal_px[i * 4 + k] : 0;
        // Decal colour is stored as sRGB, so RGB is decoded and alpha is not. The 2e-3 tolerance
        // allows for the GPU's own sRGB conversion.
        const float want = k < 3 ? srgb_to_linear(byte) : byte / 255.0f;
        EXPECT_NEAR(texel[k], want, 2e-3f) << "decal texel " << i << " lane " << k;
      }
    }
    // Maps are checked in the order the probe's map_texel numbers them, which is binding order.
    // Each contributes 16 texels.
    for (const MaterialMap& map : material_maps()) {
      const image::Image img = std::get<image::Image>(png::decode_rgba8(map.png));
      for (uint32_t j = 0; j < 16; ++j) {
        const glm::vec4 texel = next();
        at += 4;
        // Same scattered coordinates as the probe. j = 0 reads (5, 11) and j = 1 reads (102, 400).
        // The modulo keeps them inside the 1024 range the probe also uses. img.at gives the byte
        // offset of that pixel.
        const size_t px = img.at((j * 97 + 5) % 1024, (j * 389 + 11) % 1024);
        for (int k = 0; k < 4; ++k) {
          const uint8_t byte = img.bytes[px + k];
          // Linear maps must arrive unchanged to within 1e-6. sRGB maps get the decode and a
          // looser tolerance.
          const float want = map.srgb && k < 3 ? srgb_to_linear(byte) : byte / 255.0f;
          ASSERT_NEAR(texel[k], want, map.srgb ? 2e-3f : 1e-6f) << map.label << " texel " << j << " lane " << k;
        }
      }
    }
  }
}

// A replaced mesh is what the bindings hold afterwards; a refused one
// leaves the old mesh bound and the accumulation where it was.
TEST_F(TracerTest, ReplacedMeshIsBoundAndARefusedOneKeepsTheOld) {
  GemTracer t = take(GemTracer::create(gpu(), 16, 12, testing::octahedron(0), std::nullopt, kBindingProbe));
  // Renders one sample and keeps pixel 0, the four array lengths, and pixel 1's first lane, the
  // material count.
  auto bound = [&]() {
    EXPECT_EQ(t.render_batch(scene::GemScene{}, 1), std::nullopt);
    const std::vector<float> got = take(t.readback_accum());
    // Array lengths (verts, norms, tris, nodes), then the PBR table's.
    return std::vector<float>(got.begin(), got.begin() + 5);
  };
  const gem::GemMesh two = testing::octahedron(2);
  // octahedron(0) has no materials, so the table holds the single zero record.
  EXPECT_EQ(bound()[4], 1.0f) << "no imported materials: one zero record";
  // A non-zero frame, so the reset by replace_mesh can be seen.
  t.frame = 7;
  ASSERT_EQ(t.replace_mesh(two), std::nullopt);
  EXPECT_EQ(t.frame, 0u) << "a new subject restarts accumulation";
  EXPECT_EQ(bound(), (std::vector<float>{6, 6, 8, float(two.nodes.size()), 2}));
  // A mesh with no triangles is refused and the error string is returned.
  EXPECT_TRUE(t.replace_mesh(gem::GemMesh{}).has_value());
  // The refusal leaves the frame at 1, the one sample bound() rendered after the reset.
  EXPECT_EQ(t.frame, 1u);
  // The two-material octahedron is still bound after the refusal.
  EXPECT_EQ(bound(), (std::vector<float>{6, 6, 8, float(two.nodes.size()), 2}));
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

wgpu::WGPULimits small_device() {
  // Limits small enough that ordinary test sizes cross them.
  wgpu::WGPULimits l = wgpu::undefined_limits();
  // Both the accumulator and the triangle array use 16 bytes per element, so 1 MiB holds 65536 of
  // either.
  l.maxStorageBufferBindingSize = 1 << 20;  // 1 MiB: 65536 pixels, 65536 triangles
  l.maxBufferSize = 1 << 22;
  l.maxTextureDimension2D = 2048;
  // At 8 pixels per workgroup, 64 groups reach 512 pixels across.
  l.maxComputeWorkgroupsPerDimension = 64;  // 512 pixels across
  return l;
}

TEST(TracerInputs, SizesTheDeviceCannotTakeAreRefusedWithTheReason) {
  const gem::GemMesh mesh = testing::octahedron(0);
  gem::GemMesh big = mesh;
  // 70000 x 16 = 1,120,000 bytes, just over the 1,048,576 of one binding.
  big.tris.resize(70000, mesh.tris[0]);  // 1.1 MB of triangles
  // A single node covering all triangles, so only the triangle array crosses a limit.
  big.nodes = {gem::BvhNode{glm::vec3(0), 0, glm::vec3(1), 70000}};
  const gem::GemMesh empty;
  const std::vector<uint8_t> four(4, 0);
  struct Case {
    const char* name;
    uint32_t w, h;
    const gem::GemMesh* mesh;
    std::optional<Decal> decal;
    std::string message;  // a part of it
  };
  // Case arithmetic: 512 x 129 = 66048 pixels, 512 over the binding's 65536. 520 pixels across
  // need ceil(520 / 8) = 65 groups. A 4096-wide decal passes the 2048 texture limit. A 2 x 2 decal
  // needs 2 x 2 x 4 = 16 bytes, not 4.
  const Case cases[] = {
      {"zero width", 0, 72, &mesh, {}, "cannot trace an image of 0 x 72 pixels"},
      {"zero height", 96, 0, &mesh, {}, "cannot trace an image of 96 x 0 pixels"},
      {"accumulator beyond one binding", 512, 129, &mesh, {}, "512 x 129 pixels is too large for this GPU"},
      {"more workgroups than allowed", 520, 1, &mesh, {}, "needs 65 x 1 workgroups, more than the device's 64"},
      {"empty mesh", 96, 72, &empty, {}, "cannot trace this mesh: the mesh has no triangles"},
      {"triangles beyond one binding", 96, 72, &big, {}, "70000 triangles need 1120000 bytes in \"gem-tris\""},
      {"empty decal", 96, 72, &mesh, Decal{0, 4, {}}, "a decal of 0 x 4 pixels"},
      {"decal beyond the texture size", 96, 72, &mesh, Decal{4096, 1, {}}, "(1 to 2048 per side)"},
      {"decal bytes do not match its size", 96, 72, &mesh, Decal{2, 2, four}, "needs 16 bytes of RGBA, but 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = check_tracer_inputs(small_device(), c.w, c.h, *c.mesh, c.decal);
    ASSERT_TRUE(e.has_value());
    EXPECT_NE(e->find(c.message), std::string::npos) << *e;
  }
  // A device with the default eight storage buffers per shader stage.
  wgpu::WGPULimits eight = small_device();
  // Only the storage-buffer count is lowered; everything else stays within small_device.
  eight.maxStorageBuffersPerShaderStage = 8;
  auto e = check_tracer_inputs(eight, 96, 72, mesh, std::nullopt);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, "this GPU binds at most 8 storage buffers in a compute shader, and the tracer needs 10");
  // The largest image that fits: 65536 pixels.
  EXPECT_EQ(check_tracer_inputs(small_device(), 512, 128, mesh, std::nullopt), std::nullopt);
  EXPECT_EQ(check_tracer_inputs(small_device(), 96, 72, mesh, Decal{1, 1, four}), std::nullopt);
}

// On the device: refused before anything reaches it (the suite's teardown
// checks that the device recorded no error).
TEST_F(TracerTest, RefusedInputsNeverReachTheDevice) {
  // One pixel more than the device's accumulator binding can hold, at 16 bytes per pixel.
  const uint64_t pixels = gpu().limits().maxStorageBufferBindingSize / 16 + 1;
  const uint32_t w = 16384;
  // Rounding up the height makes the image at least that many pixels.
  const uint32_t h = static_cast<uint32_t>((pixels + w - 1) / w);
  // Three refusals: zero width, an empty mesh, and an oversized accumulator. The check at teardown
  // shows that none of them left an error on the device.
  for (auto [w_, h_, mesh] : {std::tuple{0u, 72u, testing::octahedron(0)}, std::tuple{96u, 72u, gem::GemMesh{}},
                              std::tuple{w, h, testing::octahedron(0)}}) {
    auto r = GemTracer::create(gpu(), w_, h_, mesh, std::nullopt, embedded::gem_standin_wgsl_text());
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << w_ << " x " << h_;
  }
}

TEST_F(TracerTest, CameraWithoutAViewDirectionIsRefused) {
  GemTracer t = tracer(8, 8);
  scene::GemScene s;
  // A camera on its target has no view direction; camera_basis reports it unusable.
  s.camera.distance = 0.0f;
  auto e = t.render_batch(s, 4);
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->find("camera"), std::string::npos) << *e;
  // The refusal happens before the frame counter moves.
  EXPECT_EQ(t.frame, 0u) << "a refused dispatch must not count its samples";
}

TEST_F(TracerTest, TransportErrorsNameTheShader) {
  struct Case {
    const char* name;
    std::string_view wgsl;
    const char* names;
  };
  // The first shader fails type checking, and the error names the shader file. The second is valid
  // WGSL but has no main, and the error names the pipeline.
  const Case cases[] = {
      {"does not compile", "fn main() { let x: u32 = 1.5; }", "gem.wgsl"},
      {"has no entry point", "fn helper() -> f32 { return u.floor_y; }", "gem-tracer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = GemTracer::create(gpu(), 8, 8, testing::octahedron(0), std::nullopt, c.wgsl);
    auto* e = std::get_if<std::string>(&r);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->find(c.names), std::string::npos) << *e;
  }
}

// The ray-query switch on a device without ray query: the software BVH, same
// sums.
TEST(TracerRayQuery, SwitchOnWithoutRayQueryKeepsTheSoftwarePath) {
  // The ray-query variable is set before the device opens, so a new headless device sees it rather
  // than the shared one.
  ScopedEnv env(testing::EnvVars{{kRtVar, "1"}});
  auto opened = headless_device("rt");
  ASSERT_TRUE(std::holds_alternative<Gpu>(opened)) << std::get<std::string>(opened);
  GemTracer t = take(GemTracer::create(std::get<Gpu>(opened), 17, 3, testing::octahedron(0), std::nullopt,
                                       embedded::gem_standin_wgsl_text()));
  ASSERT_EQ(t.converge(scene::GemScene{}, 4, 4), std::nullopt);
  EXPECT_EQ(first_difference(take(t.readback_accum()), predicted(17, 3, 0, 4, 0), 17), "");
}

}  // namespace
}  // namespace morvane::gpu
