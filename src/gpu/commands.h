// Recording, submitting and the synchronous transfers: uploads into
// buffers and textures, and readbacks that submit, wait for the GPU, map a
// staging buffer and copy the bytes out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/device.h"
#include "gpu/resources.h"

namespace morvane::gpu {

using Encoder = Owned<wgpu::WGPUCommandEncoder>;

Result<Encoder> make_encoder(const Gpu& gpu, std::string_view label);

// Records one unlabelled compute pass: pipeline, bind group 0, dispatch.
void encode_dispatch(const Gpu& gpu, const Encoder& encoder, const ComputePipeline& pipeline,
                     const BindGroup& group, std::array<uint32_t, 3> workgroups);

// One render pass: a colour target cleared to `clear`, and, when `depth`
// is given, a depth target cleared to 1.0. End it with `end_render_pass`.
wgpu::WGPURenderPassEncoder begin_render_pass(const Gpu& gpu, const Encoder& encoder, std::string_view label,
                                              wgpu::WGPUTextureView color, wgpu::WGPUColor clear,
                                              wgpu::WGPUTextureView depth = nullptr);
void end_render_pass(const Gpu& gpu, wgpu::WGPURenderPassEncoder pass);

void encode_copy_buffer(const Gpu& gpu, const Encoder& encoder, const Buffer& src, uint64_t src_offset,
                        const Buffer& dst, uint64_t dst_offset, uint64_t size);

// Copies mip 0 of a 2-D texture into `dst`, `row_pitch` bytes per row
// (a multiple of 256).
void encode_copy_texture_to_buffer(const Gpu& gpu, const Encoder& encoder, const Texture& texture, uint32_t width,
                                   uint32_t height, const Buffer& dst, uint32_t row_pitch);

// Finishes the encoder and submits it. Does not wait for the GPU.
MaybeError submit(const Gpu& gpu, Encoder encoder);

// Copies `bytes` into the buffer at `offset` (both multiples of 4).
MaybeError write_buffer(const Gpu& gpu, const Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes);

// Fills mip 0 of a 2-D texture from tightly packed rows of `bytes_per_row`.
MaybeError write_texture(const Gpu& gpu, const Texture& texture, uint32_t width, uint32_t height,
                         uint32_t bytes_per_row, std::span<const std::byte> bytes);

// Texture-to-buffer copies need rows padded to a multiple of 256 bytes.
inline constexpr uint32_t kRowAlignment = 256;
constexpr uint64_t padded_row_pitch(uint64_t bytes_per_row) {
  return (bytes_per_row + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

// Waits for all submitted work and returns the whole buffer's bytes
// (through a staging buffer named `staging_label`).
Result<std::vector<std::byte>> read_buffer(const Gpu& gpu, const Buffer& src, std::string_view staging_label);

// The same into `out`, which must hold exactly the buffer's size; the copy
// is recorded in an encoder named `encoder_label`.
MaybeError read_buffer_into(const Gpu& gpu, const Buffer& src, std::span<std::byte> out,
                            std::string_view staging_label, std::string_view encoder_label);

// Waits for all submitted work and returns mip 0 of a 2-D texture as
// tightly packed rows, top row first. `bytes_per_pixel` is the format's.
Result<std::vector<std::byte>> read_texture(const Gpu& gpu, const Texture& texture, uint32_t width, uint32_t height,
                                            uint32_t bytes_per_pixel, std::string_view staging_label,
                                            std::string_view encoder_label);

}  // namespace morvane::gpu
