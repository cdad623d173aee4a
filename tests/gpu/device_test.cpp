// The GPU layer on the real device (lavapipe in CI): compute dispatches,
// uploads and readbacks, and the errors that must never turn into silent
// zero results.
#include "gpu/device.h"
#include "support/shared_gpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gpu/commands.h"
#include "gpu/resources.h"
#include "gpu/webgpu_lib.h"
#include "support/scoped_env.h"

namespace morvane::gpu {
namespace {

using wgpu::BufferUsage::CopyDst;
using wgpu::BufferUsage::CopySrc;
using wgpu::BufferUsage::Storage;
using wgpu::BufferUsage::Uniform;

// Unwraps a Result that holds either the value or an error string: on an error it records a gtest
// failure with the message and throws, so the test stops there instead of working on a missing
// object; otherwise it moves the value out.
template <class T>
T take(Result<T> r) {
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    throw std::runtime_error(*e);
  }
  return std::get<T>(std::move(r));
}

// Views the vector's elements as read-only bytes without copying, in the form the upload calls
// take.
template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& v) {
  return std::as_bytes(std::span<const T>(v));
}

// Reads back raw bytes as whole values of T: a trailing partial element is dropped, so 10 bytes
// read as uint32_t give 2 values. memcpy is used rather than a pointer cast, so the byte buffer's
// alignment does not matter.
template <class T>
std::vector<T> values_of(const std::vector<std::byte>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

using testing::ScopedEnv;

// Fixture whose tests reach the device through gpu() from SharedGpu.
class GpuTest : public testing::SharedGpu {
 protected:

  // A compute pipeline over one layout, with the bind group of `entries`.
  struct Program {
    // The four objects are held together so the pipeline and the layouts it was made from stay
    // alive as long as the caller keeps the Program.
    BindGroupLayout bgl;
    PipelineLayout layout;
    ShaderModule module;
    ComputePipeline pipeline;
  };
  // Builds in dependency order: bind group layout, pipeline layout over that one layout as group
  // 0, WGSL module, then the pipeline with entry point "main". Any failing step fails the test
  // through take.
  Program program(std::string_view wgsl, std::span<const LayoutEntry> entries) {
    Program p;
    p.bgl = take(make_bind_group_layout(gpu(), "test-bgl", entries));
    // p.bgl keeps ownership; the raw handle and the one-element span over it are only needed
    // during the make_pipeline_layout call.
    wgpu::WGPUBindGroupLayout raw = p.bgl.get();
    p.layout = take(make_pipeline_layout(gpu(), "test-layout", std::span(&raw, 1)));
    p.module = take(make_shader(gpu(), "test.wgsl", wgsl));
    p.pipeline = take(make_compute_pipeline(gpu(), "test-pipeline", p.layout, p.module, "main"));
    return p;
  }

};

// Each invocation i below params.n reads src[i] and writes x*x+7 and x*scale+0.5. The guard
// matters because dispatches are rounded up to whole workgroups of 64.
constexpr std::string_view kTransform = R"(
struct Params { n: u32, scale: f32 }
@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var<storage, read> src: array<u32>;
@group(0) @binding(2) var<storage, read_write> ints: array<u32>;
@group(0) @binding(3) var<storage, read_write> floats: array<f32>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let i = id.x;
  if (i >= params.n) { return; }
  let x = src[i];
  ints[i] = x * x + 7u;
  floats[i] = f32(x) * params.scale + 0.5;
}
)";

// Binding numbers and kinds match the shader's declarations one for one: uniform, read-only
// storage, then two read-write storage arrays.
const LayoutEntry kTransformLayout[] = {
    {0, LayoutEntry::Kind::Uniform},
    {1, LayoutEntry::Kind::ReadOnlyStorage},
    {2, LayoutEntry::Kind::Storage},
    {3, LayoutEntry::Kind::Storage},
};

TEST_F(GpuTest, AdapterIsARealBackend) {
  // Null is the backend type with no real GPU behind it; a real adapter also reports a non-empty
  // name.
  EXPECT_NE(gpu().adapter().backend, wgpu::WGPUBackendType::Null);
  EXPECT_FALSE(gpu().adapter().name.empty());
  // The device was granted the adapter's storage binding and buffer sizes
  // and storage buffer count.
  EXPECT_EQ(gpu().limits().maxStorageBufferBindingSize, gpu().adapter().limits.maxStorageBufferBindingSize);
  EXPECT_EQ(gpu().limits().maxBufferSize, gpu().adapter().limits.maxBufferSize);
  EXPECT_EQ(gpu().limits().maxStorageBuffersPerShaderStage, gpu().adapter().limits.maxStorageBuffersPerShaderStage);
}

// Counts that are and are not multiples of the workgroup size; the padding
// past n must stay untouched by the guarded invocations.
TEST_F(GpuTest, ComputeTransformReadsBackEveryElement) {
  // One pipeline is built and reused for every size below.
  Program p = program(kTransform, kTransformLayout);
  // 64 fills exactly one workgroup; 1, 1000 and 4097 leave a partial last group, and 4097 needs 65
  // groups.
  for (uint32_t n : {1u, 64u, 1000u, 4097u}) {
    SCOPED_TRACE(n);
    constexpr uint32_t kPad = 64;
    constexpr uint32_t kSentinel = 0xDEADBEEF;
    std::vector<uint32_t> input(n);
    // The product wraps in 32 bits and the shift keeps 16 bits, so every input is below 65536.
    // x*x+7 then fits in u32, and f32(x) is exact.
    for (uint32_t i = 0; i < n; ++i) input[i] = i * 2654435761u >> 16;
    // Host mirror of the WGSL Params struct (n, then scale), padded to 16 bytes; the shader reads
    // only the first 8.
    struct { uint32_t n; float scale; uint32_t pad[2]; } params{n, 0.25f, {0, 0}};
    // Both output buffers start as this pattern over n+64 elements, so any write at or past n is
    // visible in the readback.
    std::vector<uint32_t> sentinel(n + kPad, kSentinel);

    Buffer ubo = take(make_buffer_with(gpu(), "test-params", std::as_bytes(std::span(&params, 1)), Uniform));
    Buffer src = take(make_buffer_with(gpu(), "test-src", bytes_of(input), Storage));
    // CopySrc is needed on the outputs so read_buffer can copy them out.
    Buffer ints = take(make_buffer_with(gpu(), "test-ints", bytes_of(sentinel), Storage | CopySrc));
    Buffer floats = take(make_buffer_with(gpu(), "test-floats", bytes_of(sentinel), Storage | CopySrc));
    const BindEntry entries[] = {bind(0, ubo), bind(1, src), bind(2, ints), bind(3, floats)};
    BindGroup group = take(make_bind_group(gpu(), "test-bg", p.bgl, entries));

    Encoder enc = take(make_encoder(gpu(), "test-enc"));
    // Ceiling division: n=1000 gives (1000+63)/64 = 16 groups, or 1024 invocations, of which the
    // last 24 return at the guard.
    encode_dispatch(gpu(), enc, p.pipeline, group, {(n + 63) / 64, 1, 1});
    // submit yields nullopt on success and an error string otherwise.
    ASSERT_EQ(submit(gpu(), std::move(enc)), std::nullopt);

    auto got_ints = values_of<uint32_t>(take(read_buffer(gpu(), ints, "test-readback")));
    auto got_floats = values_of<float>(take(read_buffer(gpu(), floats, "test-readback")));
    // The readback covers the whole buffer, padding included.
    ASSERT_EQ(got_ints.size(), n + kPad);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(got_ints[i], input[i] * input[i] + 7u) << "at " << i;
      // Exact float equality holds: x is below 65536, and 0.25 and 0.5 are powers of two, so
      // x*0.25+0.5 needs at most 18 significant bits and rounds the same on CPU and GPU.
      ASSERT_EQ(got_floats[i], static_cast<float>(input[i]) * 0.25f + 0.5f) << "at " << i;
    }
    for (uint32_t i = n; i < n + kPad; ++i) {
      uint32_t float_bits = 0;
      // The float slots were filled with an integer bit pattern, so they are compared as raw bits
      // rather than as float values.
      std::memcpy(&float_bits, &got_floats[i], 4);
      ASSERT_EQ(got_ints[i], kSentinel) << "written past n at " << i;
      ASSERT_EQ(float_bits, kSentinel) << "written past n at " << i;
    }
  }
}

TEST_F(GpuTest, WgslErrorIsReportedWithItsLabel) {
  // Assigning the float literal 1.5 to a u32 is a WGSL type error.
  auto r = make_shader(gpu(), "broken.wgsl", "@compute @workgroup_size(1) fn main() { let x: u32 = 1.5; }");
  auto* e = std::get_if<std::string>(&r);
  ASSERT_NE(e, nullptr) << "a shader with a type error compiled";
  // The message must name the shader's label so the failing source can be found.
  EXPECT_NE(e->find("broken.wgsl"), std::string::npos) << *e;
  EXPECT_NE(e->find("error"), std::string::npos) << *e;
  // The error was consumed by its scope: the device stays usable.
  EXPECT_EQ(gpu().poll(), std::nullopt);
  // A valid shader compiling afterwards shows the failure did not spoil later work.
  auto ok = make_shader(gpu(), "fine.wgsl", "@compute @workgroup_size(1) fn main() {}");
  EXPECT_TRUE(std::holds_alternative<ShaderModule>(ok));
}

// A binding smaller than the shader's array is a dispatch-time validation
// error: submit must say so rather than leave a zero buffer behind.
TEST_F(GpuTest, InvalidDispatchFailsAtSubmit) {
  // The array is fixed at 64 vec4<f32>, which is 1024 bytes, far more than the 16-byte buffer
  // bound to it.
  constexpr std::string_view wgsl = R"(
@group(0) @binding(0) var<storage, read_write> out: array<vec4<f32>, 64>;
@compute @workgroup_size(1) fn main() { out[0] = vec4<f32>(1.0); }
)";
  const LayoutEntry layout[] = {{0, LayoutEntry::Kind::Storage}};
  Program p = program(wgsl, layout);
  // 16 bytes hold a single vec4<f32>.
  Buffer small = take(make_buffer(gpu(), "test-small", 16, Storage));
  const BindEntry entries[] = {bind(0, small)};
  auto group = make_bind_group(gpu(), "test-bg", p.bgl, entries);
  // The error may come from make_bind_group or from submit; either way it must name the label of
  // the object at fault.
  if (auto* e = std::get_if<std::string>(&group)) {
    // Some implementations reject the binding already here.
    EXPECT_NE(e->find("test-bg"), std::string::npos) << *e;
    return;
  }
  Encoder enc = take(make_encoder(gpu(), "test-enc"));
  encode_dispatch(gpu(), enc, p.pipeline, std::get<BindGroup>(group), {1, 1, 1});
  MaybeError err = submit(gpu(), std::move(enc));
  ASSERT_TRUE(err.has_value()) << "an invalid dispatch was submitted silently";
  // The submit error carries the encoder's label.
  EXPECT_NE(err->find("test-enc"), std::string::npos) << *err;
}

TEST_F(GpuTest, SizesTheDeviceCannotTakeAreRefusedUpFront) {
  struct Case { const char* what; Result<Buffer> result; };
  // Both results are made while the array is built, before the loop inspects them.
  Case cases[] = {
      {"empty", make_buffer(gpu(), "test-empty", 0, Storage)},
      {"too large", make_buffer(gpu(), "test-huge", gpu().limits().maxBufferSize + 4, Storage)},
  };
  for (Case& c : cases) {
    auto* e = std::get_if<std::string>(&c.result);
    ASSERT_NE(e, nullptr) << c.what;
    // Each error must carry the buffer's label; "test-" is the prefix both labels share.
    EXPECT_NE(e->find("test-"), std::string::npos) << *e;
  }
  // One texel wider than the largest 2D dimension the device takes.
  auto tex = make_texture(gpu(), {"test-wide", gpu().limits().maxTextureDimension2D + 1, 4,
                                  wgpu::WGPUTextureFormat::RGBA8Unorm, wgpu::TextureUsage::CopyDst});
  EXPECT_TRUE(std::holds_alternative<std::string>(tex));
  // poll returning nullopt shows the device saw no error from these calls.
  EXPECT_EQ(gpu().poll(), std::nullopt) << "a refused size still reached the device";
}

// RGBA8 upload and readback through rows padded to 256 bytes: width 17 is
// 68 bytes per row (pitch 256), width 64 is exactly one pitch.
TEST_F(GpuTest, Rgba8TextureRoundTripsThroughPaddedRows) {
  for (uint32_t width : {17u, 64u}) {
    SCOPED_TRACE(width);
    const uint32_t height = 5;
    // i*7+3 truncated to a byte makes neighbouring bytes and rows differ, so a wrong row offset or
    // pitch shows up as a mismatch.
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    Texture tex = take(make_texture(gpu(), {"test-rgba8", width, height, wgpu::WGPUTextureFormat::RGBA8Unorm,
                                            wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc |
                                                wgpu::TextureUsage::TextureBinding}));
    // Source rows are tightly packed, width*4 bytes each.
    ASSERT_EQ(write_texture(gpu(), tex, width, height, width * 4, bytes_of(pixels)), std::nullopt);
    // With 4 bytes per texel the readback returns tightly packed rows, as the direct comparison
    // with pixels requires.
    auto back = values_of<uint8_t>(take(read_texture(gpu(), tex, width, height, 4, "test-rb", "test-rb-enc")));
    EXPECT_EQ(back, pixels);
  }
}

// A compute pass that samples an sRGB texture through a sampler and writes
// a float storage texture: the binding kinds the tracer uses.
TEST_F(GpuTest, SampledTextureFeedsStorageTexture) {
  // Guarded by the storage texture's size; uv is the texel centre, and alpha stores x+100*y so
  // every output texel can be told apart.
  constexpr std::string_view wgsl = R"(
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var smp: sampler;
@group(0) @binding(2) var dst: texture_storage_2d<rgba32float, write>;
@compute @workgroup_size(8, 8) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let size = textureDimensions(dst);
  if (id.x >= size.x || id.y >= size.y) { return; }
  let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(size);
  let c = textureSampleLevel(src, smp, uv, 0.0);
  textureStore(dst, vec2<i32>(id.xy), vec4<f32>(c.rgb, f32(id.x + 100u * id.y)));
}
)";
  const LayoutEntry layout[] = {
      {0, LayoutEntry::Kind::SampledFloat},
      {1, LayoutEntry::Kind::FilteringSampler},
      {2, LayoutEntry::Kind::StorageTexture, wgpu::WGPUTextureFormat::RGBA32Float,
       wgpu::WGPUStorageTextureAccess::WriteOnly},
  };
  Program p = program(wgsl, layout);
  // w=17 needs 3 groups of 8 in x, which is 24 invocations with 7 returning at the guard; h=3 uses
  // 3 of the 8 rows of one group.
  const uint32_t w = 17, h = 3;
  // One sRGB texel of value 188 is linear 0.5 (within 8-bit precision).
  std::vector<uint8_t> texel = {188, 188, 188, 255};
  // A 1x1 source means every uv samples the same texel, so the expected colour does not depend on
  // filtering or address mode.
  Texture src = take(make_texture(gpu(), {"test-srgb", 1, 1, wgpu::WGPUTextureFormat::RGBA8UnormSrgb,
                                          wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding}));
  ASSERT_EQ(write_texture(gpu(), src, 1, 1, 4, bytes_of(texel)), std::nullopt);
  TextureView src_view = take(make_view(gpu(), src));
  // Only the label is set; every other sampler field keeps its default.
  Sampler smp = take(make_sampler(gpu(), {.label = "test-sampler"}));
  Texture dst = take(make_texture(gpu(), {"test-accum", w, h, wgpu::WGPUTextureFormat::RGBA32Float,
                                          wgpu::TextureUsage::StorageBinding | wgpu::TextureUsage::CopySrc}));
  TextureView dst_view = take(make_view(gpu(), dst));
  const BindEntry entries[] = {bind(0, src_view), bind(1, smp), bind(2, dst_view)};
  BindGroup group = take(make_bind_group(gpu(), "test-bg", p.bgl, entries));
  Encoder enc = take(make_encoder(gpu(), "test-enc"));
  encode_dispatch(gpu(), enc, p.pipeline, group, {(w + 7) / 8, (h + 7) / 8, 1});
  ASSERT_EQ(submit(gpu(), std::move(enc)), std::nullopt);

  // 16 bytes per texel for rgba32float, so each texel reads as four floats.
  auto px = values_of<float>(take(read_texture(gpu(), dst, w, h, 16, "test-rb", "test-rb-enc")));
  ASSERT_EQ(px.size(), size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float* p4 = &px[(y * w + x) * 4];
      // Red is checked with a tolerance because 188 decodes to only approximately 0.5.
      EXPECT_NEAR(p4[0], 0.5f, 0.01f);
      // Alpha is compared exactly; x+100*y is at most 216, an integer a float holds exactly.
      EXPECT_EQ(p4[3], static_cast<float>(x + 100 * y)) << x << "," << y;
    }
}

// An error outside any scope arrives through the device's callback; every
// later synchronous step must return it (a readback must not hand back the
// zeros of a failed render). Own device: the error poisons it for good.
TEST(GpuErrors, UncapturedErrorFailsEveryLaterStep) {
  // headless_device yields either a Gpu or an error string.
  auto opened = headless_device("poisoned");
  ASSERT_TRUE(std::holds_alternative<Gpu>(opened)) << std::get<std::string>(opened);
  const Gpu& gpu = std::get<Gpu>(opened);
  Buffer buf = take(make_buffer(gpu, "test-target", 16, CopyDst | CopySrc));
  // Eight zero words, 32 bytes, written at offset 8 into a 16-byte buffer, end at byte 40, past
  // its end.
  const uint32_t words[8] = {};
  // Past the end of the buffer, bypassing write_buffer's own check.
  gpu.api().QueueWriteBuffer(gpu.queue(), buf.get(), 8, words, sizeof words);
  MaybeError polled = gpu.poll();
  ASSERT_TRUE(polled.has_value());
  EXPECT_NE(polled->find("validation"), std::string::npos) << *polled;
  // wait_idle returns the very same error, so it stays on the device after poll.
  EXPECT_EQ(gpu.wait_idle(), polled);
  auto read = read_buffer(gpu, buf, "test-readback");
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  // The failed readback repeats the stored error instead of returning the buffer's contents.
  EXPECT_NE(std::get<std::string>(read).find(*polled), std::string::npos);
}

TEST(WebgpuLibrary, MissingLibraryGivesAClearError) {
  // For this scope the library variable names a path that does not exist; the error must say what
  // went wrong and show that path.
  ScopedEnv env(testing::EnvVars{{kWebgpuLibVar, "/nonexistent/morvane/libwebgpu_wrapper.so"}});
  auto r = headless_device("test");
  auto* e = std::get_if<std::string>(&r);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->find("WebGPU library not found"), std::string::npos) << *e;
  EXPECT_NE(e->find("/nonexistent/morvane/libwebgpu_wrapper.so"), std::string::npos) << *e;
}

TEST(WebgpuLibrary, AFileThatIsNotTheLibraryIsRefused) {
  // A real shared object without the WebGPU functions.
  const char* libm = "/lib/x86_64-linux-gnu/libm.so.6";
  // The test is skipped where that library file is absent.
  if (!std::filesystem::exists(libm)) GTEST_SKIP() << libm << " is not on this system";
  ScopedEnv env(testing::EnvVars{{kWebgpuLibVar, libm}});
  // load_api is called on its own, so the refusal happens while resolving functions and before any
  // device is made.
  auto r = load_api();
  auto* e = std::get_if<std::string>(&r);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->find("lacks the function wgpu"), std::string::npos) << *e;
}

TEST(DeviceExtras, RaisesOnlyStorageBindingBufferSizeAndStorageBufferCount) {
  // Every limit starts undefined and only the four set below are given, so the test can tell which
  // ones get copied.
  AdapterFacts adapter;
  adapter.limits = wgpu::undefined_limits();
  adapter.limits.maxStorageBufferBindingSize = 1ull << 27;
  adapter.limits.maxBufferSize = 1ull << 32;
  adapter.limits.maxStorageBuffersPerShaderStage = 10;
  // Set on the adapter but expected to stay undefined in the result.
  adapter.limits.maxTextureDimension2D = 16384;
  // Unset, "1" and "yes" for kRtVar must all give the same extras.
  for (std::optional<std::string> rt : {std::optional<std::string>(), std::optional<std::string>("1"),
                                        std::optional<std::string>("yes")}) {
    ScopedEnv env(testing::EnvVars{{kRtVar, rt}});
    DeviceExtras extras = rt_device_extras(adapter);
    EXPECT_TRUE(extras.features.empty());
    EXPECT_FALSE(extras.experimental);
    // These three come straight from the adapter's values.
    EXPECT_EQ(extras.limits.maxStorageBufferBindingSize, 1ull << 27);
    EXPECT_EQ(extras.limits.maxBufferSize, 1ull << 32);
    EXPECT_EQ(extras.limits.maxStorageBuffersPerShaderStage, 10u);
    // Everything else keeps the WebGPU default.
    EXPECT_EQ(extras.limits.maxTextureDimension2D, wgpu::kLimitU32Undefined);
    EXPECT_EQ(extras.limits.maxUniformBufferBindingSize, wgpu::kLimitU64Undefined);
  }
}

}  // namespace
}  // namespace morvane::gpu
