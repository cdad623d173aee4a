/*
 * Hosts the mesh path tracer on a WebGPU device. It checks a mesh and image size against the
 * device's limits, uploads the mesh, its walk hierarchy, the decal and the material maps, compiles
 * the interface text followed by the transport text into one compute pipeline, and binds
 * everything in a single bind group. `create` runs these steps in a fixed order, building the walk
 * hierarchy and decoding the maps on a second thread while the pipeline compiles. `render_batch`
 * then writes the uniforms, zeroes the pixel counter and queues one dispatch; `converge` splits a
 * sample count into such dispatches. `replace_mesh` and `keep_guides` swap buffers and rebind,
 * restoring the old ones on failure, and the readbacks copy sums back to the host.
 */
#include "gpu/gem_tracer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <future>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gpu/commands.h"
#include "gpu/gem_walk.h"
#include "gpu/material_maps.h"
#include "gpu/walk_pack.h"
#include "output/png.h"
#include "util/log.h"
#include "util/parse.h"

namespace morvane::embedded {
std::string_view gem_interface_wgsl_text();
}  // namespace morvane::embedded

namespace morvane::gpu {
namespace {

using namespace wgpu;
using Kind = LayoutEntry::Kind;

// A 1920 x 1080 image thus needs 1920 * 1080 * 16 = 33,177,600 bytes of accumulator, which must
// fit in one binding (see max_binding).
constexpr uint64_t kAccumTexel = 16;  // one vec4<f32> per pixel
constexpr uint64_t kPbrRecord = sizeof(gem::PbrMat);
constexpr size_t kTicketBytes = 16;  // one counter, in a binding of the smallest useful size
// With eight guide floats this is 32 bytes a pixel, twice the accumulator's texel.
constexpr uint64_t kGuideTexel = kGuideFloats * sizeof(float);

// Binding numbers of the tracer's bind group; the material maps carry
// their own (8, 9 and 13 to 18). 12 is the acceleration structure of the
// ray-query path, which this WebGPU build does not offer. 19 and 20 hold
// the hierarchy the shader walks (gpu/gem_walk.h), built here from the mesh;
// 21 the counter that hands out pixels.
enum Binding : uint32_t {
  // These numbers must agree with the bindings declared in the interface WGSL, and must not
  // collide with the material maps' own, since layout_entries and bind_resources add those beside
  // these.
  kUniforms = 0,
  kAccum = 1,
  kVerts = 2,
  kTris = 3,
  kNodes = 4,
  kNorms = 5,
  kDecal = 6,
  kDecalSampler = 7,
  kMapSampler = 10,
  kPbr = 11,
  kWalkNodes = 19,
  kWalkTris = 20,
  kTickets = 21,
  kGuides = 22,
};

std::shared_ptr<spdlog::logger> tracer_log() { return log::get("morvane::gpu"); }


std::string size_text(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The largest buffer the shader can bind in one piece.
uint64_t max_binding(const WGPULimits& limits) {
  // A buffer has to satisfy both limits to be bound whole, so the smaller one decides.
  return std::min(limits.maxStorageBufferBindingSize, limits.maxBufferSize);
}

std::optional<std::string> check_array(const WGPULimits& limits, std::string_view label, uint64_t count,
                                       uint64_t stride, std::string_view what) {
  // The error names the buffer label so that the message points at the array that overflowed, not
  // only at the mesh.
  const uint64_t bytes = count * stride;
  if (bytes <= max_binding(limits)) return std::nullopt;
  return "the mesh is too large for this GPU: its " + std::to_string(count) + " " + std::string(what) + " need " +
         std::to_string(bytes) + " bytes in \"" + std::string(label) + "\", and the device binds at most " +
         std::to_string(max_binding(limits)) + " bytes in one buffer";
}

// Checks the side lengths against the 2D texture limit first, then that the pixel span holds
// exactly width x height x 4 bytes, so write_texture in upload_decal never reads past or short of
// it.
std::optional<std::string> check_decal(const WGPULimits& limits, const Decal& decal) {
  const uint32_t side = limits.maxTextureDimension2D;
  if (decal.width == 0 || decal.height == 0 || decal.width > side || decal.height > side)
    return "a decal of " + size_text(decal.width, decal.height) + " pixels is outside the device's range (1 to " +
           std::to_string(side) + " per side)";
  // Computed in 64 bits: for example 40000 x 40000 x 4 = 6.4e9 would overflow a 32-bit product.
  const uint64_t expected = uint64_t{decal.width} * decal.height * 4;
  if (decal.rgba.size() != expected)
    return "a decal of " + size_text(decal.width, decal.height) + " pixels needs " + std::to_string(expected) +
           " bytes of RGBA, but " + std::to_string(decal.rgba.size()) + " were given";
  return std::nullopt;
}

// The layout "gem-bgl": every entry visible to the compute stage.
std::vector<LayoutEntry> layout_entries() {
  // Kinds must match how the shader uses each binding: the accumulator, the tickets and the guides
  // are written, so they are read-write storage; the mesh arrays are only read.
  std::vector<LayoutEntry> entries = {
      {kUniforms, Kind::Uniform},
      {kAccum, Kind::Storage},
      {kVerts, Kind::ReadOnlyStorage},
      {kTris, Kind::ReadOnlyStorage},
      {kNodes, Kind::ReadOnlyStorage},
      {kNorms, Kind::ReadOnlyStorage},
      {kDecal, Kind::SampledFloat},
      {kDecalSampler, Kind::FilteringSampler},
      {kMapSampler, Kind::FilteringSampler},
      {kPbr, Kind::ReadOnlyStorage},
      {kWalkNodes, Kind::ReadOnlyStorage},
      {kWalkTris, Kind::ReadOnlyStorage},
      {kTickets, Kind::Storage},
      {kGuides, Kind::Storage},
  };
  // Map bindings come after the fixed ones, in material_maps() order; bind_resources appends their
  // views in the same order.
  for (const MaterialMap& map : material_maps()) entries.push_back({map.binding, Kind::SampledFloat});
  return entries;
}

// The material maps' pixels, in the order of material_maps().
std::variant<std::vector<image::Image>, std::string> decode_material_maps() {
  std::vector<image::Image> images;
  for (const MaterialMap& map : material_maps()) {
    // A decode failure is logged with its detail, and only the map's label is returned; create
    // passes that label on as its error.
    auto decoded = png::decode_rgba8(map.png);
    if (auto* e = std::get_if<std::string>(&decoded)) {
      tracer_log()->error("material map {}: {}", map.label, *e);
      return std::string(map.label);
    }
    images.push_back(std::move(std::get<image::Image>(decoded)));
  }
  return images;
}

// Runs `work` on a thread of its own, or later on the caller's when no
// thread can be started; either way the future's get() hands back its result
// (or rethrows what it threw).
template <class Work>
std::future<std::invoke_result_t<Work>> start_beside(Work work) {
  // std::async with launch::async throws std::system_error when no thread can be started; the
  // deferred fallback then runs `work` inside get() on the caller's thread, so the caller's code
  // is the same either way.
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, work);
  }
}

}  // namespace

std::string_view gem_interface_wgsl() { return embedded::gem_interface_wgsl_text(); }

std::optional<std::string> check_tracer_inputs(const WGPULimits& limits, uint32_t width, uint32_t height,
                                               const gem::GemMesh& mesh, const std::optional<Decal>& decal) {
  // Checks run from cheapest to costliest and each returns at once, so only the first problem is
  // reported.
  if (width == 0 || height == 0) return "cannot trace an image of " + size_text(width, height) + " pixels";
  const uint64_t accum = uint64_t{width} * height * kAccumTexel;
  if (accum > max_binding(limits))
    return "an image of " + size_text(width, height) + " pixels is too large for this GPU: its accumulator needs " +
           std::to_string(accum) + " bytes, and the device binds at most " + std::to_string(max_binding(limits)) +
           " bytes in one buffer (" + std::to_string(max_binding(limits) / kAccumTexel) + " pixels)";
  const uint32_t groups = limits.maxComputeWorkgroupsPerDimension;
  // Rounds up to whole workgroups: a width of 1921 needs (1921 + 7) / 8 = 241 groups across, and
  // 1080 rows need 135 down.
  const uint32_t across = (width + kWorkgroupSide - 1) / kWorkgroupSide;
  const uint32_t down = (height + kWorkgroupSide - 1) / kWorkgroupSide;
  if (across > groups || down > groups)
    return "an image of " + size_text(width, height) + " pixels needs " + size_text(across, down) +
           " workgroups, more than the device's " + std::to_string(groups) + " per side";
  if (limits.maxStorageBuffersPerShaderStage < kTracerStorageBuffers)
    return "this GPU binds at most " + std::to_string(limits.maxStorageBuffersPerShaderStage) +
           " storage buffers in a compute shader, and the tracer needs " + std::to_string(kTracerStorageBuffers);
  // The mesh is validated before its array sizes are checked, so the byte counts below are of a
  // mesh the tracer accepts.
  if (auto e = gem::check(mesh)) return "cannot trace this mesh: " + *e;
  if (auto e = check_array(limits, "gem-verts", mesh.verts.size(), sizeof(glm::vec4), "vertices")) return e;
  if (auto e = check_array(limits, "gem-tris", mesh.tris.size(), sizeof(glm::uvec4), "triangles")) return e;
  if (auto e = check_array(limits, "gem-nodes", mesh.nodes.size(), sizeof(gem::BvhNode), "BVH nodes")) return e;
  if (auto e = check_array(limits, "gem-pbr-mats", mesh.pbr.size(), kPbrRecord, "PBR materials")) return e;
  // The walk triangles are one record per mesh triangle; the walk nodes' count is known only after
  // the tree is built, so upload_mesh checks them.
  if (auto e = check_array(limits, "gem-walk-tris", mesh.tris.size(), sizeof(gem::WalkTri), "triangles")) return e;
  // The decal is checked last, and only when one is given; create's default 1 x 1 decal needs no
  // check.
  if (decal) return check_decal(limits, *decal);
  return std::nullopt;
}

// An unset or unparsable value and 0 all give 1: for example "0" parses to 0 and std::max lifts it
// to 1.
uint32_t parse_batch(std::optional<std::string_view> value) {
  if (!value) return 1;
  return std::max(parse::u32(*value).value_or(1), 1u);
}

uint32_t batch_from_env() {
  const char* v = std::getenv(kBatchVar);
  return parse_batch(v ? std::optional<std::string_view>(v) : std::nullopt);
}

// An unparsable MORVANE_BATCH still counts as set, so it gives 1 rather than kOfflineBatch.
uint32_t offline_batch() { return std::getenv(kBatchVar) ? batch_from_env() : kOfflineBatch; }

Result<GemTracer> GemTracer::create(const Gpu& gpu, uint32_t width, uint32_t height, const gem::GemMesh& mesh,
                                    const std::optional<Decal>& decal, std::string_view transport_wgsl) {
  if (auto e = check_tracer_inputs(gpu.limits(), width, height, mesh, decal)) return *e;
  GemTracer t(gpu);
  t.width_ = width;
  t.height_ = height;
  const uint64_t accum_bytes = uint64_t{width} * height * kAccumTexel;
  // Each take stores a made resource in its member or returns the failure; the tracer is returned
  // only after every step below has succeeded.
  if (auto e = take(t.accum_, make_buffer(gpu, "gem-accum", accum_bytes, BufferUsage::Storage | BufferUsage::CopySrc)))
    return *e;
  if (auto e =
          take(t.tickets_, make_buffer(gpu, "gem-tickets", kTicketBytes, BufferUsage::Storage | BufferUsage::CopyDst)))
    return *e;
  if (auto e = take(t.uniforms_,
                    make_buffer(gpu, "gem-uniforms", kUniformsSize, BufferUsage::Uniform | BufferUsage::CopyDst)))
    return *e;
  // Guides start off, so this first buffer holds one pixel's worth; keep_guides replaces it with a
  // full-size one.
  if (auto e = take(t.guides_, make_buffer(gpu, "gem-guides", kGuideTexel, BufferUsage::Storage))) return *e;
  // The host's share of the upload (the walk hierarchy, the maps' pixels)
  // is made on a second thread while this one compiles the pipeline, which
  // the software GPU does on the calling thread. Failures keep their order:
  // mesh, decal, maps, then the pipeline.
  struct HostShare {
    Prepared walk;
    std::variant<std::vector<image::Image>, std::string> maps;
  };
  // The lambda captures `mesh` by reference; get() below is reached before create returns, so the
  // mesh outlives the work.
  auto host_share = start_beside([&mesh] {
    return HostShare{prepare_walk(gem::build_walk_tree(mesh)), decode_material_maps()};
  });
  // A pipeline failure is held, not returned, so that errors from the mesh, decal and maps are
  // reported first, as they would be if the work ran in sequence.
  const MaybeError pipeline_failed = t.build_pipeline(transport_wgsl);
  HostShare share = host_share.get();
  // A walk hierarchy that could not be built surfaces here, from inside upload_mesh, after the
  // mesh buffers are made.
  if (auto e = t.upload_mesh(mesh, std::move(share.walk))) return *e;
  if (auto e = t.upload_decal(decal)) return *e;
  if (auto* e = std::get_if<std::string>(&share.maps)) return *e;
  if (auto e = t.upload_material_maps(std::get<std::vector<image::Image>>(share.maps))) return *e;
  if (pipeline_failed) return *pipeline_failed;
  // Binding comes last because it needs every buffer, view, sampler and the layout to exist.
  if (auto e = t.bind_resources()) return *e;
  tracer_log()->debug("gem tracer: {} x {}, {} triangles, {} BVH nodes", width, height, mesh.tris.size(),
                      mesh.nodes.size());
  return t;
}

GemTracer::Prepared GemTracer::prepare_walk(std::variant<gem::WalkTree, std::string> walk) {
  // Both build and packing failures get the same prefix as gem::check's errors in
  // check_tracer_inputs.
  if (auto* e = std::get_if<std::string>(&walk)) return "cannot trace this mesh: " + *e;
  gem::WalkTree& tree = std::get<gem::WalkTree>(walk);
  auto packed = gem::pack_walk_nodes(tree);
  if (auto* e = std::get_if<std::string>(&packed)) return "cannot trace this mesh: " + *e;
  // The tree is kept beside its packed rows because upload_mesh uploads the tree's triangles and
  // may keep the tree for refits.
  return PreparedWalk{std::move(tree), std::move(std::get<std::vector<glm::uvec4>>(packed))};
}

MaybeError GemTracer::upload_mesh(const gem::GemMesh& mesh, Prepared walk) {
  const WGPUFlags usage = BufferUsage::Storage;
  if (auto e = take(verts_, make_buffer_with(gpu_, "gem-verts", gem::bytes_of(mesh.verts), usage))) return e;
  if (auto e = take(tris_, make_buffer_with(gpu_, "gem-tris", gem::bytes_of(mesh.tris), usage))) return e;
  if (auto e = take(nodes_, make_buffer_with(gpu_, "gem-nodes", gem::bytes_of(mesh.nodes), usage))) return e;
  if (auto e = take(norms_, make_buffer_with(gpu_, "gem-norms", gem::bytes_of(mesh.norms), usage))) return e;
  // A binding is never empty: no imported materials means one zero record.
  const std::vector<gem::PbrMat> zero_record(1);
  // The shader clamps imported ids to the table's last entry (gem::pbr_index), so with one zero
  // record every imported id reads that record.
  const auto& pbr = mesh.pbr.empty() ? zero_record : mesh.pbr;
  if (auto e = take(pbr_, make_buffer_with(gpu_, "gem-pbr-mats", gem::bytes_of(pbr), usage))) return e;
  // The walk error is returned only after the mesh buffers are replaced; replace_mesh restores its
  // old buffers in that case.
  if (auto* e = std::get_if<std::string>(&walk)) return *e;
  gem::WalkTree& tree = std::get<PreparedWalk>(walk).tree;
  const std::vector<glm::uvec4>& rows = std::get<PreparedWalk>(walk).rows;
  if (auto e = check_array(gpu_.limits(), "gem-walk-nodes", rows.size(), sizeof(glm::uvec4), "rows of walk nodes"))
    return e;
  if (auto e = take(walk_nodes_, make_buffer_with(gpu_, "gem-walk-nodes", gem::bytes_of(rows), usage))) return e;
  if (auto e = take(walk_tris_, make_buffer_with(gpu_, "gem-walk-tris", gem::bytes_of(tree.tris), usage))) return e;
  // The host keeps the tree for the next pose's refit, but not for meshes
  // so large that the copy would double what the host holds for them.
  walk_tree_.reset();
  walk_topology_.clear();
  if (mesh.tris.size() <= kRefitKeepMax) {
    walk_tree_ = std::move(tree);
    // The triangle list is stored with the tree because refit_walk_tree compares the new mesh's
    // triangles against it to decide whether the tree's shape still applies.
    walk_topology_ = mesh.tris;
  }
  return std::nullopt;
}

std::variant<gem::WalkTree, std::string> GemTracer::walk_tree_for(const gem::GemMesh& mesh) const {
  // A mesh of the same triangles with moved corners (the next pose of a
  // rig) keeps the last tree's shape; anything else gets a new tree.
  if (walk_tree_) {
    // refit_walk_tree gives nothing when the mesh does not match the kept topology; control then
    // falls through to a full build.
    if (auto refit = gem::refit_walk_tree(*walk_tree_, walk_topology_, mesh)) return std::move(*refit);
  }
  return gem::build_walk_tree(mesh);
}

MaybeError GemTracer::upload_decal(const std::optional<Decal>& decal) {
  static constexpr std::array<uint8_t, 4> kNone = {0, 0, 0, 0};
  // With no decal, a 1 x 1 transparent black texture is bound, so the decal binding always has a
  // texture.
  const Decal image = decal ? *decal : Decal{1, 1, kNone};
  TextureSpec spec{"gem-decal", image.width, image.height, WGPUTextureFormat::RGBA8UnormSrgb,
                   TextureUsage::TextureBinding | TextureUsage::CopyDst};
  if (auto e = take(decal_, make_texture(gpu_, spec))) return e;
  // Rows are tightly packed, so bytes per row is width x 4, matching the RGBA8 layout the decal
  // promises.
  if (auto e = write_texture(gpu_, decal_, image.width, image.height, image.width * 4, std::as_bytes(image.rgba)))
    return e;
  if (auto e = take(decal_view_, make_view(gpu_, decal_))) return e;
  SamplerSpec sampler{.label = "gem-decal-sampler"};  // clamp to edge, linear, nearest between mips
  return take(decal_sampler_, make_sampler(gpu_, sampler));
}

MaybeError GemTracer::upload_material_maps(const std::vector<image::Image>& images) {
  const auto maps = material_maps();
  // Images come from decode_material_maps in material_maps() order; a count mismatch would pair a
  // map with the wrong pixels.
  if (images.size() != maps.size()) return std::string("material maps: one image per map is needed");
  for (size_t i = 0; i < maps.size(); ++i) {
    const MaterialMap& map = maps[i];
    const image::Image& img = images[i];
    TextureSpec spec{std::string(map.label), img.width, img.height,
                     map.srgb ? WGPUTextureFormat::RGBA8UnormSrgb : WGPUTextureFormat::RGBA8Unorm,
                     TextureUsage::TextureBinding | TextureUsage::CopyDst};
    Texture texture;
    if (auto e = take(texture, make_texture(gpu_, spec))) return e;
    if (auto e = write_texture(gpu_, texture, img.width, img.height, img.width * 4,
                               std::as_bytes(std::span(img.bytes))))
      return e;
    TextureView view;
    if (auto e = take(view, make_view(gpu_, texture))) return e;
    // Textures and views are pushed in map order, which bind_resources relies on when it indexes
    // map_views_ by map.
    maps_.push_back(std::move(texture));
    map_views_.push_back(std::move(view));
  }
  // The maps repeat in u and v so that tiled material textures wrap, unlike the decal, whose
  // sampler clamps.
  SamplerSpec sampler{.label = "cc-sampler",
                      .address_u = WGPUAddressMode::Repeat,
                      .address_v = WGPUAddressMode::Repeat,
                      .address_w = WGPUAddressMode::ClampToEdge};
  return take(map_sampler_, make_sampler(gpu_, sampler));
}

MaybeError GemTracer::build_pipeline(std::string_view transport_wgsl) {
  if (auto e = take(bgl_, make_bind_group_layout(gpu_, "gem-bgl", layout_entries()))) return e;
  std::string source(gem_interface_wgsl());
  // The newline keeps the transport text from running into the interface's last line.
  source += '\n';
  source += transport_wgsl;
  if (auto e = take(module_, make_shader(gpu_, "gem.wgsl", source))) return e;
  const WGPUBindGroupLayout layouts[] = {bgl_.get()};
  if (auto e = take(layout_, make_pipeline_layout(gpu_, "gem-layout", layouts))) return e;
  // The entry point `main` must exist in the transport text; the interface declares only the
  // bindings and the uniform block.
  return take(pipeline_, make_compute_pipeline(gpu_, "gem-tracer", layout_, module_, "main"));
}

MaybeError GemTracer::bind_resources() {
  // Each binding number pairs with the resource the layout gave that kind; a resource missing here
  // makes make_bind_group fail.
  std::vector<BindEntry> entries = {
      bind(kUniforms, uniforms_), bind(kAccum, accum_),  bind(kVerts, verts_),
      bind(kTris, tris_),         bind(kNodes, nodes_),  bind(kNorms, norms_),
      bind(kDecal, decal_view_),  bind(kDecalSampler, decal_sampler_),
      bind(kMapSampler, map_sampler_), bind(kPbr, pbr_), bind(kWalkNodes, walk_nodes_),
      bind(kWalkTris, walk_tris_),        bind(kTickets, tickets_),
      bind(kGuides, guides_),
  };
  const auto maps = material_maps();
  // map_views_ is indexed by the map's position, so it must hold one view per map in
  // material_maps() order.
  for (size_t i = 0; i < maps.size(); ++i) entries.push_back(bind(maps[i].binding, map_views_[i]));
  return take(group_, make_bind_group(gpu_, "gem-bg", bgl_, entries));
}

MaybeError GemTracer::replace_mesh(const gem::GemMesh& mesh) {
  // No decal is passed, so the decal already uploaded is not checked again.
  if (auto e = check_tracer_inputs(gpu_.limits(), width_, height_, mesh, std::nullopt)) return *e;
  // The old buffers are kept aside until the new ones are bound, so that a
  // failure leaves the tracer with its old mesh, whole.
  Buffer verts = std::move(verts_), tris = std::move(tris_), nodes = std::move(nodes_), norms = std::move(norms_),
         pbr = std::move(pbr_), walk_nodes = std::move(walk_nodes_), walk_tris = std::move(walk_tris_);
  BindGroup group = std::move(group_);
  // walk_tree_for runs before upload_mesh, while walk_tree_ still holds the previous mesh's tree,
  // so a same-topology pose is refitted.
  MaybeError failed = upload_mesh(mesh, prepare_walk(walk_tree_for(mesh)));
  if (!failed) failed = bind_resources();
  if (failed) {
    verts_ = std::move(verts);
    tris_ = std::move(tris);
    nodes_ = std::move(nodes);
    norms_ = std::move(norms);
    pbr_ = std::move(pbr);
    walk_nodes_ = std::move(walk_nodes);
    walk_tris_ = std::move(walk_tris);
    group_ = std::move(group);
    return failed;
  }
  // Accumulation restarts only on success; after a failure the old sums still belong to the mesh
  // still bound.
  frame = 0;
  tracer_log()->debug("gem tracer: mesh replaced, {} triangles, {} BVH nodes", mesh.tris.size(), mesh.nodes.size());
  return std::nullopt;
}

MaybeError GemTracer::render_batch(const scene::GemScene& scene, uint32_t batch) {
  // A batch of 0 is raised to 1 so that each call adds at least one sample and frame always
  // advances.
  batch = std::max(batch, 1u);
  if (auto problem = camera_problem(scene.camera)) return problem;
  const auto bytes = uniform_bytes(pack_uniforms(scene, {width_, height_, frame, salt, batch, guides_on_}));
  if (auto e = write_buffer(gpu_, uniforms_, 0, bytes)) return e;
  const std::array<std::byte, kTicketBytes> none_handed_out{};
  // The counter has to start at zero for every dispatch, or invocations would take tickets past
  // the last pixel and leave pixels untraced.
  if (auto e = write_buffer(gpu_, tickets_, 0, none_handed_out)) return e;
  Encoder encoder;
  if (auto e = take(encoder, make_encoder(gpu_, "gem-enc"))) return e;
  encode_dispatch(gpu_, encoder, pipeline_, group_,
                  {(width_ + kWorkgroupSide - 1) / kWorkgroupSide, (height_ + kWorkgroupSide - 1) / kWorkgroupSide, 1});
  if (auto e = submit(gpu_, std::move(encoder))) return e;
  // frame is the next dispatch's frame_index; the shader seeds sample s from frame_index + s, so
  // batches of 16 and 1 walk the same seeds.
  frame += batch;  // wraps, as the shader's seeds do
  return std::nullopt;
}

MaybeError GemTracer::converge(const scene::GemScene& scene, uint32_t samples, uint32_t batch) {
  batch = std::max(batch, 1u);
  // For 40 samples with a batch of 16, this dispatches 16, 16 and then 8; 0 samples dispatch
  // nothing.
  for (uint32_t remaining = samples; remaining > 0;) {
    const uint32_t n = std::min(batch, remaining);
    if (auto e = render_batch(scene, n)) return e;
    remaining -= n;
  }
  return std::nullopt;
}

MaybeError GemTracer::converge(const scene::GemScene& scene, uint32_t samples) {
  return converge(scene, samples, batch_from_env());
}

MaybeError GemTracer::keep_guides(bool on) {
  if (on == guides_on_) return std::nullopt;
  // On: one 32-byte record per pixel, e.g. 1920 x 1080 x 32 = 66,355,200 bytes. Off: a single
  // 32-byte record, so the binding stays valid.
  const uint64_t bytes = on ? uint64_t{width_} * height_ * kGuideTexel : kGuideTexel;
  if (bytes > max_binding(gpu_.limits()))
    return "an image of " + size_text(width_, height_) + " pixels is too large for the denoiser's guides: they need " +
           std::to_string(bytes) + " bytes, and the device binds at most " +
           std::to_string(max_binding(gpu_.limits())) + " bytes in one buffer";
  Buffer old = std::move(guides_);
  BindGroup group = std::move(group_);
  // Copy-source use is added only when guides are on, because only then does readback_guides copy
  // from the buffer.
  const WGPUFlags usage = on ? BufferUsage::Storage | BufferUsage::CopySrc : BufferUsage::Storage;
  MaybeError failed = take(guides_, make_buffer(gpu_, "gem-guides", bytes, usage));
  if (!failed) failed = bind_resources();
  if (failed) {
    guides_ = std::move(old);
    group_ = std::move(group);
    return failed;
  }
  guides_on_ = on;
  // Turning guides off keeps the radiance sums, since the guides are no longer needed to match
  // them.
  if (on) frame = 0;
  return std::nullopt;
}

Result<std::vector<float>> GemTracer::readback_guides() const {
  if (!guides_on_) return std::string("the tracer keeps no guides");
  // The vector is sized to the full guide buffer, width x height x kGuideFloats floats, which
  // read_buffer_into fills.
  std::vector<float> out(size_t{width_} * height_ * kGuideFloats);
  if (auto e = read_buffer_into(gpu_, guides_, std::as_writable_bytes(std::span(out)), "gem-guides-readback",
                                "gem-guides-rb-enc"))
    return *e;
  return out;
}

Result<std::vector<float>> GemTracer::readback_accum() const {
  // Four floats a pixel: the rgb sums and the sample count, matching kAccumTexel's 16 bytes.
  std::vector<float> out(size_t{width_} * height_ * 4);
  if (auto e = read_buffer_into(gpu_, accum_, std::as_writable_bytes(std::span(out)), "gem-readback", "gem-rb-enc"))
    return *e;
  return out;
}

}  // namespace morvane::gpu
