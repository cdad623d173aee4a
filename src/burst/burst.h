// The particle burst: a radial explosion of glowing filaments on a black
// film, a warm, dim, dense heart and a bright electric-blue rim of braided
// spokes. Not path traced: one compute invocation per particle integrates
// it under a curl-noise field and deposits its streak into a film of
// fixed-point counters with atomic adds (three sums packed in one word a
// pixel when the burst's energy allows: `packs`), so equal inputs give the
// same film whatever the scheduling. `render_burst_to_png` writes one still,
// `render_burst_anim` the frames of the bloom growing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "burst/burst_grade.h"
#include "burst/burst_passes.h"
#include "burst/burst_uniforms.h"
#include "gpu/device.h"
#include "gpu/resources.h"

namespace morvane::burst {

// Fixed-point scale of the film's counters: units per unit of energy.
inline constexpr float kFixed = 4096.0f;

// The debug labels of one renderer's GPU objects.
struct Labels {
  std::string_view device;
  std::string_view film;
  std::string_view uniforms;
  std::string_view bgl;
  std::string_view layout;
  std::string_view pipeline;
  std::string_view group;
  std::string_view encoder;
  std::string_view pass;
};

inline constexpr Labels kStillLabels{"burst headless", "burst-film", "burst-uniforms", "burst-bgl", "burst-layout",
                                     "burst",          "burst-bg",   "burst-enc",      "burst-dispatch"};
inline constexpr Labels kAnimLabels{"burst-anim",      "burst-anim-film", "burst-anim-uniforms",
                                    "burst-anim-bgl",  "burst-anim-layout", "burst-anim",
                                    "burst-anim-bg",   "burst-anim-enc",  "burst-anim-dispatch"};

// Copies n counters out of the film as they are. n must be the film's
// whole length.
gpu::Result<std::vector<uint32_t>> read_counters(const gpu::Gpu& gpu, const gpu::Buffer& film, uint64_t n);

// The same counters as energies (each counter / 4096).
gpu::Result<std::vector<float>> readback(const gpu::Gpu& gpu, const gpu::Buffer& film, uint64_t n);

// Which particle kernel a renderer runs. Only `shipped` draws pictures; the
// others are there for tests and benchmarks. `shipped` adds a pixel's
// three sums with one atomic add into a packed word when `packs(frame)`,
// counting the adds' carries in a loop every other step, and otherwise
// runs `atomic`. `packed` is the shipped kernel as it was before that loop
// (three conditional carry adds a pixel, and float-to-integer
// conversions), with the same fallback.
// `atomic` adds each counter with its own atomic add, as the shipped
// kernel did before packing. `binned` deposits the same splats without
// film atomics, through the passes of burst_passes.h (slower on lavapipe).
// `reference` is `atomic` as it was before its curl shared lattice work
// between the shifted points: the film every other kernel must equal bit
// for bit. `unwritten` is the shipped kernel's packed way with its film
// writes (packed adds and carry adds) left out (its film means nothing):
// the speed it would have if its deposits cost nothing.
enum class Kernel { shipped, packed, atomic, binned, reference, unwritten };

// The pipeline and the film of one image size, reused for every frame.
class BurstRenderer {
 public:
  // Refuses a film check_film rejects before any GPU work.
  static gpu::Result<BurstRenderer> create(const gpu::Gpu& gpu, uint32_t width, uint32_t height,
                                           const Labels& labels, Kernel kernel = Kernel::shipped);

  // Clears the film, integrates every particle of `frame` (whose size must
  // be the renderer's) and waits for the GPU.
  gpu::MaybeError render(const Frame& frame);
  // The same with rows of at most `max_per_dimension` workgroups (the
  // device's own limit above), and slices of at most
  // `particles_per_dispatch` particles (kParticlesPerDispatch above). A
  // burst of more than one slice logs its progress after each. The binned
  // kernel works in chunks of chunk_particles(substeps, chunk_steps)
  // particles (chunk_steps at most kChunkParticleSteps).
  gpu::MaybeError render(const Frame& frame, uint32_t max_per_dimension,
                         uint32_t particles_per_dispatch = kParticlesPerDispatch,
                         uint32_t chunk_steps = kChunkParticleSteps);

  // The film as energies, width x height x 3.
  gpu::Result<std::vector<float>> film() const;
  // The film's fixed-point counters themselves, in the same order.
  gpu::Result<std::vector<uint32_t>> counters() const;

  const gpu::Gpu& gpu() const { return gpu_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  explicit BurstRenderer(gpu::Gpu gpu, const Labels& labels, Kernel kernel)
      : gpu_(std::move(gpu)), labels_(labels), kernel_(kernel) {}

  // One slice's dispatches and submissions (no wait).
  gpu::MaybeError encode_slice(const Frame& frame, Slice slice, uint32_t max_per_dimension, uint32_t chunk_steps,
                               bool packed);

  gpu::Gpu gpu_;
  Labels labels_;
  Kernel kernel_;
  gpu::Buffer film_;
  gpu::Buffer uniforms_;
  gpu::ShaderModule module_;
  gpu::BindGroupLayout bgl_;
  gpu::PipelineLayout layout_;
  gpu::ComputePipeline pipeline_;
  // The packing kernels' (shipped and packed): the atomic way for bursts
  // that do not pack, and the pass that unpacks the sums.
  gpu::ComputePipeline unpacked_pipeline_;
  gpu::ComputePipeline unpack_;
  gpu::Buffer packed_;
  gpu::BindGroup group_;
  DepositPasses passes_;
  std::vector<std::byte> zeros_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// The still at `path` (8-bit RGB PNG). A time that is not finite takes the
// default 3.5 and a negative one 0, with a warning. An error text on
// failure; the output path and the film size are checked before any GPU
// work.
std::optional<std::string> render_burst_to_png(const std::string& path, uint32_t count, uint32_t width,
                                               uint32_t height, uint32_t seed, float t);

// "{dir}/frame_{i:04}.png" for i = 0 .. frames - 1 (the folder and its
// parents are made first). An error text on failure.
std::optional<std::string> render_burst_anim(const std::string& dir, uint32_t frames, uint32_t count, uint32_t width,
                                             uint32_t height, uint32_t seed);

}  // namespace morvane::burst
