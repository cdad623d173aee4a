/*
 * Runs the guided denoiser on the device, band by band. create makes one seven-entry bind group
 * layout, compiles the WGSL module and builds four compute pipelines over one pipeline layout.
 * apply checks sizes, picks a band height that fits one storage binding, and hands each band's
 * rows plus overlap to apply_band. apply_band uploads them, filters them in one submitted encoder
 * and reads them back. Only each band's own rows are kept, in a separate vector that overwrites
 * accum once every band has succeeded.
 */
#include "gpu/guided_filter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gpu/commands.h"
#include "gpu/gem_tracer.h"

namespace morvane::embedded {
std::string_view denoise_wgsl_text();
}  // namespace morvane::embedded

namespace morvane::gpu {
namespace {

using namespace wgpu;
using Kind = LayoutEntry::Kind;

// The layout in create and every bind group in apply_band use these numbers, so the two lists must
// name the same seven.
enum Binding : uint32_t { kParams = 0, kAccum = 1, kGuides = 2, kFeat = 3, kColIn = 4, kColOut = 5, kBright = 6 };

constexpr uint64_t kColourTexel = 4 * sizeof(float);
constexpr uint64_t kGuideTexel = kGuideFloats * sizeof(float);
constexpr uint32_t kSide = 8;  // the shader's workgroups are kSide x kSide

// Copied byte for byte into one uniform buffer per step; pad keeps it at four 32-bit words, 16
// bytes.
struct Params {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t step = 0;
  uint32_t pad = 0;
};

// A band's buffers must fit both the storage binding limit and the buffer limit, so the smaller
// one decides.
uint64_t max_binding(const WGPULimits& limits) {
  return std::min(limits.maxStorageBufferBindingSize, limits.maxBufferSize);
}

// One band's buffers on the device.
struct BandBuffers {
  Buffer accum, guides, feat, col_a, col_b, bright;
};

// accum gets CopySrc because the filtered result is read back from it. Stops at the first failure;
// buffers already made stay in `out` and are released with it.
MaybeError make_band_buffers(const Gpu& gpu, std::span<const float> accum, std::span<const float> guides,
                             uint64_t pixels, BandBuffers& out) {
  const WGPUFlags storage = BufferUsage::Storage;
  if (auto e = take(out.accum,
                    make_buffer_with(gpu, "denoise-accum", std::as_bytes(accum), storage | BufferUsage::CopySrc)))
    return e;
  if (auto e = take(out.guides, make_buffer_with(gpu, "denoise-guides", std::as_bytes(guides), storage))) return e;
  if (auto e = take(out.feat, make_buffer(gpu, "denoise-features", pixels * kGuideTexel, storage))) return e;
  if (auto e = take(out.col_a, make_buffer(gpu, "denoise-light-a", pixels * kColourTexel, storage))) return e;
  if (auto e = take(out.col_b, make_buffer(gpu, "denoise-light-b", pixels * kColourTexel, storage))) return e;
  return take(out.bright, make_buffer(gpu, "denoise-bright", pixels * sizeof(float), storage));
}

}  // namespace

// Each pass adds 2 * step + 1 rows, with step 1 << pass, then 2 more: for five passes that is 3 +
// 5 + 9 + 17 + 33 + 2 = 69.
uint32_t filter_overlap_rows() {
  uint32_t reach = 0;
  for (uint32_t pass = 0; pass < kFilterPasses; ++pass) reach += 2 * (1u << pass) + 1;
  return reach + 2;
}

// On a failure the partly built f is destroyed, releasing whatever it already holds.
Result<GuidedFilter> GuidedFilter::create(const Gpu& gpu) {
  GuidedFilter f(gpu);
  const std::vector<LayoutEntry> entries = {
      {kParams, Kind::Uniform},         {kAccum, Kind::Storage}, {kGuides, Kind::ReadOnlyStorage},
      {kFeat, Kind::Storage},           {kColIn, Kind::ReadOnlyStorage}, {kColOut, Kind::Storage},
      {kBright, Kind::Storage},
  };
  if (auto e = take(f.bgl_, make_bind_group_layout(gpu, "denoise-bgl", entries))) return *e;
  if (auto e = take(f.module_, make_shader(gpu, "denoise.wgsl", embedded::denoise_wgsl_text()))) return *e;
  const WGPUBindGroupLayout layouts[] = {f.bgl_.get()};
  if (auto e = take(f.layout_, make_pipeline_layout(gpu, "denoise-layout", layouts))) return *e;
  if (auto e = take(f.prepare_, make_compute_pipeline(gpu, "denoise-prepare", f.layout_, f.module_, "prepare")))
    return *e;
  if (auto e = take(f.atrous_, make_compute_pipeline(gpu, "denoise-atrous", f.layout_, f.module_, "atrous")))
    return *e;
  if (auto e = take(f.blur_bright_, make_compute_pipeline(gpu, "denoise-blur-bright", f.layout_, f.module_, "blur_bright")))
    return *e;
  if (auto e = take(f.finish_, make_compute_pipeline(gpu, "denoise-finish", f.layout_, f.module_, "finish")))
    return *e;
  return f;
}

MaybeError GuidedFilter::apply(std::span<float> accum, std::span<const float> guides, uint32_t width,
                               uint32_t height, const FilterOptions& options) const {
  const uint64_t pixels = uint64_t{width} * height;
  if (accum.size() != pixels * 4 || guides.size() != pixels * kGuideFloats)
    return std::string("denoise: the sums and guides do not match the image's size");
  if (pixels == 0) return std::nullopt;
  const uint32_t overlap = filter_overlap_rows();
  // The widest buffers of a band are the guides and features, kGuideTexel a pixel.
  const uint64_t rows_per_binding = max_binding(gpu_.limits()) / (uint64_t{width} * kGuideTexel);
  // With band_rows 0 a band takes all but two overlaps of the rows one binding holds: 1000 rows
  // and an overlap of 69 leave 862 own rows, capped at the height.
  uint32_t band = options.band_rows;
  if (band == 0) {
    if (rows_per_binding <= 2 * uint64_t{overlap})
      return "denoise: an image " + std::to_string(width) + " pixels wide is too wide for this GPU's buffers";
    band = static_cast<uint32_t>(std::min<uint64_t>(rows_per_binding - 2 * overlap, height));
  }
  // The bands read the sums as traced and write into `denoised`, which
  // replaces them only when every band is done: a band's overlap is never
  // a row the band before it rewrote, and a failure leaves no half frame.
  std::vector<float> denoised(accum.size());
  std::span<const float> source = accum;
  // Height 1000, band 400, overlap 69: own rows 0-399 read 0-468, own rows 400-799 read 331-868,
  // and own rows 800-999 read 731-999.
  for (uint32_t own = 0; own < height; own += band) {
    const uint32_t own_rows = std::min(band, height - own);
    const uint32_t first = own > overlap ? own - overlap : 0;
    const uint32_t last = std::min(height, own + own_rows + overlap);  // one past
    const uint64_t at = uint64_t{first} * width;
    const uint64_t count = uint64_t{last - first} * width;
    // A copy, because apply_band rewrites it in place while source must stay as traced for the
    // next band's overlap.
    std::vector<float> band_sums(source.begin() + at * 4, source.begin() + (at + count) * 4);
    if (auto e = apply_band(band_sums, guides.subspan(at * kGuideFloats, count * kGuideFloats), width, last - first))
      return e;
    // Drops the overlap rows above the band's own; copying only own_rows rows drops those below.
    const uint64_t keep_at = uint64_t{own - first} * width * 4;
    std::copy_n(band_sums.begin() + keep_at, uint64_t{own_rows} * width * 4,
                denoised.begin() + uint64_t{own} * width * 4);
  }
  std::copy(denoised.begin(), denoised.end(), accum.begin());
  return std::nullopt;
}

// Everything is encoded into one encoder and submitted once, then the accum buffer is read back
// over `sums`.
MaybeError GuidedFilter::apply_band(std::span<float> sums, std::span<const float> guides, uint32_t width,
                                    uint32_t rows) const {
  const uint64_t pixels = uint64_t{width} * rows;
  BandBuffers b;
  if (auto e = make_band_buffers(gpu_, sums, guides, pixels, b)) return e;

  // prepare, the first pass's blurred brightness, the passes, finish: each
  // its own parameters and its buffers' roles (the passes alternate between
  // the two illumination buffers).
  struct Step {
    const ComputePipeline* pipeline;
    uint32_t step;
    const Buffer* in;
    const Buffer* out;
  };
  // prepare writes col_a, which the brightness blur and then pass 0 read.
  std::vector<Step> steps = {{&prepare_, 0, &b.col_b, &b.col_a}};
  for (uint32_t pass = 0; pass < kFilterPasses; ++pass) {
    const bool even = pass % 2 == 0;
    if (pass == 0) steps.push_back({&blur_bright_, 0, &b.col_a, &b.col_b});
    // Passes alternate col_a to col_b and back, with steps 1, 2, 4, 8 and 16; the fifth pass
    // writes col_b.
    steps.push_back({&atrous_, 1u << pass, even ? &b.col_a : &b.col_b, even ? &b.col_b : &b.col_a});
  }
  // finish reads the last pass's output; with five passes the list holds 8 steps.
  steps.push_back({&finish_, 0, steps.back().out, steps.back().in});

  // Each step has its own uniform buffer and bind group, held until the readback, since every
  // dispatch runs after the single submit.
  std::vector<Buffer> params(steps.size());
  std::vector<BindGroup> groups(steps.size());
  Encoder encoder;
  if (auto e = take(encoder, make_encoder(gpu_, "denoise-enc"))) return e;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Params p{width, rows, steps[i].step, 0};
    std::array<std::byte, sizeof(Params)> bytes;
    std::memcpy(bytes.data(), &p, sizeof p);
    if (auto e = take(params[i], make_buffer_with(gpu_, "denoise-params", bytes, BufferUsage::Uniform))) return e;
    const std::array<BindEntry, 7> entries = {bind(kParams, params[i]),   bind(kAccum, b.accum),
                                              bind(kGuides, b.guides),     bind(kFeat, b.feat),
                                              bind(kColIn, *steps[i].in), bind(kColOut, *steps[i].out),
                                              bind(kBright, b.bright)};
    if (auto e = take(groups[i], make_bind_group(gpu_, "denoise-bg", bgl_, entries))) return e;
    // Rounded up to whole groups: a width of 100 gives 13.
    encode_dispatch(gpu_, encoder, *steps[i].pipeline, groups[i], {(width + kSide - 1) / kSide, (rows + kSide - 1) / kSide, 1});
  }
  if (auto e = submit(gpu_, std::move(encoder))) return e;
  return read_buffer_into(gpu_, b.accum, std::as_writable_bytes(sums), "denoise-readback", "denoise-rb-enc");
}

}  // namespace morvane::gpu
