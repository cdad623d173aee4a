// The deposit passes of the binned burst kernel (shaders/burst_passes.wgsl): the
// particles are integrated in chunks, each chunk's splats written to step
// records, counted per film position, sorted by position and summed per
// 2 x 2 block of pixels into the film without atomics. This file sizes the
// chunks and the scratch, owns the passes' pipelines and records one
// chunk's passes. The same film as the atomic deposit bit for bit; on
// lavapipe about half as fast (bench/volumes/burst_bench.cpp), because
// there every storage access whose index differs between lanes is made
// lane by lane, like an atomic, and the passes make more of them per splat
// than the 12 atomic adds they replace.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/resources.h"

namespace morvane::burst {

// Particle-step slots of one chunk: the scratch holds this many steps'
// records and twice as many sorted splats, whatever the image size.
inline constexpr uint32_t kChunkParticleSteps = 1u << 20;

// Particles per chunk at `substeps` steps each when a chunk may use
// `chunk_steps` slots (at most kChunkParticleSteps): as many whole
// workgroups as fit, or as many particles when not one workgroup does (at
// least one particle).
uint32_t chunk_particles(uint32_t substeps, uint32_t chunk_steps = kChunkParticleSteps);

// The scratch buffers' sizes in bytes: step records (two words of four per
// slot), particle colours, position counts (whole scan blocks of 256, one
// more than the film's pixels), sorted splats (four words each, two per
// slot) and the scan blocks' sums.
struct ScratchSizes {
  uint64_t step_records = 0;
  uint64_t colors = 0;
  uint64_t keys = 0;
  uint64_t sorted = 0;
  uint64_t block_sums = 0;
  uint64_t total() const { return step_records + colors + keys + sorted + block_sums; }
};
ScratchSizes scratch_sizes(uint32_t width, uint32_t height);

// Scan blocks of 256 position counts over width x height + 1 counts.
uint32_t scan_blocks(uint32_t width, uint32_t height);

// The scratch and the pipelines of the passes after the integration.
struct DepositPasses {
  gpu::Buffer step_records;
  gpu::Buffer colors;
  gpu::Buffer keys;
  gpu::Buffer sorted;
  gpu::Buffer block_sums;
  gpu::ComputePipeline clear_keys;
  gpu::ComputePipeline scan_blocks;
  gpu::ComputePipeline scan_sums;
  gpu::ComputePipeline scan_apply;
  gpu::ComputePipeline place;
  gpu::ComputePipeline gather;
};

// The scratch buffers labelled after `film_label`; of a few bytes each when
// `sized` is false (the other kernels bind them without using them).
gpu::MaybeError make_scratch(const gpu::Gpu& gpu, const std::string& film_label, uint32_t width, uint32_t height,
                             bool sized, DepositPasses& out);

// The passes' pipelines, labelled after `pipeline_label`.
gpu::MaybeError make_pass_pipelines(const gpu::Gpu& gpu, const std::string& pipeline_label,
                                    const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                    DepositPasses& out);

// The bind group's entries 2 .. 6.
std::array<gpu::BindEntry, 5> scratch_binds(const DepositPasses& passes);

// One chunk of `particles` particles at `substeps` steps: clear the counts,
// integrate (`integrate`), scan, place, gather; in one compute pass named
// `label`. The uniform block must already describe the chunk.
void encode_chunk(const gpu::Gpu& gpu, const gpu::Encoder& encoder, const DepositPasses& passes,
                  const gpu::ComputePipeline& integrate, const gpu::BindGroup& group, std::string_view label,
                  uint32_t width, uint32_t height, uint32_t particles, uint32_t substeps,
                  uint32_t max_per_dimension);

}  // namespace morvane::burst
