/*
 * Renders the fixed cloud still on the GPU. check_size tests the image against the device limits,
 * and CloudRenderer::create builds the accumulator, the uniform buffer and the compute pipeline.
 * converge then queues dispatches that each add a batch of samples into the accumulator, readback
 * copies it out, and tonemap turns each pixel's rgb sum and sample count into bytes.
 * render_cloud_to_png runs that sequence once, taking the look from the environment and the batch
 * from gpu::batch_from_env. The sample count sits in the fourth float of each pixel, so averaging
 * needs no count kept on the CPU.
 */
#include "cloud/cloud.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "gpu/commands.h"
#include "gpu/gem_tracer.h"
#include "output/png.h"
#include "shaders/sources.h"
#include "util/env.h"
#include "util/log.h"
#include "util/num.h"

namespace morvane::cloud {
namespace {

using namespace gpu::wgpu;
using gpu::MaybeError;
using gpu::Result;

// Sixteen bytes are four 4-byte floats, so a 1920 x 1080 image needs 1920 x 1080 x 16 = 33,177,600
// bytes of accumulator.
constexpr uint64_t kAccumTexel = 16;  // one vec4<f32> per pixel
// Waits (and progress lines) come every this many samples.
constexpr uint32_t kReportEvery = 64;

std::shared_ptr<spdlog::logger> cloud_log() { return log::get("morvane::cloud"); }

using gpu::take;

// The accumulator is one buffer bound whole, so the usable size is the smaller of the binding
// limit and the buffer limit.
uint64_t max_binding(const WGPULimits& limits) {
  return std::min(limits.maxStorageBufferBindingSize, limits.maxBufferSize);
}

std::string size_text(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Ceiling division. A side of 1920 gives 240 groups, and a side of 1921 gives 241.
uint32_t groups(uint32_t side) { return (side + kWorkgroupSide - 1) / kWorkgroupSide; }

// The ACES filmic fit (Narkowicz), clamped to [0, 1].
float aces(float c) {
  // Worked numbers: c = 1 gives a = 2.54 and b = 3.16, so about 0.804. c = 0 gives 0 / 0.14 = 0.
  const float a = c * (2.51f * c + 0.03f);
  const float b = c * (2.43f * c + 0.59f) + 0.14f;
  return num::clamp(a / b, 0.0f, 1.0f);
}

}  // namespace

float envf(const char* name, float fallback) { return env::f32_or(name, fallback); }

// The negated test also catches NaN, because NaN fails the comparison with 0, so it falls back to
// the default. Sigma must be finite and positive. Exposure need only be finite, so a negative
// exposure is accepted, and tone_byte turns the result black.
Look look_from_env() {
  Look look;
  look.sigma = envf(kSigmaVar, kDefaultSigma);
  if (!(std::isfinite(look.sigma) && look.sigma > 0.0f)) {
    cloud_log()->warn("{}={} is not a positive number; using {}", kSigmaVar, look.sigma, kDefaultSigma);
    look.sigma = kDefaultSigma;
  }
  look.exposure = envf(kExposureVar, kDefaultExposure);
  if (!std::isfinite(look.exposure)) {
    cloud_log()->warn("{}={} is not a finite number; using {}", kExposureVar, look.exposure, kDefaultExposure);
    look.exposure = kDefaultExposure;
  }
  return look;
}

// The sides are widened to 64 bits before multiplying, so 65536 x 65536 x 16 is compared in full
// and does not wrap. The checks run in order: a zero side, then the buffer size, then the
// workgroup counts.
std::optional<std::string> check_size(const WGPULimits& limits, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return "cannot render a cloud image of " + size_text(width, height) + " pixels";
  const uint64_t bytes = uint64_t{width} * height * kAccumTexel;
  if (bytes > max_binding(limits))
    return "a cloud image of " + size_text(width, height) + " pixels is too large for this GPU: its accumulator needs " +
           std::to_string(bytes) + " bytes, and the device binds at most " + std::to_string(max_binding(limits)) +
           " bytes in one buffer";
  const uint32_t most = limits.maxComputeWorkgroupsPerDimension;
  // Each side is a separate dimension of the dispatch grid, so each count is checked on its own
  // against the per-dimension limit.
  if (groups(width) > most || groups(height) > most)
    return "a cloud image of " + size_text(width, height) + " pixels needs " +
           size_text(groups(width), groups(height)) + " workgroups, more than the device's " + std::to_string(most) +
           " per side";
  return std::nullopt;
}

// Each take moves one created resource into its member or returns the error, stopping at the first
// failure. The order matters: the pipeline needs the module and the pipeline layout, and the bind
// group needs the group layout and both buffers, at bindings 0 and 1 as declared in entries.
Result<CloudRenderer> CloudRenderer::create(const gpu::Gpu& gpu, uint32_t width, uint32_t height) {
  if (auto e = check_size(gpu.limits(), width, height)) return *e;
  CloudRenderer r(gpu);
  r.width_ = width;
  r.height_ = height;
  const uint64_t accum_bytes = uint64_t{width} * height * kAccumTexel;
  if (auto e = take(r.accum_, gpu::make_buffer(gpu, "cloud-accum", accum_bytes,
                                               BufferUsage::Storage | BufferUsage::CopySrc)))
    return *e;
  if (auto e = take(r.uniforms_, gpu::make_buffer(gpu, "cloud-uniforms", kUniformsSize,
                                                  BufferUsage::Uniform | BufferUsage::CopyDst)))
    return *e;
  if (auto e = take(r.module_, gpu::make_shader(gpu, "cloud.wgsl", shaders::cloud_source()))) return *e;
  using Kind = gpu::LayoutEntry::Kind;
  const gpu::LayoutEntry entries[] = {{0, Kind::Uniform}, {1, Kind::Storage}};
  if (auto e = take(r.bgl_, gpu::make_bind_group_layout(gpu, "cloud-bgl", entries))) return *e;
  const WGPUBindGroupLayout layouts[] = {r.bgl_.get()};
  if (auto e = take(r.layout_, gpu::make_pipeline_layout(gpu, "cloud-layout", layouts))) return *e;
  if (auto e = take(r.pipeline_, gpu::make_compute_pipeline(gpu, "cloud-compute", r.layout_, r.module_, "main")))
    return *e;
  const gpu::BindEntry binds[] = {gpu::bind(0, r.uniforms_), gpu::bind(1, r.accum_)};
  if (auto e = take(r.group_, gpu::make_bind_group(gpu, "cloud-bg", r.bgl_, binds))) return *e;
  return r;
}

// frame_index is the number of samples already taken and becomes the seed word inside
// pack_uniforms. A batch of 0 is packed as 1. The uniform write is issued before the encoder is
// submitted.
MaybeError CloudRenderer::dispatch(Mode mode, const Look& look, uint32_t frame_index, uint32_t batch) {
  const UniformBytes bytes = pack_uniforms(mode, look, {width_, height_, frame_index, std::max(batch, 1u)});
  if (auto e = gpu::write_buffer(gpu_, uniforms_, 0, bytes)) return e;
  gpu::Encoder encoder;
  if (auto e = take(encoder, gpu::make_encoder(gpu_, "cloud-enc"))) return e;
  gpu::encode_dispatch(gpu_, encoder, pipeline_, group_, {groups(width_), groups(height_), 1});
  return gpu::submit(gpu_, std::move(encoder));
}

Result<std::vector<float>> CloudRenderer::readback() const {
  // The vector is sized at width x height x 4 floats, which matches the accumulator's 16 bytes per
  // pixel exactly.
  std::vector<float> out(std::size_t{width_} * height_ * 4);
  if (auto e = gpu::read_buffer_into(gpu_, accum_, std::as_writable_bytes(std::span(out)), "cloud-readback",
                                     "cloud-readback-enc"))
    return *e;
  return out;
}

// Example with spp 200 and batch 64: dispatches of 64, 64, 64 and 8 at frame indices 0, 64, 128
// and 192, with waits at 64, 128, 192 and 200. With batch 48, the totals run 48, 96, 144, 192 and
// 200, and every one except 48 reports.
MaybeError converge(CloudRenderer& renderer, Mode mode, const Look& look, uint32_t spp, uint32_t batch) {
  batch = std::max(batch, 1u);
  uint32_t done = 0;
  while (done < spp) {
    // The last dispatch is trimmed so the total lands exactly on spp.
    const uint32_t n = std::min(spp - done, batch);
    if (auto e = renderer.dispatch(mode, look, done, n)) return e;
    const uint32_t before = done;
    done += n;
    // A batch that is not a divisor of 64 still reports once per multiple
    // it passes.
    if (done / kReportEvery != before / kReportEvery || done == spp) {
      // Dispatches stay queued between report points. The wait makes the logged count a count of
      // samples the GPU has finished.
      if (auto e = renderer.gpu().wait_idle()) return e;
      cloud_log()->info("  sample {}/{}", done, spp);
    }
  }
  return std::nullopt;
}

uint8_t tone_byte(float exposed) {
  // Negative light (a negative exposure) is black, and the fit is taken
  // where it is computable: beyond 10^6 it is 1 to the last bit.
  float c = aces(num::clamp(exposed, 0.0f, 1e6f));
  // 0.45454544 is 1/2.2, the gamma the header names.
  c = std::pow(c, 0.45454544f);
  // c is at most 1, so 255 x c is at most 255. The saturating cast and the min still bound the
  // byte to 255.
  return static_cast<uint8_t>(std::min(num::saturate_cast<uint32_t>(255.0f * c), 255u));
}

image::Image tonemap(std::span<const float> accum, uint32_t width, uint32_t height, float exposure) {
  image::Image img = image::Image::blank(width, height, 3);
  // The loop takes the smaller of the image and the accumulator, so a short accumulator leaves the
  // rest of the blank image as it was instead of being read past its end.
  const std::size_t pixels = std::min(std::size_t{width} * height, accum.size() / 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    // The count is floored at 1, so a pixel with no samples divides its sum by 1 instead of by 0.
    // Example: a red sum of 3.2 over 16 samples at exposure 1.6 sends 0.32 into tone_byte.
    const float count = num::max(accum[4 * i + 3], 1.0f);
    for (std::size_t c = 0; c < 3; ++c) img.bytes[3 * i + c] = tone_byte(exposure * accum[4 * i + c] / count);
  }
  return img;
}

std::optional<std::string> render_cloud_to_png(Request request) {
  const auto started = std::chrono::steady_clock::now();
  // Zero samples would mean no dispatch, a count of 0 and a division by zero in the ms-per-sample
  // log, so the request is raised to 1.
  if (request.spp == 0) {
    cloud_log()->warn("cloud: 0 spp requested; rendering 1");
    request.spp = 1;
  }
  // The output path is checked before any GPU work, so a bad path costs no render.
  if (auto e = png::prepare_output(request.out)) return "write cloud png: " + *e;
  auto opened = gpu::headless_device("cloud");
  if (auto* e = std::get_if<std::string>(&opened)) return *e;
  const gpu::Gpu& gpu = std::get<gpu::Gpu>(opened);
  auto made = CloudRenderer::create(gpu, request.width, request.height);
  if (auto* e = std::get_if<std::string>(&made)) return *e;
  CloudRenderer& renderer = std::get<CloudRenderer>(made);

  const Look look = look_from_env();
  const std::string_view mode = mode_name(request.mode);
  cloud_log()->info("cloud [{}] {} spp at {}x{} (sigma {}, exposure {})", mode, request.spp, request.width,
                    request.height, look.sigma, look.exposure);
  if (auto e = converge(renderer, request.mode, look, request.spp, gpu::batch_from_env())) return *e;

  auto accum = renderer.readback();
  if (auto* e = std::get_if<std::string>(&accum)) return *e;
  const image::Image img = tonemap(std::get<std::vector<float>>(accum), request.width, request.height, look.exposure);
  if (auto e = png::write(request.out, img)) return "write cloud png: " + *e;

  // request.spp is at least 1 here, so the ms-per-sample division is defined.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  cloud_log()->info("CLOUD_DONE mode={} {}spp {}x{} in {:.2f}s ({:.1f} ms/sample) -> {}", mode, request.spp,
                    request.width, request.height, seconds, seconds * 1000.0 / request.spp, request.out);
  return std::nullopt;
}

}  // namespace morvane::cloud
