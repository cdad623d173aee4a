// The mesh path tracer's host: one GemMesh, an optional decal and the eight
// material maps uploaded to the device, the tracer's compute pipeline, and
// an accumulator of per-pixel radiance sums that stays on the device across
// dispatches. Every still, reel and the viewport drive it the same way:
// `create`, then `render_batch` or `converge` any number of times, then
// `readback_accum`.
//
// Creating a tracer compiles its pipeline (seconds on a software GPU) and
// uploads eight large maps; a sequence keeps one tracer for the whole job
// and swaps the subject with `replace_mesh`, which uploads the new mesh's
// buffers only. A replaced mesh traces to the same bits as a new tracer
// made with it.
//
// The accumulator "gem-accum" is a storage buffer of one vec4<f32> per
// pixel (rgb radiance sum, sample count), row-major from the top-left. The
// WebGPU build we run on cannot make an rgba32float storage texture
// read-write, which a shader that adds to its own sums needs.
//
// The shader. The host owns the tracer's interface: its uniform block and
// bindings are declared in shaders/gem_interface.wgsl, which the host puts
// in front of the transport text given to `create`; both are compiled as one
// module, "gem.wgsl", with entry point `main` on 8 x 8 workgroups (so the
// line numbers of compile errors count from the interface's first line). The
// transport must keep the accumulation contract: frame_index 0 discards the
// accumulator, sample s of a dispatch is seeded from frame_index + s, and
// samples are summed in order, so that the batch size never changes the
// image. Pixels are handed to invocations at run time from a counter the
// host zeroes before each dispatch ("gem-tickets", `next_pixel` in the
// interface): an invocation that finishes its pixel takes the next one left,
// so neither a SIMD row of invocations nor a thread of the software GPU
// waits on its neighbours' longer paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/device.h"
#include "gpu/gem_mesh.h"
#include "gpu/gem_uniforms.h"
#include "gpu/gem_walk.h"
#include "gpu/resources.h"
#include "output/image.h"
#include "scene/gem_scene.h"

namespace morvane::gpu {

// An RGBA8 image shown on the subject (sampled as sRGB): rows tightly
// packed, top row first.
struct Decal {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rgba;  // width x height x 4 bytes
};

// The side of the shader's workgroups.
inline constexpr uint32_t kWorkgroupSide = 8;

// Storage buffers the tracer binds in its one shader stage; one more than a
// WebGPU device offers by default, so the device asks for the adapter's own.
inline constexpr uint32_t kTracerStorageBuffers = 10;

// Floats per pixel of the denoiser's guide sums (`GemTracer::keep_guides`):
// albedo rgb, distance to the first surface, shading normal xyz, squared
// brightness (the mean of rgb) of each sample, each summed over the pixel's
// samples.
inline constexpr uint32_t kGuideFloats = 8;

// Meshes of up to this many triangles keep a host copy of their walk
// hierarchy (about 100 bytes a triangle), so that the next pose refits it.
inline constexpr size_t kRefitKeepMax = size_t{1} << 20;

// The uniform block and bindings every tracer shader is compiled with.
std::string_view gem_interface_wgsl();

// Whether a tracer of this size, mesh and decal fits a device with these
// limits, and the mesh may be traced at all (gem::check). Checked by
// `create` before any GPU work; the first problem found, in words.
std::optional<std::string> check_tracer_inputs(const wgpu::WGPULimits& limits, uint32_t width, uint32_t height,
                                               const gem::GemMesh& mesh, const std::optional<Decal>& decal);

// Samples per dispatch for `converge`.
inline constexpr const char* kBatchVar = "MORVANE_BATCH";

// The batch a MORVANE_BATCH value asks for: an unsigned 32-bit decimal
// (optional leading "+", digits only). Unset, unparsable, 0 or 1: 1.
uint32_t parse_batch(std::optional<std::string_view> value);

// The batch from the environment, read afresh on every call.
uint32_t batch_from_env();

// Samples per dispatch of an offline render (stills and sequences) when
// MORVANE_BATCH is unset. Within a dispatch a pixel whose path ends starts
// its next sample at once; across dispatches it waits for the slowest of
// the pixels the device runs in step with it. The pictures do not depend
// on the batch.
inline constexpr uint32_t kOfflineBatch = 16;

// MORVANE_BATCH as `batch_from_env` reads it when set, else kOfflineBatch.
uint32_t offline_batch();

class GemTracer {
 public:
  // Uploads the mesh, the decal (or a 1 x 1 transparent black one) and the
  // eight material maps, and compiles the interface followed by
  // `transport_wgsl`. Refuses, before any GPU work, an empty image, a mesh
  // that gem::check rejects, and anything larger than the device takes.
  static Result<GemTracer> create(const Gpu& gpu, uint32_t width, uint32_t height, const gem::GemMesh& mesh,
                                  const std::optional<Decal>& decal, std::string_view transport_wgsl);

  // Queues one dispatch of `batch` samples per pixel (0 counts as 1) with
  // the uniform block packed from `scene`; does not wait for the GPU.
  // Advances `frame` by the batch. Refuses a camera without a view
  // direction.
  MaybeError render_batch(const scene::GemScene& scene, uint32_t batch);

  // Adds `samples` samples per pixel in dispatches of at most `batch`.
  MaybeError converge(const scene::GemScene& scene, uint32_t samples, uint32_t batch);
  // The same with the batch of MORVANE_BATCH.
  MaybeError converge(const scene::GemScene& scene, uint32_t samples);

  // From the next dispatch on, also sums the denoiser's guides of every
  // sample (see kGuideFloats) beside the radiance, which stays the same bits
  // either way; `false` stops and frees them. Turning them on restarts
  // accumulation (frame = 0), so that guides and radiance always cover the
  // same samples. Refuses an image whose guides need more than one buffer
  // binding (twice the accumulator's bytes), keeping the tracer as it was.
  MaybeError keep_guides(bool on);
  bool keeps_guides() const { return guides_on_; }

  // Swaps the subject: uploads `mesh` in place of the current one and
  // restarts accumulation (frame = 0); the pipeline, maps, decal and size
  // stay. Checked like `create`; on refusal the tracer keeps its old mesh.
  MaybeError replace_mesh(const gem::GemMesh& mesh);

  // Waits for the GPU and returns width x height x 4 floats, row-major from
  // the top-left pixel: sum r, sum g, sum b, sample count.
  Result<std::vector<float>> readback_accum() const;
  // The guide sums of the same samples: width x height x kGuideFloats
  // floats, row-major from the top-left pixel. An error unless guides are
  // kept.
  Result<std::vector<float>> readback_guides() const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // Samples per pixel accumulated so far: the next dispatch's frame_index.
  // Set it to 0 to restart accumulation (the next dispatch discards the
  // old sums).
  uint32_t frame = 0;
  // Decorrelates the noise of otherwise identical renders; sequence
  // renderers set it per frame.
  uint32_t salt = 0;

 private:
  // The walk hierarchy of a mesh and its rows as the device reads them:
  // the host's share of a mesh upload, made without touching the device.
  struct PreparedWalk {
    gem::WalkTree tree;
    std::vector<glm::uvec4> rows;
  };
  using Prepared = std::variant<PreparedWalk, std::string>;

  explicit GemTracer(Gpu gpu) : gpu_(std::move(gpu)) {}
  static Prepared prepare_walk(std::variant<gem::WalkTree, std::string> walk);
  MaybeError upload_mesh(const gem::GemMesh& mesh, Prepared walk);
  std::variant<gem::WalkTree, std::string> walk_tree_for(const gem::GemMesh& mesh) const;
  MaybeError upload_decal(const std::optional<Decal>& decal);
  MaybeError upload_material_maps(const std::vector<image::Image>& images);
  MaybeError build_pipeline(std::string_view transport_wgsl);
  MaybeError bind_resources();

  Gpu gpu_;
  Buffer accum_;
  Buffer uniforms_;
  Buffer tickets_;  // the dispatch's next pixel to hand out, zeroed before each dispatch
  Buffer guides_;   // the guide sums, or a one-pixel stand-in while they are off
  bool guides_on_ = false;
  Buffer verts_, tris_, nodes_, norms_, pbr_;
  Buffer walk_nodes_, walk_tris_;  // the hierarchy the shader walks, built from the mesh
  // The host's copy of that hierarchy and the triangles it was made over,
  // kept so that the next mesh of the same triangles is refitted, not built.
  std::optional<gem::WalkTree> walk_tree_;
  std::vector<glm::uvec4> walk_topology_;
  Texture decal_;
  TextureView decal_view_;
  Sampler decal_sampler_;
  std::vector<Texture> maps_;  // in the order of material_maps()
  std::vector<TextureView> map_views_;
  Sampler map_sampler_;
  BindGroupLayout bgl_;
  PipelineLayout layout_;
  ShaderModule module_;
  ComputePipeline pipeline_;
  BindGroup group_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace morvane::gpu
