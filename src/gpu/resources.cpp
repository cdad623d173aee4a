/*
 * Makes every GPU object through one helper, create, which runs the device call inside an error
 * scope. It wraps whatever handle came back in an Owned before judging the result, so a handle
 * made alongside an error is still released. Each make_ function turns its spec or arguments into
 * the matching WGPU descriptor; the buffer and texture makers first check sizes against the
 * device's limits and refuse before any GPU call. The detail::release overloads, one per handle
 * type, are what Owned calls to drop its reference through the device's function table.
 */
#include "gpu/resources.h"

#include <vector>

#include "gpu/device_core.h"

namespace morvane::gpu {

namespace detail {
// Defines one detail::release overload per handle type, each forwarding to the function of that
// name in core.api.
#define MORVANE_GPU_RELEASE_DEF(T, fn) \
  void release(const Core& core, wgpu::T handle) { core.api->fn(handle); }
MORVANE_GPU_RELEASE_DEF(WGPUBuffer, BufferRelease)
MORVANE_GPU_RELEASE_DEF(WGPUTexture, TextureRelease)
MORVANE_GPU_RELEASE_DEF(WGPUTextureView, TextureViewRelease)
MORVANE_GPU_RELEASE_DEF(WGPUSampler, SamplerRelease)
MORVANE_GPU_RELEASE_DEF(WGPUShaderModule, ShaderModuleRelease)
MORVANE_GPU_RELEASE_DEF(WGPUBindGroupLayout, BindGroupLayoutRelease)
MORVANE_GPU_RELEASE_DEF(WGPUPipelineLayout, PipelineLayoutRelease)
MORVANE_GPU_RELEASE_DEF(WGPUComputePipeline, ComputePipelineRelease)
MORVANE_GPU_RELEASE_DEF(WGPURenderPipeline, RenderPipelineRelease)
MORVANE_GPU_RELEASE_DEF(WGPUBindGroup, BindGroupRelease)
MORVANE_GPU_RELEASE_DEF(WGPUCommandEncoder, CommandEncoderRelease)
#undef MORVANE_GPU_RELEASE_DEF
}  // namespace detail

namespace {

using namespace wgpu;

std::string quoted(std::string_view label) { return "\"" + std::string(label) + "\""; }

// Makes one object inside error scopes and wraps it, or returns the error.
template <class T, class Make>
Result<Owned<T>> create(const Gpu& gpu, std::string_view kind, std::string_view label, Make&& make) {
  // `make` runs synchronously inside gpu.scoped, so descriptors and locals the callers capture by
  // reference stay alive through the call.
  T handle = nullptr;
  MaybeError err = gpu.scoped("creating " + std::string(kind) + " " + quoted(label), [&] { handle = make(); });
  // Wrapped before the error check so that a handle returned together with a scoped error is
  // released when owned goes out of scope.
  Owned<T> owned(gpu.core(), handle, std::string(label));
  if (err) return *err;
  // A null handle with no scoped error still counts as a failure, with its own message.
  if (!owned) return "creating " + std::string(kind) + " " + quoted(label) + " failed";
  return owned;
}

// Fills only the member that matches the kind; the value-initialised rest stays zero. Sampled and
// storage textures are always 2-D, and visibility comes from the entry.
WGPUBindGroupLayoutEntry layout_entry(const LayoutEntry& e) {
  WGPUBindGroupLayoutEntry out{};
  out.binding = e.binding;
  out.visibility = e.visibility;
  switch (e.kind) {
    case LayoutEntry::Kind::Uniform: out.buffer.type = WGPUBufferBindingType::Uniform; break;
    case LayoutEntry::Kind::Storage: out.buffer.type = WGPUBufferBindingType::Storage; break;
    case LayoutEntry::Kind::ReadOnlyStorage: out.buffer.type = WGPUBufferBindingType::ReadOnlyStorage; break;
    case LayoutEntry::Kind::SampledFloat:
      out.texture.sampleType = WGPUTextureSampleType::Float;
      out.texture.viewDimension = WGPUTextureViewDimension::D2;
      out.texture.multisampled = 0;
      break;
    case LayoutEntry::Kind::FilteringSampler: out.sampler.type = WGPUSamplerBindingType::Filtering; break;
    case LayoutEntry::Kind::StorageTexture:
      out.storageTexture.access = e.access;
      out.storageTexture.format = e.format;
      out.storageTexture.viewDimension = WGPUTextureViewDimension::D2;
      break;
  }
  return out;
}

}  // namespace

Result<Buffer> make_buffer(const Gpu& gpu, std::string_view label, uint64_t size, WGPUFlags usage) {
  // Both checks run before any GPU call, so an empty or oversized buffer never reaches the device.
  if (size == 0) return "buffer " + quoted(label) + " would be empty";
  if (size > gpu.limits().maxBufferSize)
    return "buffer " + quoted(label) + " needs " + std::to_string(size) + " bytes; the device allows at most " +
           std::to_string(gpu.limits().maxBufferSize);
  auto made = create<WGPUBuffer>(gpu, "buffer", label, [&] {
    WGPUBufferDescriptor desc{nullptr, to_view(label), usage, size, 0};
    return gpu.api().DeviceCreateBuffer(gpu.device(), &desc);
  });
  if (auto* e = std::get_if<std::string>(&made)) return *e;
  // The size is kept beside the handle because bind() binds the whole buffer by it.
  return Buffer{std::get<Owned<WGPUBuffer>>(std::move(made)), size};
}

Result<Buffer> make_buffer_with(const Gpu& gpu, std::string_view label, std::span<const std::byte> bytes,
                                WGPUFlags usage) {
  // Queue writes move whole 4-byte words.
  uint64_t size = (bytes.size() + 3) / 4 * 4;
  // A 10-byte input becomes a 12-byte buffer; CopyDst is added because the contents arrive by a
  // queue write.
  auto made = make_buffer(gpu, label, size, usage | BufferUsage::CopyDst);
  auto* buffer = std::get_if<Buffer>(&made);
  if (buffer == nullptr) return made;
  std::vector<std::byte> padded(bytes.begin(), bytes.end());
  // Zeros fill the rounding bytes so the write covers the whole buffer.
  padded.resize(size, std::byte{0});
  gpu.api().QueueWriteBuffer(gpu.queue(), buffer->get(), 0, padded.data(), padded.size());
  // On a poll failure `made` is dropped, releasing its buffer, and only the error text is
  // returned.
  if (auto e = gpu.poll()) return "filling buffer " + quoted(label) + ": " + *e;
  return made;
}

Result<Texture> make_texture(const Gpu& gpu, const TextureSpec& spec) {
  uint32_t max2d = gpu.limits().maxTextureDimension2D;
  // Zero sides are refused along with sides over the device's 2-D limit, before any GPU call.
  if (spec.width == 0 || spec.height == 0 || spec.width > max2d || spec.height > max2d)
    return "texture " + quoted(spec.label) + " of " + std::to_string(spec.width) + " x " +
           std::to_string(spec.height) + " pixels is outside the device's range (1 to " + std::to_string(max2d) +
           " per side)";
  return create<WGPUTexture>(gpu, "texture", spec.label, [&] {
    WGPUTextureDescriptor desc{};
    desc.label = to_view(spec.label);
    desc.usage = spec.usage;
    desc.dimension = WGPUTextureDimension::D2;
    desc.size = {spec.width, spec.height, 1};
    desc.format = spec.format;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    return gpu.api().DeviceCreateTexture(gpu.device(), &desc);
  });
}

Result<TextureView> make_view(const Gpu& gpu, const Texture& texture) {
  return create<WGPUTextureView>(gpu, "texture view", texture.label(), [&] {
    WGPUTextureViewDescriptor desc{};
    desc.label = to_view(texture.label());
    // Undefined format and dimension, with the undefined level and layer counts, make the view
    // take the texture's own format, dimension, levels and layers.
    desc.format = WGPUTextureFormat::Undefined;
    desc.dimension = WGPUTextureViewDimension::Undefined;
    desc.baseMipLevel = 0;
    desc.mipLevelCount = kMipLevelCountUndefined;
    desc.baseArrayLayer = 0;
    desc.arrayLayerCount = kArrayLayerCountUndefined;
    desc.aspect = WGPUTextureAspect::All;
    desc.usage = 0;
    return gpu.api().TextureCreateView(texture.get(), &desc);
  });
}

Result<Sampler> make_sampler(const Gpu& gpu, const SamplerSpec& spec) {
  return create<WGPUSampler>(gpu, "sampler", spec.label, [&] {
    WGPUSamplerDescriptor desc{};
    desc.label = to_view(spec.label);
    desc.addressModeU = spec.address_u;
    desc.addressModeV = spec.address_v;
    desc.addressModeW = spec.address_w;
    desc.magFilter = spec.mag;
    desc.minFilter = spec.min;
    desc.mipmapFilter = spec.mip;
    desc.lodMinClamp = spec.lod_min;
    desc.lodMaxClamp = spec.lod_max;
    // An ordinary filtering sampler, not a comparison one.
    desc.compare = WGPUCompareFunction::Undefined;
    desc.maxAnisotropy = spec.max_anisotropy;
    return gpu.api().DeviceCreateSampler(gpu.device(), &desc);
  });
}

Result<ShaderModule> make_shader(const Gpu& gpu, std::string_view label, std::string_view wgsl) {
  return create<WGPUShaderModule>(gpu, "shader module", label, [&] {
    // The WGSL text rides on the descriptor's chain; source is a local of the lambda, so it
    // outlives the create call.
    WGPUShaderSourceWGSL source{{nullptr, WGPUSType::ShaderSourceWGSL}, to_view(wgsl)};
    WGPUShaderModuleDescriptor desc{&source.chain, to_view(label)};
    return gpu.api().DeviceCreateShaderModule(gpu.device(), &desc);
  });
}

Result<BindGroupLayout> make_bind_group_layout(const Gpu& gpu, std::string_view label,
                                               std::span<const LayoutEntry> entries) {
  // Converted outside the lambda; raw stays alive through the synchronous call in create.
  std::vector<WGPUBindGroupLayoutEntry> raw;
  raw.reserve(entries.size());
  for (const LayoutEntry& e : entries) raw.push_back(layout_entry(e));
  return create<WGPUBindGroupLayout>(gpu, "bind group layout", label, [&] {
    WGPUBindGroupLayoutDescriptor desc{nullptr, to_view(label), raw.size(), raw.data()};
    return gpu.api().DeviceCreateBindGroupLayout(gpu.device(), &desc);
  });
}

Result<PipelineLayout> make_pipeline_layout(const Gpu& gpu, std::string_view label,
                                            std::span<const WGPUBindGroupLayout> layouts) {
  return create<WGPUPipelineLayout>(gpu, "pipeline layout", label, [&] {
    WGPUPipelineLayoutDescriptor desc{nullptr, to_view(label), layouts.size(), layouts.data(), 0};
    return gpu.api().DeviceCreatePipelineLayout(gpu.device(), &desc);
  });
}

Result<ComputePipeline> make_compute_pipeline(const Gpu& gpu, std::string_view label, const PipelineLayout& layout,
                                              const ShaderModule& module, std::string_view entry_point) {
  return create<WGPUComputePipeline>(gpu, "compute pipeline", label, [&] {
    WGPUComputePipelineDescriptor desc{};
    desc.label = to_view(label);
    desc.layout = layout.get();
    // No override constants: a count of 0 and a null list.
    desc.compute = {nullptr, module.get(), to_view(entry_point), 0, nullptr};
    return gpu.api().DeviceCreateComputePipeline(gpu.device(), &desc);
  });
}

Result<RenderPipeline> make_render_pipeline(const Gpu& gpu, const RenderPipelineSpec& spec,
                                            const PipelineLayout& layout, const ShaderModule& module) {
  // Built even when there is no vertex buffer, but attached only when vertex_stride is above zero.
  const WGPUVertexBufferLayout buffer{nullptr, WGPUVertexStepMode::Vertex, spec.vertex_stride,
                                      spec.attributes.size(), spec.attributes.data()};
  const bool has_buffer = spec.vertex_stride > 0;
  WGPUDepthStencilState depth{};
  depth.format = spec.depth_format;
  depth.depthWriteEnabled = 1;
  depth.depthCompare = WGPUCompareFunction::Less;
  // The stencil test always passes and keeps every value, so only depth decides.
  const WGPUStencilFaceState keep{WGPUCompareFunction::Always, WGPUStencilOperation::Keep,
                                  WGPUStencilOperation::Keep, WGPUStencilOperation::Keep};
  depth.stencilFront = keep;
  depth.stencilBack = keep;
  depth.stencilReadMask = 0xFFFFFFFFu;
  depth.stencilWriteMask = 0xFFFFFFFFu;
  const WGPUColorTargetState target{nullptr, spec.color_format, nullptr, ColorWriteMask::All};
  // One colour target with a null blend state, so colours are written without blending.
  const WGPUFragmentState fragment{nullptr, module.get(), to_view(spec.fragment_entry), 0, nullptr, 1, &target};
  return create<WGPURenderPipeline>(gpu, "render pipeline", spec.label, [&] {
    WGPURenderPipelineDescriptor desc{};
    desc.label = to_view(spec.label);
    desc.layout = layout.get();
    desc.vertex = {nullptr, module.get(), to_view(spec.vertex_entry), 0, nullptr, has_buffer ? 1u : 0u,
                   has_buffer ? &buffer : nullptr};
    // Triangle lists, counter-clockwise front faces and no culling, so both sides of a triangle
    // are drawn.
    desc.primitive = {nullptr, WGPUPrimitiveTopology::TriangleList, WGPUIndexFormat::Undefined, WGPUFrontFace::CCW,
                      WGPUCullMode::None, 0};
    // The depth state is attached only when a depth format is given.
    desc.depthStencil = spec.depth_format == WGPUTextureFormat::Undefined ? nullptr : &depth;
    // One sample, every sample-mask bit set, no alpha-to-coverage.
    desc.multisample = {nullptr, 1, 0xFFFFFFFFu, 0};
    desc.fragment = &fragment;
    return gpu.api().DeviceCreateRenderPipeline(gpu.device(), &desc);
  });
}

Result<BindGroup> make_bind_group(const Gpu& gpu, std::string_view label, const BindGroupLayout& layout,
                                  std::span<const BindEntry> entries) {
  std::vector<WGPUBindGroupEntry> raw;
  raw.reserve(entries.size());
  // Each BindEntry maps field for field; bind() fills exactly one of buffer, sampler or view.
  for (const BindEntry& e : entries)
    raw.push_back(WGPUBindGroupEntry{nullptr, e.binding, e.buffer, e.offset, e.size, e.sampler, e.view});
  return create<WGPUBindGroup>(gpu, "bind group", label, [&] {
    WGPUBindGroupDescriptor desc{nullptr, to_view(label), layout.get(), raw.size(), raw.data()};
    return gpu.api().DeviceCreateBindGroup(gpu.device(), &desc);
  });
}

}  // namespace morvane::gpu
