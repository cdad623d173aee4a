/*
 * Records GPU work through the gpu.api() function table and moves bytes between the host and GPU
 * buffers and textures. make_encoder creates an encoder, the encode_* calls and the render-pass
 * pair record onto it, and submit consumes it, finishes it and queues it. Readback creates a
 * MapRead staging buffer, records a copy into it, submits, and then map_and_copy maps it
 * asynchronously and blocks until the mapping reply arrives. Uploads go through the queue write
 * calls after their sizes are checked. Errors come back as strings in MaybeError or Result rather
 * than as exceptions.
 */
#include "gpu/commands.h"

#include <cstring>

#include "gpu/device_core.h"

namespace morvane::gpu {
namespace {

using namespace wgpu;

// Reply slot that on_mapped fills in; map_and_copy spins on done, so done must be set last, after
// status and message.
struct MapReply {
  bool done = false;
  WGPUMapAsyncStatus status{};
  std::string message;
};

// Map callback; the first userdata pointer is the MapReply on map_and_copy's stack, the second is
// unused.
void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* reply, void*) {
  auto* r = static_cast<MapReply*>(reply);
  r->status = status;
  r->message = std::string(from_view(message));
  r->done = true;
}

// Maps a staging buffer after the GPU is done with it and copies its bytes
// into `out` (of the staging buffer's size).
MaybeError map_and_copy(const Gpu& gpu, const Buffer& staging, std::span<std::byte> out) {
  MapReply reply;
  // With AllowProcessEvents the callback runs only while events are being processed, which is why
  // the waits below are needed before reply can be read.
  gpu.api().BufferMapAsync(staging.get(), MapMode::Read, 0, staging.size,
                           {nullptr, WGPUCallbackMode::AllowProcessEvents, on_mapped, &reply, nullptr});
  MaybeError idle = gpu.wait_idle();
  // The callback names `reply`: wait for it even when the GPU failed.
  gpu.wait_for(reply.done);
  // A failed wait wins over the mapping result, but a mapping that did succeed is undone first so
  // the staging buffer is not left mapped.
  if (idle) {
    if (reply.status == WGPUMapAsyncStatus::Success) gpu.api().BufferUnmap(staging.get());
    return idle;
  }
  if (reply.status != WGPUMapAsyncStatus::Success)
    return "mapping buffer \"" + staging.label() + "\" for reading failed: " + reply.message;
  const void* data = gpu.api().BufferGetConstMappedRange(staging.get(), 0, staging.size);
  if (data == nullptr) {
    gpu.api().BufferUnmap(staging.get());
    return "buffer \"" + staging.label() + "\" gave no mapped range";
  }
  // Copies out.size() bytes from a range of staging.size bytes, so out must not be larger than the
  // staging buffer; both callers size it to match.
  std::memcpy(out.data(), data, out.size());
  gpu.api().BufferUnmap(staging.get());
  return std::nullopt;
}

// Overload that allocates the destination at exactly the staging buffer's size.
Result<std::vector<std::byte>> map_and_copy(const Gpu& gpu, const Buffer& staging) {
  std::vector<std::byte> out(staging.size);
  if (auto e = map_and_copy(gpu, staging, out)) return *e;
  return out;
}

}  // namespace

Result<Encoder> make_encoder(const Gpu& gpu, std::string_view label) {
  WGPUCommandEncoderDescriptor desc{nullptr, to_view(label)};
  Encoder encoder(gpu.core(), gpu.api().DeviceCreateCommandEncoder(gpu.device(), &desc), std::string(label));
  // A null encoder handle from the device makes the wrapper test false.
  if (!encoder) return "creating command encoder \"" + std::string(label) + "\" failed";
  return encoder;
}

void encode_dispatch(const Gpu& gpu, const Encoder& encoder, const ComputePipeline& pipeline,
                     const BindGroup& group, std::array<uint32_t, 3> workgroups) {
  const Api& api = gpu.api();
  // Unlabelled pass with no timestamp writes.
  WGPUComputePassDescriptor desc{nullptr, {nullptr, kStrlen}, nullptr};
  WGPUComputePassEncoder pass = api.CommandEncoderBeginComputePass(encoder.get(), &desc);
  api.ComputePassEncoderSetPipeline(pass, pipeline.get());
  // One bind group at index 0 and no dynamic offsets.
  api.ComputePassEncoderSetBindGroup(pass, 0, group.get(), 0, nullptr);
  api.ComputePassEncoderDispatchWorkgroups(pass, workgroups[0], workgroups[1], workgroups[2]);
  api.ComputePassEncoderEnd(pass);
  // The pass is ended and released at once; the dispatch stays recorded in the encoder until
  // submit.
  api.ComputePassEncoderRelease(pass);
}

// Clears the colour target to `clear` and stores it; a depth attachment is added only when a depth
// view is given, cleared to 1.0. The returned pass must be closed with end_render_pass before the
// encoder is submitted.
WGPURenderPassEncoder begin_render_pass(const Gpu& gpu, const Encoder& encoder, std::string_view label,
                                        WGPUTextureView color, WGPUColor clear, WGPUTextureView depth) {
  WGPURenderPassColorAttachment target{};
  target.view = color;
  target.depthSlice = kDepthSliceUndefined;
  target.loadOp = WGPULoadOp::Clear;
  target.storeOp = WGPUStoreOp::Store;
  target.clearValue = clear;
  WGPURenderPassDepthStencilAttachment depth_target{};
  depth_target.view = depth;
  depth_target.depthLoadOp = WGPULoadOp::Clear;
  depth_target.depthStoreOp = WGPUStoreOp::Store;
  depth_target.depthClearValue = 1.0f;
  WGPURenderPassDescriptor desc{nullptr, to_view(label), 1, &target, depth ? &depth_target : nullptr, nullptr, nullptr};
  return gpu.api().CommandEncoderBeginRenderPass(encoder.get(), &desc);
}

void end_render_pass(const Gpu& gpu, WGPURenderPassEncoder pass) {
  gpu.api().RenderPassEncoderEnd(pass);
  gpu.api().RenderPassEncoderRelease(pass);
}

void encode_copy_buffer(const Gpu& gpu, const Encoder& encoder, const Buffer& src, uint64_t src_offset,
                        const Buffer& dst, uint64_t dst_offset, uint64_t size) {
  gpu.api().CommandEncoderCopyBufferToBuffer(encoder.get(), src.get(), src_offset, dst.get(), dst_offset, size);
}

void encode_copy_texture_to_buffer(const Gpu& gpu, const Encoder& encoder, const Texture& texture, uint32_t width,
                                   uint32_t height, const Buffer& dst, uint32_t row_pitch) {
  WGPUTexelCopyTextureInfo from{texture.get(), 0, {0, 0, 0}, WGPUTextureAspect::All};
  // Buffer layout at offset 0 with row_pitch bytes per row; read_texture passes a padded pitch, so
  // rows in the buffer may be wider than the pixels.
  WGPUTexelCopyBufferInfo to{{0, row_pitch, height}, dst.get()};
  WGPUExtent3D extent{width, height, 1};
  gpu.api().CommandEncoderCopyTextureToBuffer(encoder.get(), &from, &to, &extent);
}

// Takes the encoder by value, so a submitted encoder cannot be reused; finishing and queueing run
// inside gpu.scoped under the label "submitting ...", and its result is returned.
MaybeError submit(const Gpu& gpu, Encoder encoder) {
  std::string what = "submitting \"" + encoder.label() + "\"";
  return gpu.scoped(what, [&] {
    WGPUCommandBufferDescriptor desc{nullptr, to_view(encoder.label())};
    WGPUCommandBuffer commands = gpu.api().CommandEncoderFinish(encoder.get(), &desc);
    // When finishing yields no command buffer, nothing is queued.
    if (commands == nullptr) return;
    gpu.api().QueueSubmit(gpu.queue(), 1, &commands);
    gpu.api().CommandBufferRelease(commands);
  });
}

MaybeError write_buffer(const Gpu& gpu, const Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes) {
  // The queue's buffer writes need 4-byte aligned offsets and sizes; a bad request is refused here
  // with a readable message.
  if (offset % 4 != 0 || bytes.size() % 4 != 0)
    return "writing buffer \"" + buffer.label() + "\": offset and size must be multiples of 4";
  if (offset + bytes.size() > buffer.size)
    return "writing buffer \"" + buffer.label() + "\": " + std::to_string(bytes.size()) + " bytes at " +
           std::to_string(offset) + " overrun its " + std::to_string(buffer.size) + " bytes";
  gpu.api().QueueWriteBuffer(gpu.queue(), buffer.get(), offset, bytes.data(), bytes.size());
  // Polling right after the write turns any error it raised into this call's result.
  if (auto e = gpu.poll()) return "writing buffer \"" + buffer.label() + "\": " + *e;
  return std::nullopt;
}

MaybeError write_texture(const Gpu& gpu, const Texture& texture, uint32_t width, uint32_t height,
                         uint32_t bytes_per_row, std::span<const std::byte> bytes) {
  // The data must be exactly bytes_per_row * height; for example 64 rows at 256 bytes per row need
  // 16384 bytes.
  if (bytes.size() != uint64_t{bytes_per_row} * height)
    return "uploading texture \"" + texture.label() + "\": expected " +
           std::to_string(uint64_t{bytes_per_row} * height) + " bytes, got " + std::to_string(bytes.size());
  return gpu.scoped("uploading texture \"" + texture.label() + "\"", [&] {
    WGPUTexelCopyTextureInfo dst{texture.get(), 0, {0, 0, 0}, WGPUTextureAspect::All};
    WGPUTexelCopyBufferLayout layout{0, bytes_per_row, height};
    WGPUExtent3D extent{width, height, 1};
    gpu.api().QueueWriteTexture(gpu.queue(), &dst, bytes.data(), bytes.size(), &layout, &extent);
  });
}

Result<std::vector<std::byte>> read_buffer(const Gpu& gpu, const Buffer& src, std::string_view staging_label) {
  // Allocates the full size of src and uses staging_label for both the staging buffer and the
  // encoder.
  std::vector<std::byte> out(src.size);
  if (auto e = read_buffer_into(gpu, src, out, staging_label, staging_label)) return *e;
  return out;
}

MaybeError read_buffer_into(const Gpu& gpu, const Buffer& src, std::span<std::byte> out,
                            std::string_view staging_label, std::string_view encoder_label) {
  // A buffer-to-buffer copy needs a size that is a multiple of 4, and out must match src exactly
  // because the staging buffer is sized from src.
  if (src.size % 4 != 0) return "reading buffer \"" + src.label() + "\": its size is not a multiple of 4";
  if (out.size() != src.size)
    return "reading buffer \"" + src.label() + "\": " + std::to_string(src.size) + " bytes into a place for " +
           std::to_string(out.size());
  auto staging = make_buffer(gpu, staging_label, src.size, BufferUsage::MapRead | BufferUsage::CopyDst);
  if (auto* e = std::get_if<std::string>(&staging)) return *e;
  auto encoder = make_encoder(gpu, encoder_label);
  if (auto* e = std::get_if<std::string>(&encoder)) return *e;
  encode_copy_buffer(gpu, std::get<Encoder>(encoder), src, 0, std::get<Buffer>(staging), 0, src.size);
  // The encoder is moved into submit; the staging buffer outlives it for mapping.
  if (auto e = submit(gpu, std::get<Encoder>(std::move(encoder)))) return e;
  return map_and_copy(gpu, std::get<Buffer>(staging), out);
}

Result<std::vector<std::byte>> read_texture(const Gpu& gpu, const Texture& texture, uint32_t width, uint32_t height,
                                            uint32_t bytes_per_pixel, std::string_view staging_label,
                                            std::string_view encoder_label) {
  // row is the packed width in bytes and pitch is the padded stride the copy uses. Where padding
  // is to 256 bytes, a 100-pixel row at 4 bytes per pixel is 400 bytes but occupies 512.
  uint64_t row = uint64_t{width} * bytes_per_pixel;
  uint64_t pitch = padded_row_pitch(row);
  auto staging = make_buffer(gpu, staging_label, pitch * height, BufferUsage::MapRead | BufferUsage::CopyDst);
  if (auto* e = std::get_if<std::string>(&staging)) return *e;
  auto encoder = make_encoder(gpu, encoder_label);
  if (auto* e = std::get_if<std::string>(&encoder)) return *e;
  encode_copy_texture_to_buffer(gpu, std::get<Encoder>(encoder), texture, width, height, std::get<Buffer>(staging),
                                static_cast<uint32_t>(pitch));
  if (auto e = submit(gpu, std::get<Encoder>(std::move(encoder)))) return *e;
  auto mapped = map_and_copy(gpu, std::get<Buffer>(staging));
  auto* padded = std::get_if<std::vector<std::byte>>(&mapped);
  // A mapping error is passed up unchanged.
  if (padded == nullptr) return mapped;
  std::vector<std::byte> out(row * height);
  // Drops the padding by copying each row's first `row` bytes from offset y * pitch to y * row.
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + y * row, padded->data() + y * pitch, row);
  return out;
}

}  // namespace morvane::gpu
