/*
 * Builds and drives the window's two draw passes. `Renderer` makes its uniform buffer, bind group,
 * pipeline and depth target once. Each `render` rebuilds the mesh buffers only when the geometry
 * key changes, rewrites the uniforms for the current aspect, then draws indexed with depth.
 * `AccumPresenter` has no bind group until `bind` is given a tracer, and `draw` only clears to
 * black before that. `bind` must be called again whenever the tracer's accumulation buffer is
 * replaced.
 */
#include "prism/renderer.h"

#include "gpu/commands.h"
#include "shaders/sources.h"

namespace morvane::prism {
namespace {

using namespace gpu::wgpu;
using gpu::MaybeError;
using gpu::Result;
using gpu::take;

constexpr WGPUColor kRasterClear{0.02, 0.02, 0.03, 1.0};
// The presenter's clear colour, which is all it shows until a tracer is bound.
constexpr WGPUColor kBlack{0.0, 0.0, 0.0, 1.0};

template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& v) {
  // A byte view over the vector's storage for uploading mesh data; the vector must outlive the
  // span.
  return std::as_bytes(std::span(v));
}

}  // namespace

std::optional<std::string> check_target_size(const WGPULimits& limits, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return "a window of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is empty";
  // One limit covers both sides: with a limit of 8192, 8192 x 800 passes and 8193 x 800 is
  // refused.
  const uint32_t most = limits.maxTextureDimension2D;
  if (width > most || height > most)
    return "a window of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is too large for this GPU: at most " + std::to_string(most) + " pixels per side";
  return std::nullopt;
}

Result<DepthTarget> make_depth(const gpu::Gpu& gpu, uint32_t width, uint32_t height) {
  // The size is checked first, so an oversized window is refused with `check_target_size`'s text
  // before any texture is made.
  if (auto e = check_target_size(gpu.limits(), width, height)) return *e;
  DepthTarget d;
  const gpu::TextureSpec spec{"depth", width, height, WGPUTextureFormat::Depth32Float, TextureUsage::RenderAttachment};
  if (auto e = take(d.texture, gpu::make_texture(gpu, spec))) return *e;
  if (auto e = take(d.view, gpu::make_view(gpu, d.texture))) return *e;
  return d;
}

// ---------------------------------------------------------------------------

Result<Renderer> Renderer::create(const gpu::Gpu& gpu, WGPUTextureFormat format, uint32_t width, uint32_t height) {
  Renderer r(gpu);
  // CopyDst is needed because `render` rewrites these uniforms with `write_buffer` on every frame.
  if (auto e = take(r.uniforms_, gpu::make_buffer(gpu, "uniforms", kRasterUniformsSize,
                                                  BufferUsage::Uniform | BufferUsage::CopyDst)))
    return *e;
  gpu::LayoutEntry entry{0, gpu::LayoutEntry::Kind::Uniform};
  entry.visibility = ShaderStage::Vertex | ShaderStage::Fragment;
  if (auto e = take(r.bgl_, gpu::make_bind_group_layout(gpu, "bgl", std::span(&entry, 1)))) return *e;
  const gpu::BindEntry binds[] = {gpu::bind(0, r.uniforms_)};
  if (auto e = take(r.group_, gpu::make_bind_group(gpu, "bg", r.bgl_, binds))) return *e;
  if (auto e = take(r.module_, gpu::make_shader(gpu, "prism.wgsl", shaders::prism_source()))) return *e;
  const WGPUBindGroupLayout layouts[] = {r.bgl_.get()};
  if (auto e = take(r.layout_, gpu::make_pipeline_layout(gpu, "layout", layouts))) return *e;
  gpu::RenderPipelineSpec spec;
  spec.label = "prism-pipeline";
  spec.vertex_stride = sizeof(Vertex);
  // Positions and normals-or-colours are both three floats; the second attribute starts at offset
  // 12, just after the first's 3 x 4 bytes, and feeds shader location 1.
  spec.attributes = {{nullptr, WGPUVertexFormat::Float32x3, 0, 0}, {nullptr, WGPUVertexFormat::Float32x3, 12, 1}};
  spec.color_format = format;
  spec.depth_format = WGPUTextureFormat::Depth32Float;
  if (auto e = take(r.pipeline_, gpu::make_render_pipeline(gpu, spec, r.layout_, r.module_))) return *e;
  // The depth target is made last, in the Depth32Float format the pipeline was built for.
  if (auto e = take(r.depth_, make_depth(gpu, width, height))) return *e;
  r.width_ = width;
  r.height_ = height;
  return r;
}

MaybeError Renderer::ensure_mesh(const harness::Scene& scene) {
  const GeometryKey key = geometry_key(scene);
  // `key_` starts empty, so the first call always builds the mesh.
  if (key_ == key) return std::nullopt;
  const Mesh mesh = build(scene);
  gpu::Buffer vbuf, ibuf;
  // Both buffers go into locals and are moved in only after both succeed, so a failed upload
  // leaves the old mesh, index count and key together.
  if (auto e = take(vbuf, gpu::make_buffer_with(gpu_, "vbuf", bytes_of(mesh.vertices), BufferUsage::Vertex))) return e;
  if (auto e = take(ibuf, gpu::make_buffer_with(gpu_, "ibuf", bytes_of(mesh.indices), BufferUsage::Index))) return e;
  vbuf_ = std::move(vbuf);
  ibuf_ = std::move(ibuf);
  index_count_ = static_cast<uint32_t>(mesh.indices.size());
  // The key is stored last, so a build that failed is tried again on the next render.
  key_ = key;
  return std::nullopt;
}

MaybeError Renderer::resize(uint32_t width, uint32_t height) {
  // `width_` and `height_` change only after a new depth target is made.
  if (width == 0 || height == 0 || (width == width_ && height == height_)) return std::nullopt;
  if (auto e = take(depth_, make_depth(gpu_, width, height))) return e;
  width_ = width;
  height_ = height;
  return std::nullopt;
}

MaybeError Renderer::render(const harness::Scene& scene, WGPUTextureView target) {
  if (auto e = ensure_mesh(scene)) return e;
  // The `max` keeps a zero height from dividing by zero; 1280 x 800 gives an aspect of 1.6.
  const float aspect = static_cast<float>(width_) / static_cast<float>(std::max(height_, 1u));
  const RasterUniformBytes bytes = pack_raster_uniforms(scene, aspect);
  if (auto e = gpu::write_buffer(gpu_, uniforms_, 0, bytes)) return e;
  gpu::Encoder encoder;
  if (auto e = take(encoder, gpu::make_encoder(gpu_, "prism-enc"))) return e;
  const Api& api = gpu_.api();
  // The depth attachment has this renderer's size, which is why the target must have it too.
  WGPURenderPassEncoder pass = gpu::begin_render_pass(gpu_, encoder, "prism-pass", target, kRasterClear, depth_.view.get());
  api.RenderPassEncoderSetPipeline(pass, pipeline_.get());
  api.RenderPassEncoderSetBindGroup(pass, 0, group_.get(), 0, nullptr);
  api.RenderPassEncoderSetVertexBuffer(pass, 0, vbuf_.get(), 0, vbuf_.size);
  api.RenderPassEncoderSetIndexBuffer(pass, ibuf_.get(), WGPUIndexFormat::Uint32, 0, ibuf_.size);
  // One instance of all `index_count_` 32-bit indices.
  api.RenderPassEncoderDrawIndexed(pass, index_count_, 1, 0, 0, 0);
  gpu::end_render_pass(gpu_, pass);
  return gpu::submit(gpu_, std::move(encoder));
}

// ---------------------------------------------------------------------------

Result<AccumPresenter> AccumPresenter::create(const gpu::Gpu& gpu, WGPUTextureFormat format) {
  AccumPresenter p(gpu);
  // 16 bytes hold four u32: the tracer's width and height, then two zeros written by `bind`.
  if (auto e = take(p.uniforms_, gpu::make_buffer(gpu, "present-uniforms", 16,
                                                  BufferUsage::Uniform | BufferUsage::CopyDst)))
    return *e;
  using Kind = gpu::LayoutEntry::Kind;
  gpu::LayoutEntry entries[] = {{0, Kind::Uniform}, {1, Kind::ReadOnlyStorage}};
  // Only the fragment stage reads the size and the accumulation.
  for (gpu::LayoutEntry& e : entries) e.visibility = ShaderStage::Fragment;
  if (auto e = take(p.bgl_, gpu::make_bind_group_layout(gpu, "present-bgl", entries))) return *e;
  if (auto e = take(p.module_, gpu::make_shader(gpu, "present.wgsl", shaders::present_source()))) return *e;
  const WGPUBindGroupLayout layouts[] = {p.bgl_.get()};
  if (auto e = take(p.layout_, gpu::make_pipeline_layout(gpu, "present-layout", layouts))) return *e;
  gpu::RenderPipelineSpec spec;
  spec.label = "present";
  spec.color_format = format;
  // No vertex attributes or depth format are set: the presenter draws without vertex buffers.
  if (auto e = take(p.pipeline_, gpu::make_render_pipeline(gpu, spec, p.layout_, p.module_))) return *e;
  return p;
}

MaybeError AccumPresenter::bind(const Tracer& tracer) {
  // Padded to the buffer's 16 bytes; width and height let the shader index the tracer's rows.
  const uint32_t size[4] = {tracer.width(), tracer.height(), 0, 0};
  if (auto e = gpu::write_buffer(gpu_, uniforms_, 0, std::as_bytes(std::span(size)))) return e;
  const gpu::BindEntry binds[] = {gpu::bind(0, uniforms_), gpu::bind(1, tracer.accum())};
  // The group refers to the tracer's current buffer, so after `Tracer::resize` replaces it the
  // window calls `bind` again.
  return take(group_, gpu::make_bind_group(gpu_, "present-bg", bgl_, binds));
}

MaybeError AccumPresenter::draw(WGPUTextureView target) {
  gpu::Encoder encoder;
  if (auto e = take(encoder, gpu::make_encoder(gpu_, "present-enc"))) return e;
  const Api& api = gpu_.api();
  WGPURenderPassEncoder pass = gpu::begin_render_pass(gpu_, encoder, "present", target, kBlack);
  // Without a bound group the pass only clears the target to black.
  if (group_) {
    api.RenderPassEncoderSetPipeline(pass, pipeline_.get());
    api.RenderPassEncoderSetBindGroup(pass, 0, group_.get(), 0, nullptr);
    // Three vertices and no vertex buffer; the shader makes the positions.
    api.RenderPassEncoderDraw(pass, 3, 1, 0, 0);
  }
  gpu::end_render_pass(gpu_, pass);
  return gpu::submit(gpu_, std::move(encoder));
}

}  // namespace morvane::prism
