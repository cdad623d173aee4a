/*
 * Renders a particle burst on the GPU into a film of fixed-point integer counters, then grades it
 * to PNG. BurstRenderer::create allocates the film, uniform, scratch and packed buffers, one bind
 * group and the pipelines the chosen kernel needs. render clears the film and splits the particles
 * into slices; each slice rewrites the shared uniform buffer and is dispatched, in chunks for the
 * binned kernel, and packing kernels end with an unpack dispatch. film and counters read the
 * result back. render_burst_to_png and render_burst_anim chain device, renderer, render, readback
 * and grading, for a still or for a numbered frame sequence.
 */
#include "burst/burst.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "gpu/commands.h"
#include "output/png.h"
#include "shaders/sources.h"
#include "util/log.h"

namespace morvane::burst {
namespace {

using namespace gpu::wgpu;
using gpu::MaybeError;
using gpu::Result;

// The default time passed to usable_time for still renders.
constexpr float kDefaultT = 3.5f;

std::shared_ptr<spdlog::logger> burst_log() { return log::get("morvane::burst"); }

using gpu::take;

// One compute pass named after `labels.pass`.
void encode_particles(const gpu::Gpu& gpu, const gpu::Encoder& encoder, const gpu::ComputePipeline& pipeline,
                      const gpu::BindGroup& group, std::string_view label, std::array<uint32_t, 3> shape) {
  const gpu::Api& api = gpu.api();
  WGPUComputePassDescriptor desc{nullptr, to_view(label), nullptr};
  // The pass handle is released as soon as it ends; its commands stay recorded in the encoder
  // until that is submitted.
  WGPUComputePassEncoder pass = api.CommandEncoderBeginComputePass(encoder.get(), &desc);
  api.ComputePassEncoderSetPipeline(pass, pipeline.get());
  api.ComputePassEncoderSetBindGroup(pass, 0, group.get(), 0, nullptr);
  api.ComputePassEncoderDispatchWorkgroups(pass, shape[0], shape[1], shape[2]);
  api.ComputePassEncoderEnd(pass);
  api.ComputePassEncoderRelease(pass);
}

// The shader's entry point of each kernel.
std::string_view entry_point(Kernel kernel) {
  // Kernel::shipped, and any value outside the listed cases, falls through to the plain "main"
  // entry point.
  switch (kernel) {
    case Kernel::packed:
      return "main_packed";
    case Kernel::atomic:
      return "main_atomic";
    case Kernel::binned:
      return "main_binned";
    case Kernel::reference:
      return "main_reference";
    case Kernel::unwritten:
      return "main_unwritten";
    case Kernel::shipped:
      break;
  }
  return "main";
}

Result<gpu::Gpu> open_device(std::string_view label) { return gpu::headless_device(label); }

// The kernels that pack a pixel's sums into one word when the burst allows.
bool packing(Kernel kernel) { return kernel == Kernel::shipped || kernel == Kernel::packed; }

}  // namespace

Result<std::vector<uint32_t>> read_counters(const gpu::Gpu& gpu, const gpu::Buffer& film, uint64_t n) {
  // The buffer's byte size must equal exactly n counters, otherwise the read fails with a message
  // naming both counts.
  if (n * 4 != film.size)
    return "reading " + std::to_string(n) + " counters of \"" + film.label() + "\", which holds " +
           std::to_string(film.size / 4);
  std::vector<uint32_t> counters(n);
  if (auto e = gpu::read_buffer_into(gpu, film, std::as_writable_bytes(std::span(counters)), "burst-staging",
                                     "burst-staging"))
    return *e;
  return counters;
}

Result<std::vector<float>> readback(const gpu::Gpu& gpu, const gpu::Buffer& film, uint64_t n) {
  auto read = read_counters(gpu, film, n);
  if (auto* e = std::get_if<std::string>(&read)) return *e;
  const std::vector<uint32_t>& counters = std::get<std::vector<uint32_t>>(read);
  std::vector<float> out(n);
  // Counters are fixed-point sums, so a counter equal to kFixed reads as 1.0 and one of 3 * kFixed
  // reads as 3.0.
  constexpr float kUnit = 1.0f / kFixed;
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<float>(counters[i]) * kUnit;
  return out;
}

Result<BurstRenderer> BurstRenderer::create(const gpu::Gpu& gpu, uint32_t width, uint32_t height,
                                            const Labels& labels, Kernel kernel) {
  // The film shape is checked against the device limits before any buffer is made.
  if (auto e = check_film(gpu.limits(), width, height)) return *e;
  BurstRenderer r(gpu, labels, kernel);
  r.width_ = width;
  r.height_ = height;
  const uint64_t film_bytes = film_counters(width, height) * 4;
  // The film is CopyDst so render can zero it, and CopySrc so film and counters can read it back.
  if (auto e = take(r.film_, gpu::make_buffer(gpu, labels.film, film_bytes,
                                              BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc)))
    return *e;
  if (auto e = take(r.uniforms_, gpu::make_buffer(gpu, labels.uniforms, kUniformsSize,
                                                  BufferUsage::Uniform | BufferUsage::CopyDst)))
    return *e;
  // Only the binned kernel gets real scratch buffers and pass pipelines.
  const bool passes = kernel == Kernel::binned;
  if (auto e = make_scratch(gpu, std::string(labels.film), width, height, passes, r.passes_)) return *e;
  // The packed sums: one word a pixel for the packing kernels; the others
  // bind a few unused bytes.
  const uint64_t packed_bytes = packing(kernel) ? uint64_t{width} * height * 4 : 16;
  if (auto e = take(r.packed_, gpu::make_buffer(gpu, std::string(labels.film) + "-packed", packed_bytes,
                                                BufferUsage::Storage | BufferUsage::CopyDst)))
    return *e;
  using Kind = gpu::LayoutEntry::Kind;
  // Binding 0 is the uniform block and bindings 1 to 7 are storage: the film, five scratch
  // bindings and the packed sums, in the same order as binds below.
  const gpu::LayoutEntry entries[] = {{0, Kind::Uniform}, {1, Kind::Storage}, {2, Kind::Storage},
                                      {3, Kind::Storage}, {4, Kind::Storage}, {5, Kind::Storage},
                                      {6, Kind::Storage}, {7, Kind::Storage}};
  if (auto e = take(r.bgl_, gpu::make_bind_group_layout(gpu, labels.bgl, entries))) return *e;
  if (auto e = take(r.module_, gpu::make_shader(gpu, "burst.wgsl", shaders::burst_source()))) return *e;
  const WGPUBindGroupLayout layouts[] = {r.bgl_.get()};
  if (auto e = take(r.layout_, gpu::make_pipeline_layout(gpu, labels.layout, layouts))) return *e;
  if (auto e = take(r.pipeline_,
                    gpu::make_compute_pipeline(gpu, labels.pipeline, r.layout_, r.module_, entry_point(kernel))))
    return *e;
  if (passes) {
    if (auto e = make_pass_pipelines(gpu, std::string(labels.pipeline), r.layout_, r.module_, r.passes_)) return *e;
  }
  // Packing kernels also need the atomic entry point, used for frames that do not pack, and the
  // unpack entry point, run after the slices.
  if (packing(kernel)) {
    const std::string label(labels.pipeline);
    if (auto e = take(r.unpacked_pipeline_, gpu::make_compute_pipeline(gpu, label + "-atomic", r.layout_, r.module_,
                                                                       entry_point(Kernel::atomic))))
      return *e;
    if (auto e = take(r.unpack_, gpu::make_compute_pipeline(gpu, label + "-unpack", r.layout_, r.module_, "unpack")))
      return *e;
  }
  const auto scratch = scratch_binds(r.passes_);
  const gpu::BindEntry binds[] = {gpu::bind(0, r.uniforms_), gpu::bind(1, r.film_), scratch[0], scratch[1],
                                  scratch[2],                scratch[3],              scratch[4], gpu::bind(7, r.packed_)};
  if (auto e = take(r.group_, gpu::make_bind_group(gpu, labels.group, r.bgl_, binds))) return *e;
  // A film-sized zero block. render writes it over the film, and its leading bytes over the packed
  // buffer, on every packed frame.
  r.zeros_.assign(film_bytes, std::byte{0});
  return r;
}

MaybeError BurstRenderer::render(const Frame& frame) {
  // Uses the device's per-dimension workgroup limit; slice and chunk sizes take their declared
  // defaults.
  return render(frame, gpu_.limits().maxComputeWorkgroupsPerDimension);
}

MaybeError BurstRenderer::render(const Frame& frame, uint32_t max_per_dimension, uint32_t particles_per_dispatch,
                                 uint32_t chunk_steps) {
  if (frame.width != width_ || frame.height != height_)
    return "a burst frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
           " pixels given to a film of " + std::to_string(width_) + " x " + std::to_string(height_);
  // The film is cleared on every render, so one renderer can draw many frames without carrying
  // sums over.
  if (auto e = gpu::write_buffer(gpu_, film_, 0, zeros_)) return e;
  // Packing also depends on the frame (packs), so a packing kernel may take the atomic path for
  // some frames.
  const bool packed = packing(kernel_) && packs(frame);
  if (packed) {
    if (auto e = gpu::write_buffer(gpu_, packed_, 0, std::span(zeros_).first(packed_.size))) return e;
  }
  // Slices add the same integers to the film as one dispatch would, and
  // the film's sums do not depend on their order, so slicing changes no bit.
  const uint32_t slice = std::max(particles_per_dispatch, 1u);
  const bool report = frame.count > slice;
  uint32_t first = 0;
  // The do-while runs once even for zero particles, with an empty slice. For example, 2,500,000
  // particles in slices of 1,000,000 run as 1,000,000, 1,000,000 and 500,000.
  do {
    const uint32_t n = std::min(slice, frame.count - first);
    if (auto e = encode_slice(frame, {first, first + n}, max_per_dimension, chunk_steps, packed)) return e;
    // Waiting after each slice means the logged count is of finished particles.
    if (auto e = gpu_.wait_idle()) return e;
    first += n;
    if (report) burst_log()->info("  {}/{} particles", first, frame.count);
  } while (first < frame.count);
  if (!packed) return std::nullopt;
  // Packed frames need one more dispatch, of the unpack entry point sized by the pixel count,
  // which completes before render returns.
  gpu::Encoder encoder;
  if (auto e = take(encoder, gpu::make_encoder(gpu_, labels_.encoder))) return e;
  const uint64_t pixels = uint64_t{width_} * height_;
  encode_particles(gpu_, encoder, unpack_, group_, labels_.pass,
                   dispatch_shape(static_cast<uint32_t>(pixels), max_per_dimension));
  if (auto e = gpu::submit(gpu_, std::move(encoder))) return e;
  return gpu_.wait_idle();
}

MaybeError BurstRenderer::encode_slice(const Frame& frame, Slice slice, uint32_t max_per_dimension,
                                       uint32_t chunk_steps, bool packed) {
  if (kernel_ != Kernel::binned) {
    // Non-binned kernels run a whole slice in one dispatch after a single uniform write.
    if (auto e = gpu::write_buffer(gpu_, uniforms_, 0, pack_uniforms(frame, slice))) return e;
    const auto shape = dispatch_shape(slice.end - slice.first, max_per_dimension);
    // An empty shape means there is nothing to dispatch, so no encoder is made or submitted.
    if (shape[0] == 0) return std::nullopt;
    gpu::Encoder encoder;
    if (auto e = take(encoder, gpu::make_encoder(gpu_, labels_.encoder))) return e;
    // A packing kernel on a frame that does not pack runs the atomic pipeline instead.
    const bool fallback = packing(kernel_) && !packed;
    encode_particles(gpu_, encoder, fallback ? unpacked_pipeline_ : pipeline_, group_, labels_.pass, shape);
    return gpu::submit(gpu_, std::move(encoder));
  }
  // Chunks in queue order: each chunk's uniform block is written after the
  // previous chunk's submission and before its own.
  const uint32_t substeps = substeps_for(frame.t);
  // The chunk size comes from the substep count for the frame's time and from chunk_steps; the
  // last chunk may be shorter.
  const uint32_t chunk = chunk_particles(substeps, chunk_steps);
  for (uint32_t first = slice.first; first < slice.end;) {
    const uint32_t n = std::min(chunk, slice.end - first);
    if (auto e = gpu::write_buffer(gpu_, uniforms_, 0, pack_uniforms(frame, {first, first + n}))) return e;
    gpu::Encoder encoder;
    if (auto e = take(encoder, gpu::make_encoder(gpu_, labels_.encoder))) return e;
    encode_chunk(gpu_, encoder, passes_, pipeline_, group_, labels_.pass, width_, height_, n, substeps,
                 max_per_dimension);
    if (auto e = gpu::submit(gpu_, std::move(encoder))) return e;
    first += n;
  }
  return std::nullopt;
}

// film and counters read the same buffer: film scales it to floats, while counters returns the raw
// fixed-point integers.
Result<std::vector<float>> BurstRenderer::film() const { return readback(gpu_, film_, film_counters(width_, height_)); }

Result<std::vector<uint32_t>> BurstRenderer::counters() const {
  return read_counters(gpu_, film_, film_counters(width_, height_));
}

std::optional<std::string> render_burst_to_png(const std::string& path, uint32_t count, uint32_t width,
                                               uint32_t height, uint32_t seed, float t) {
  // An unusable t is replaced through usable_time, and its note is logged as a warning.
  const UsableTime time = usable_time(t, kDefaultT);
  if (time.note) burst_log()->warn("burst: {}", *time.note);
  // The output path is prepared before any GPU work, so a bad path fails before a device is
  // opened.
  if (auto e = png::prepare_output(path)) return "failed to write PNG: " + *e;
  if (auto e = check_film_shape(width, height)) return *e;
  auto opened = open_device(kStillLabels.device);
  if (auto* e = std::get_if<std::string>(&opened)) return *e;
  // create gets four arguments here, so the renderer uses the default value of its kernel
  // parameter.
  auto made = BurstRenderer::create(std::get<gpu::Gpu>(opened), width, height, kStillLabels);
  if (auto* e = std::get_if<std::string>(&made)) return *e;
  BurstRenderer& renderer = std::get<BurstRenderer>(made);

  const Frame frame{count, width, height, seed, time.t, still_field_time(time.t)};
  burst_log()->info("integrating {} particles, {} steps, t={} at {}x{} ...", count, substeps_for(time.t), time.t,
                    width, height);
  if (auto e = renderer.render(frame)) return *e;
  auto film = renderer.film();
  if (auto* e = std::get_if<std::string>(&film)) return *e;
  if (auto e = png::write(path, grade(std::get<std::vector<float>>(film), width, height)))
    return "failed to write PNG: " + *e;
  burst_log()->info("wrote {}", path);
  return std::nullopt;
}

std::optional<std::string> render_burst_anim(const std::string& dir, uint32_t frames, uint32_t count, uint32_t width,
                                             uint32_t height, uint32_t seed) {
  std::error_code ignored;
  // Any error from creating the directory is discarded; nothing here checks that the directory
  // exists.
  std::filesystem::create_directories(dir, ignored);
  if (auto e = check_film_shape(width, height)) return *e;
  auto opened = open_device(kAnimLabels.device);
  if (auto* e = std::get_if<std::string>(&opened)) return *e;
  auto made = BurstRenderer::create(std::get<gpu::Gpu>(opened), width, height, kAnimLabels);
  if (auto* e = std::get_if<std::string>(&made)) return *e;
  BurstRenderer& renderer = std::get<BurstRenderer>(made);

  // One device and renderer serve every frame, and render clears the film each time. Frame 7 is
  // written to dir/frame_0007.png.
  for (uint32_t i = 0; i < frames; ++i) {
    const float t = anim_time(i, frames);
    if (auto e = renderer.render({count, width, height, seed, t, anim_field_time(t, i)})) return *e;
    auto film = renderer.film();
    if (auto* e = std::get_if<std::string>(&film)) return *e;
    const std::string name = fmt::format("{}/frame_{:04}.png", dir, i);
    if (auto e = png::write(name, grade(std::get<std::vector<float>>(film), width, height)))
      return "failed to write frame: " + *e;
    // Progress is logged on every 15th frame and on the last one: 40 frames log 0, 15, 30 and 39.
    if (i % 15 == 0 || i + 1 == frames) burst_log()->info("  frame {}/{}  t={:.2f}", i, frames, t);
  }
  // With zero frames the loop is skipped and only this line is logged.
  burst_log()->info("wrote {} frames to {}/", frames, dir);
  return std::nullopt;
}

}  // namespace morvane::burst
