// GPU objects, each owned by exactly one value that releases it in its
// destructor, and the functions that make them. Every object is created
// with its debug label, and the label stays with the owner for messages.
// Creation runs inside error scopes, so a failure (a WGSL error, a size
// beyond the device's limits) comes back as an error text naming the
// object, never as a dead object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/device.h"

namespace morvane::gpu {

namespace detail {
// Releases one reference of an object through the device's function table.
#define MORVANE_GPU_RELEASE_DECL(T) void release(const Core& core, wgpu::T handle);
MORVANE_GPU_RELEASE_DECL(WGPUBuffer)
MORVANE_GPU_RELEASE_DECL(WGPUTexture)
MORVANE_GPU_RELEASE_DECL(WGPUTextureView)
MORVANE_GPU_RELEASE_DECL(WGPUSampler)
MORVANE_GPU_RELEASE_DECL(WGPUShaderModule)
MORVANE_GPU_RELEASE_DECL(WGPUBindGroupLayout)
MORVANE_GPU_RELEASE_DECL(WGPUPipelineLayout)
MORVANE_GPU_RELEASE_DECL(WGPUComputePipeline)
MORVANE_GPU_RELEASE_DECL(WGPURenderPipeline)
MORVANE_GPU_RELEASE_DECL(WGPUBindGroup)
MORVANE_GPU_RELEASE_DECL(WGPUCommandEncoder)
#undef MORVANE_GPU_RELEASE_DECL
}  // namespace detail

// The single owner of one GPU object. Move-only. Keeps its device alive.
template <class T>
class Owned {
 public:
  Owned() = default;
  Owned(std::shared_ptr<detail::Core> core, T handle, std::string label)
      : core_(std::move(core)), handle_(handle), label_(std::move(label)) {}
  Owned(Owned&& o) noexcept
      : core_(std::move(o.core_)), handle_(std::exchange(o.handle_, nullptr)), label_(std::move(o.label_)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      reset();
      core_ = std::move(o.core_);
      handle_ = std::exchange(o.handle_, nullptr);
      label_ = std::move(o.label_);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  T get() const { return handle_; }
  const std::string& label() const { return label_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void reset() {
    if (handle_ != nullptr) detail::release(*core_, handle_);
    handle_ = nullptr;
  }

  std::shared_ptr<detail::Core> core_;
  T handle_ = nullptr;
  std::string label_;
};

using Texture = Owned<wgpu::WGPUTexture>;
using TextureView = Owned<wgpu::WGPUTextureView>;
using Sampler = Owned<wgpu::WGPUSampler>;
using ShaderModule = Owned<wgpu::WGPUShaderModule>;
using BindGroupLayout = Owned<wgpu::WGPUBindGroupLayout>;
using PipelineLayout = Owned<wgpu::WGPUPipelineLayout>;
using ComputePipeline = Owned<wgpu::WGPUComputePipeline>;
using RenderPipeline = Owned<wgpu::WGPURenderPipeline>;
using BindGroup = Owned<wgpu::WGPUBindGroup>;

// A buffer and its size in bytes.
struct Buffer {
  Owned<wgpu::WGPUBuffer> handle;
  uint64_t size = 0;
  wgpu::WGPUBuffer get() const { return handle.get(); }
  const std::string& label() const { return handle.label(); }
};

// Moves a made object into `into`, or returns the error that made none.
template <class T>
MaybeError take(T& into, Result<T> made) {
  if (auto* e = std::get_if<std::string>(&made)) return *e;
  into = std::get<T>(std::move(made));
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Buffers and textures
// ---------------------------------------------------------------------------

// A buffer of `size` bytes (refused before any GPU work when zero or beyond
// the device's maximum buffer size).
Result<Buffer> make_buffer(const Gpu& gpu, std::string_view label, uint64_t size, wgpu::WGPUFlags usage);

// A buffer holding `bytes` (size rounded up to 4 bytes, copy-destination
// usage added).
Result<Buffer> make_buffer_with(const Gpu& gpu, std::string_view label, std::span<const std::byte> bytes,
                                wgpu::WGPUFlags usage);

struct TextureSpec {
  std::string label;
  uint32_t width = 1;
  uint32_t height = 1;
  wgpu::WGPUTextureFormat format = wgpu::WGPUTextureFormat::RGBA8Unorm;
  wgpu::WGPUFlags usage = 0;
};

// A 2-D texture with one mip level and one sample.
Result<Texture> make_texture(const Gpu& gpu, const TextureSpec& spec);

// The default view of a texture, labelled after it.
Result<TextureView> make_view(const Gpu& gpu, const Texture& texture);

struct SamplerSpec {
  std::string label;
  wgpu::WGPUAddressMode address_u = wgpu::WGPUAddressMode::ClampToEdge;
  wgpu::WGPUAddressMode address_v = wgpu::WGPUAddressMode::ClampToEdge;
  wgpu::WGPUAddressMode address_w = wgpu::WGPUAddressMode::ClampToEdge;
  wgpu::WGPUFilterMode mag = wgpu::WGPUFilterMode::Linear;
  wgpu::WGPUFilterMode min = wgpu::WGPUFilterMode::Linear;
  wgpu::WGPUMipmapFilterMode mip = wgpu::WGPUMipmapFilterMode::Nearest;
  float lod_min = 0.0f;
  float lod_max = 32.0f;
  uint16_t max_anisotropy = 1;
};

Result<Sampler> make_sampler(const Gpu& gpu, const SamplerSpec& spec);

// ---------------------------------------------------------------------------
// Shaders, layouts, pipelines, bind groups
// ---------------------------------------------------------------------------

// Compiles WGSL; a compile error comes back as the compiler's message.
Result<ShaderModule> make_shader(const Gpu& gpu, std::string_view label, std::string_view wgsl);

// One entry of a compute bind group layout.
struct LayoutEntry {
  enum class Kind {
    Uniform,
    Storage,
    ReadOnlyStorage,
    SampledFloat,       // filterable float 2-D texture, single-sampled
    FilteringSampler,
    StorageTexture,     // 2-D storage texture of `format` with `access`
  };
  uint32_t binding = 0;
  Kind kind = Kind::Uniform;
  wgpu::WGPUTextureFormat format = wgpu::WGPUTextureFormat::Undefined;
  wgpu::WGPUStorageTextureAccess access = wgpu::WGPUStorageTextureAccess::WriteOnly;
  wgpu::WGPUFlags visibility = wgpu::ShaderStage::Compute;
};

// A bind group layout; each entry is visible to the stages it names
// (compute unless told otherwise).
Result<BindGroupLayout> make_bind_group_layout(const Gpu& gpu, std::string_view label,
                                               std::span<const LayoutEntry> entries);

Result<PipelineLayout> make_pipeline_layout(const Gpu& gpu, std::string_view label,
                                            std::span<const wgpu::WGPUBindGroupLayout> layouts);

Result<ComputePipeline> make_compute_pipeline(const Gpu& gpu, std::string_view label, const PipelineLayout& layout,
                                              const ShaderModule& module, std::string_view entry_point);

// A render pipeline over at most one vertex buffer, drawing triangle lists
// into one colour target without blending, with an optional depth test.
struct RenderPipelineSpec {
  std::string label;
  std::string vertex_entry = "vs_main";
  std::string fragment_entry = "fs_main";
  // The vertex buffer's stride and attributes; no buffer when empty.
  uint64_t vertex_stride = 0;
  std::vector<wgpu::WGPUVertexAttribute> attributes;
  wgpu::WGPUTextureFormat color_format = wgpu::WGPUTextureFormat::Undefined;
  // Undefined: no depth attachment; otherwise a less-than test that writes.
  wgpu::WGPUTextureFormat depth_format = wgpu::WGPUTextureFormat::Undefined;
};

Result<RenderPipeline> make_render_pipeline(const Gpu& gpu, const RenderPipelineSpec& spec,
                                            const PipelineLayout& layout, const ShaderModule& module);

// One resource of a bind group: exactly one of buffer, sampler or view.
struct BindEntry {
  uint32_t binding = 0;
  wgpu::WGPUBuffer buffer = nullptr;
  uint64_t offset = 0;
  uint64_t size = wgpu::kWholeSize;
  wgpu::WGPUSampler sampler = nullptr;
  wgpu::WGPUTextureView view = nullptr;
};

inline BindEntry bind(uint32_t binding, const Buffer& b) { return BindEntry{binding, b.get(), 0, b.size, nullptr, nullptr}; }
inline BindEntry bind(uint32_t binding, const Sampler& s) { return BindEntry{binding, nullptr, 0, 0, s.get(), nullptr}; }
inline BindEntry bind(uint32_t binding, const TextureView& v) {
  return BindEntry{binding, nullptr, 0, 0, nullptr, v.get()};
}

Result<BindGroup> make_bind_group(const Gpu& gpu, std::string_view label, const BindGroupLayout& layout,
                                  std::span<const BindEntry> entries);

}  // namespace morvane::gpu
