/*
 * Creates and drives two compute passes. PhotonTracer accumulates photons into a caustic grid of
 * three 32-bit fixed-point counters per texel. Tracer renders into a buffer of four floats per
 * pixel and binds that same caustic grid read-only at slot 2, so it needs a PhotonTracer when
 * created. The check_ functions turn sizes that the device's binding or workgroup limits cannot
 * hold into error text before anything is allocated. clear zeroes the caustic and its dispatch
 * count. resize rebuilds the accumulation and restarts its frame count, and the readbacks copy
 * either buffer to the CPU.
 */
#include "prism/passes.h"

#include <algorithm>

#include "gpu/commands.h"
#include "prism/uniforms.h"
#include "shaders/sources.h"
#include "util/checked.h"

namespace morvane::prism {
namespace {

using namespace gpu::wgpu;
using gpu::MaybeError;
using gpu::Result;

using gpu::take;

uint64_t bindable_bytes(const WGPULimits& limits) {
  // A buffer that is bound must respect both limits, so the smaller one applies.
  return std::min(limits.maxStorageBufferBindingSize, limits.maxBufferSize);
}

std::string size_text(uint32_t a, uint32_t b) { return std::to_string(a) + " x " + std::to_string(b); }

// Records one compute pass with the pipeline and the bind group at index 0. The pass is ended and
// released before the encoder is submitted.
void encode_pass(const gpu::Gpu& gpu, const gpu::Encoder& encoder, const gpu::ComputePipeline& pipeline,
                 const gpu::BindGroup& group, std::string_view label, std::array<uint32_t, 3> shape) {
  const gpu::Api& api = gpu.api();
  WGPUComputePassDescriptor desc{nullptr, to_view(label), nullptr};
  WGPUComputePassEncoder pass = api.CommandEncoderBeginComputePass(encoder.get(), &desc);
  api.ComputePassEncoderSetPipeline(pass, pipeline.get());
  api.ComputePassEncoderSetBindGroup(pass, 0, group.get(), 0, nullptr);
  api.ComputePassEncoderDispatchWorkgroups(pass, shape[0], shape[1], shape[2]);
  api.ComputePassEncoderEnd(pass);
  api.ComputePassEncoderRelease(pass);
}

template <std::size_t N>
std::span<const std::byte> bytes_of(const std::array<std::byte, N>& a) {
  return std::span<const std::byte>(a.data(), a.size());
}

}  // namespace

std::optional<std::string> check_caustic_size(const WGPULimits& limits, uint32_t res_u, uint32_t res_v) {
  if (res_u == 0 || res_v == 0) return "a caustic grid of " + size_text(res_u, res_v) + " texels is empty";
  // Twelve bytes per texel. The texel count of two 32-bit sides fits in 64 bits, and checked::mul
  // catches overflow from the factor of 12. A 1024 x 1024 grid needs 12,582,912 bytes.
  const auto bytes = checked::mul(uint64_t{res_u} * res_v, 12);
  const uint64_t most = bindable_bytes(limits);
  if (!bytes || *bytes > most)
    return "a caustic grid of " + size_text(res_u, res_v) + " texels is too large for this GPU: the device binds at most " +
           std::to_string(most) + " bytes in one buffer";
  return std::nullopt;
}

std::optional<std::string> check_accum_size(const WGPULimits& limits, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return "an image of " + size_text(width, height) + " pixels is empty";
  // Sixteen bytes per pixel: 1280 x 800 needs 16,384,000 bytes.
  const auto bytes = checked::mul(uint64_t{width} * height, 16);
  const uint64_t most = bindable_bytes(limits);
  if (!bytes || *bytes > most)
    return "an image of " + size_text(width, height) + " pixels is too large for this GPU: its sums need " +
           std::to_string(bytes.value_or(0)) + " bytes, and the device binds at most " + std::to_string(most) +
           " bytes in one buffer";
  // Workgroups are 8 x 8 pixels, rounded up: 1280 wide gives 160 groups, and 801 gives 101.
  const uint64_t groups_x = (uint64_t{width} + 7) / 8;
  const uint64_t groups_y = (uint64_t{height} + 7) / 8;
  if (groups_x > limits.maxComputeWorkgroupsPerDimension || groups_y > limits.maxComputeWorkgroupsPerDimension)
    return "an image of " + size_text(width, height) + " pixels is too large for this GPU: at most " +
           std::to_string(uint64_t{limits.maxComputeWorkgroupsPerDimension} * 8) + " pixels per side";
  return std::nullopt;
}

std::optional<std::string> check_photon_dispatch(const WGPULimits& limits, uint32_t photons) {
  // Rounding up in 64 bits keeps a photon count near the 32-bit maximum from wrapping.
  const uint64_t groups = (uint64_t{photons} + kPhotonWorkgroup - 1) / kPhotonWorkgroup;
  if (groups > limits.maxComputeWorkgroupsPerDimension)
    return std::to_string(photons) + " photons in one dispatch are too many for this GPU: at most " +
           std::to_string(uint64_t{limits.maxComputeWorkgroupsPerDimension} * kPhotonWorkgroup);
  return std::nullopt;
}

// ---------------------------------------------------------------------------

Result<PhotonTracer> PhotonTracer::create(const gpu::Gpu& gpu, uint32_t res_u, uint32_t res_v) {
  // Checked first, so the 64-bit byte count below fits the device.
  if (auto e = check_caustic_size(gpu.limits(), res_u, res_v)) return *e;
  PhotonTracer p(gpu);
  p.res_u_ = res_u;
  p.res_v_ = res_v;
  const uint64_t bytes = uint64_t{res_u} * res_v * 12;
  if (auto e = take(p.caustic_, gpu::make_buffer(gpu, "caustic", bytes,
                                                 BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc)))
    return *e;
  if (auto e = take(p.uniforms_, gpu::make_buffer(gpu, "photon-uniforms", kPhotonUniformsSize,
                                                  BufferUsage::Uniform | BufferUsage::CopyDst)))
    return *e;
  using Kind = gpu::LayoutEntry::Kind;
  const gpu::LayoutEntry entries[] = {{0, Kind::Uniform}, {1, Kind::Storage}};
  if (auto e = take(p.bgl_, gpu::make_bind_group_layout(gpu, "photon-bgl", entries))) return *e;
  if (auto e = take(p.module_, gpu::make_shader(gpu, "photon.wgsl", shaders::photon_source()))) return *e;
  const WGPUBindGroupLayout layouts[] = {p.bgl_.get()};
  if (auto e = take(p.layout_, gpu::make_pipeline_layout(gpu, "photon-layout", layouts))) return *e;
  if (auto e = take(p.pipeline_, gpu::make_compute_pipeline(gpu, "photon", p.layout_, p.module_, "main"))) return *e;
  const gpu::BindEntry binds[] = {gpu::bind(0, p.uniforms_), gpu::bind(1, p.caustic_)};
  if (auto e = take(p.group_, gpu::make_bind_group(gpu, "photon-bg", p.bgl_, binds))) return *e;
  // The host keeps this zero image, so clear can write it over the whole grid each time.
  p.zeros_.assign(bytes, std::byte{0});
  // A new tracer starts with a zero grid and a dispatch count of 0.
  if (auto e = p.clear()) return *e;
  return p;
}

MaybeError PhotonTracer::clear() {
  // dispatches_ is passed to the shader with each dispatch, so its sequence restarts along with
  // the grid.
  dispatches_ = 0;
  return gpu::write_buffer(gpu_, caustic_, 0, zeros_);
}

MaybeError PhotonTracer::dispatch(const harness::Scene& scene, uint32_t photons) {
  // A scale that is not positive (NaN included) or zero photons does nothing, and dispatches_ does
  // not advance.
  if (!(scene.caustic_scale > 0.0f) || photons == 0) return std::nullopt;
  // Checked on every call, because the photon count changes from frame to frame.
  if (auto e = check_photon_dispatch(gpu_.limits(), photons)) return e;
  const auto bytes = pack_photon_uniforms(scene, {photons, res_u_, res_v_, dispatches_});
  if (auto e = gpu::write_buffer(gpu_, uniforms_, 0, bytes_of(bytes))) return e;
  gpu::Encoder encoder;
  if (auto e = take(encoder, gpu::make_encoder(gpu_, "photon-enc"))) return e;
  encode_pass(gpu_, encoder, pipeline_, group_, "photon-pass", {(photons + kPhotonWorkgroup - 1) / kPhotonWorkgroup, 1, 1});
  if (auto e = gpu::submit(gpu_, std::move(encoder))) return e;
  // The count advances only after a successful submit.
  ++dispatches_;
  return std::nullopt;
}

Result<std::vector<float>> PhotonTracer::readback() const {
  std::vector<uint32_t> counters(std::size_t{res_u_} * res_v_ * 3);
  if (auto e = gpu::read_buffer_into(gpu_, caustic_, std::as_writable_bytes(std::span(counters)), "caustic-staging",
                                     "caustic-readback"))
    return *e;
  std::vector<float> out(counters.size());
  constexpr float kUnit = 1.0f / kFixed;
  // Each counter holds fixed-point energy and becomes a float when divided by kFixed.
  for (std::size_t i = 0; i < counters.size(); ++i) out[i] = static_cast<float>(counters[i]) * kUnit;
  return out;
}

// ---------------------------------------------------------------------------

Result<Tracer> Tracer::create(const gpu::Gpu& gpu, uint32_t width, uint32_t height, const PhotonTracer& photons,
                              bool darkside) {
  if (auto e = check_accum_size(gpu.limits(), width, height)) return *e;
  Tracer t(gpu);
  // The caustic size comes from the photon tracer, so the shader indexes the grid it is bound to.
  t.res_u_ = photons.res_u();
  t.res_v_ = photons.res_v();
  t.darkside_ = darkside;
  if (auto e = take(t.uniforms_, gpu::make_buffer(gpu, "tracer-uniforms", kTracerUniformsSize,
                                                  BufferUsage::Uniform | BufferUsage::CopyDst)))
    return *e;
  using Kind = gpu::LayoutEntry::Kind;
  const gpu::LayoutEntry entries[] = {{0, Kind::Uniform}, {1, Kind::Storage}, {2, Kind::ReadOnlyStorage}};
  if (auto e = take(t.bgl_, gpu::make_bind_group_layout(gpu, "compute-bgl", entries))) return *e;
  if (auto e = take(t.module_, gpu::make_shader(gpu, "tracer.wgsl", shaders::tracer_source()))) return *e;
  const WGPUBindGroupLayout layouts[] = {t.bgl_.get()};
  if (auto e = take(t.layout_, gpu::make_pipeline_layout(gpu, "compute-layout", layouts))) return *e;
  if (auto e = take(t.pipeline_, gpu::make_compute_pipeline(gpu, "tracer-compute", t.layout_, t.module_, "main")))
    return *e;
  // The caustic binding is kept, so make_accum can rebuild the bind group around a new
  // accumulation buffer.
  t.caustic_ = gpu::bind(2, photons.caustic());
  if (auto e = t.make_accum(width, height)) return *e;
  return t;
}

// The new buffer and group are built in locals, and the members are replaced only when both
// succeed, so a failure leaves the previous accumulation in place.
MaybeError Tracer::make_accum(uint32_t width, uint32_t height) {
  gpu::Buffer accum;
  if (auto e = take(accum, gpu::make_buffer(gpu_, "accum", uint64_t{width} * height * 16,
                                            BufferUsage::Storage | BufferUsage::CopySrc)))
    return e;
  gpu::BindGroup group;
  const gpu::BindEntry binds[] = {gpu::bind(0, uniforms_), gpu::bind(1, accum), caustic_};
  if (auto e = take(group, gpu::make_bind_group(gpu_, "compute-bg", bgl_, binds))) return e;
  accum_ = std::move(accum);
  group_ = std::move(group);
  width_ = width;
  height_ = height;
  frame_ = 0;
  return std::nullopt;
}

MaybeError Tracer::resize(uint32_t width, uint32_t height) {
  // A zero size, such as a minimised window, and an unchanged size both keep the current
  // accumulation.
  if (width == 0 || height == 0 || (width == width_ && height == height_)) return std::nullopt;
  if (auto e = check_accum_size(gpu_.limits(), width, height)) return e;
  return make_accum(width, height);
}

MaybeError Tracer::render(const harness::Scene& scene) {
  const TracerPass pass{width_, height_, res_u_, res_v_, frame_, darkside_};
  // The fan pair is refracted on the CPU for every frame, so it follows each scene edit.
  const auto bytes = pack_tracer_uniforms(scene, harness::fan_pair(scene), pass);
  if (auto e = gpu::write_buffer(gpu_, uniforms_, 0, bytes_of(bytes))) return e;
  gpu::Encoder encoder;
  if (auto e = take(encoder, gpu::make_encoder(gpu_, "trace-enc"))) return e;
  // Rounded up by 8 in each direction, as checked in check_accum_size.
  encode_pass(gpu_, encoder, pipeline_, group_, "trace", {(width_ + 7) / 8, (height_ + 7) / 8, 1});
  if (auto e = gpu::submit(gpu_, std::move(encoder))) return e;
  // frame_ goes to the shader in the next pass's uniforms and returns to 0 only in make_accum.
  ++frame_;
  return std::nullopt;
}

Result<std::vector<float>> Tracer::readback_accum() const {
  // Four floats per pixel, matching the 16 bytes each pixel was given.
  std::vector<float> out(std::size_t{width_} * height_ * 4);
  if (auto e = gpu::read_buffer_into(gpu_, accum_, std::as_writable_bytes(std::span(out)), "accum-staging",
                                     "accum-readback"))
    return *e;
  return out;
}

}  // namespace morvane::prism
