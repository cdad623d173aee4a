/*
 * Sizes the binned kernel's chunks and scratch, builds its six pass pipelines and records one
 * chunk's work. make_scratch and make_pass_pipelines fill a DepositPasses, and scratch_binds turns
 * its buffers into bind group entries 2 to 6. encode_chunk then records, in one compute pass, the
 * clearing of the counts, the integration, the three scan stages, place and gather. Each stage
 * reads what the stage before it wrote, so their order must not change. Scratch sizes depend only
 * on the image size and on kChunkParticleSteps, never on the particle count.
 */
#include "burst/burst_passes.h"

#include <algorithm>

#include "burst/burst_uniforms.h"

namespace morvane::burst {
namespace {

using namespace gpu::wgpu;
using gpu::take;

// Counts per scan block, and the least steps any burst integrates (t = 0).
constexpr uint32_t kScanBlock = 256;
// Equals substeps_for(0), that is 0 x 26 + 40. Fewer steps mean more particles per chunk, so this
// step count gives the largest chunk.
constexpr uint32_t kLeastSubsteps = 40;
// Each of these scratch buffers is bound by the other kernels too; they
// use none of it.
constexpr uint64_t kUnusedBytes = 16;

// chunk_particles(40) = 2^20 / 40 = 26214, rounded down to 102 whole workgroups, which gives
// 26112. No chunk holds more particles, so this bound sizes the colour buffer.
uint32_t most_particles() { return chunk_particles(kLeastSubsteps); }

void dispatch_linear(const gpu::Api& api, WGPUComputePassEncoder pass, const gpu::ComputePipeline& pipeline,
                     uint32_t invocations, uint32_t max_per_dimension) {
  const auto shape = dispatch_shape(invocations, max_per_dimension);
  // With zero invocations the shape is {0, 1, 1}: nothing is dispatched, and the pipeline is not
  // even set.
  if (shape[0] == 0) return;
  api.ComputePassEncoderSetPipeline(pass, pipeline.get());
  api.ComputePassEncoderDispatchWorkgroups(pass, shape[0], shape[1], shape[2]);
}

}  // namespace

uint32_t chunk_particles(uint32_t substeps, uint32_t chunk_steps) {
  // Example: 180 substeps give fit = 5825, which becomes 22 x 256 = 5632. With 40 substeps and
  // chunk_steps = 100, fit = 2, so the chunk is 2 particles. When chunk_steps is below substeps,
  // fit is 0 and the chunk is still 1 particle. Zero substeps count as 1.
  const uint32_t fit = std::min(chunk_steps, kChunkParticleSteps) / std::max(substeps, 1u);
  return fit >= kWorkgroup ? fit / kWorkgroup * kWorkgroup : std::max(fit, 1u);
}

uint32_t scan_blocks(uint32_t width, uint32_t height) {
  // Adding a whole kScanBlock instead of kScanBlock - 1 leaves room for the one count beyond width
  // x height: a 16 x 16 film needs 257 counts and gets (256 + 256) / 256 = 2 blocks.
  return static_cast<uint32_t>((uint64_t{width} * height + kScanBlock) / kScanBlock);
}

ScratchSizes scratch_sizes(uint32_t width, uint32_t height) {
  ScratchSizes s;
  // 32 bytes per particle-step slot.
  s.step_records = uint64_t{kChunkParticleSteps} * 32;
  // 16 bytes per particle, sized for the largest chunk.
  s.colors = uint64_t{most_particles()} * 16;
  // Whole scan blocks of 4-byte counts, so the scan never reads past the buffer.
  s.keys = uint64_t{scan_blocks(width, height)} * kScanBlock * 4;
  // Two sorted splats of 16 bytes per slot.
  s.sorted = uint64_t{kChunkParticleSteps} * 2 * 16;
  s.block_sums = uint64_t{scan_blocks(width, height)} * 4;
  return s;
}

gpu::MaybeError make_scratch(const gpu::Gpu& gpu, const std::string& film_label, uint32_t width, uint32_t height,
                             bool sized, DepositPasses& out) {
  const ScratchSizes s = scratch_sizes(width, height);
  // Unsized buffers are 16 bytes each, enough for the bind group shared with the kernels that
  // never touch them.
  const auto size = [&](uint64_t bytes) { return sized ? bytes : kUnusedBytes; };
  const WGPUFlags usage = BufferUsage::Storage;
  if (auto e = take(out.step_records,
                    gpu::make_buffer(gpu, film_label + "-step-records", size(s.step_records), usage)))
    return e;
  if (auto e = take(out.colors, gpu::make_buffer(gpu, film_label + "-colors", size(s.colors), usage))) return e;
  if (auto e = take(out.keys, gpu::make_buffer(gpu, film_label + "-positions", size(s.keys), usage))) return e;
  if (auto e = take(out.sorted, gpu::make_buffer(gpu, film_label + "-sorted", size(s.sorted), usage))) return e;
  return take(out.block_sums, gpu::make_buffer(gpu, film_label + "-scan-sums", size(s.block_sums), usage));
}

gpu::MaybeError make_pass_pipelines(const gpu::Gpu& gpu, const std::string& pipeline_label,
                                    const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                    DepositPasses& out) {
  struct Pass {
    gpu::ComputePipeline& pipeline;
    const char* entry;
  };
  // Each entry string must name an entry point in the shader module; it also becomes the suffix of
  // the pipeline's label.
  const Pass passes[] = {{out.clear_keys, "clear_keys"}, {out.scan_blocks, "scan_blocks"},
                         {out.scan_sums, "scan_sums"},   {out.scan_apply, "scan_apply"},
                         {out.place, "place"},           {out.gather, "gather"}};
  for (const Pass& p : passes) {
    // Returns at the first failure, and the pipelines made before it stay in out.
    if (auto e = take(p.pipeline,
                      gpu::make_compute_pipeline(gpu, pipeline_label + "-" + p.entry, layout, module, p.entry)))
      return e;
  }
  return std::nullopt;
}

std::array<gpu::BindEntry, 5> scratch_binds(const DepositPasses& passes) {
  return {gpu::bind(2, passes.step_records), gpu::bind(3, passes.colors), gpu::bind(4, passes.keys),
          gpu::bind(5, passes.sorted), gpu::bind(6, passes.block_sums)};
}

void encode_chunk(const gpu::Gpu& gpu, const gpu::Encoder& encoder, const DepositPasses& passes,
                  const gpu::ComputePipeline& integrate, const gpu::BindGroup& group, std::string_view label,
                  uint32_t width, uint32_t height, uint32_t particles, uint32_t substeps,
                  uint32_t max_per_dimension) {
  const gpu::Api& api = gpu.api();
  WGPUComputePassDescriptor desc{nullptr, to_view(label), nullptr};
  WGPUComputePassEncoder pass = api.CommandEncoderBeginComputePass(encoder.get(), &desc);
  // One bind group serves every dispatch in the pass, so the integration and the passes see the
  // same buffers.
  api.ComputePassEncoderSetBindGroup(pass, 0, group.get(), 0, nullptr);
  const uint32_t blocks = scan_blocks(width, height);
  // One invocation per four counts of the whole-block count array.
  dispatch_linear(api, pass, passes.clear_keys, blocks * (kScanBlock / 4), max_per_dimension);
  dispatch_linear(api, pass, integrate, particles, max_per_dimension);
  dispatch_linear(api, pass, passes.scan_blocks, blocks, max_per_dimension);
  // The block sums are scanned by a single workgroup, dispatched directly rather than through
  // dispatch_linear.
  api.ComputePassEncoderSetPipeline(pass, passes.scan_sums.get());
  api.ComputePassEncoderDispatchWorkgroups(pass, 1, 1, 1);
  dispatch_linear(api, pass, passes.scan_apply, blocks, max_per_dimension);
  // One invocation per particle-step slot of the chunk; zero substeps count as 1.
  dispatch_linear(api, pass, passes.place, particles * std::max(substeps, 1u), max_per_dimension);
  // One invocation per 2 x 2 pixel block, with odd sides rounded up: a 5 x 3 film gives 3 x 2 = 6.
  dispatch_linear(api, pass, passes.gather, ((width + 1) / 2) * ((height + 1) / 2), max_per_dimension);
  api.ComputePassEncoderEnd(pass);
  // The pass is ended before it is released; the encoder still holds the recorded commands.
  api.ComputePassEncoderRelease(pass);
}

}  // namespace morvane::burst
