// The external denoiser hook: between the accumulator read-back and the
// tonemapper, a final render may be cleaned by an outside tool (Open Image
// Denoise's command-line program). Opt-in through the environment; images
// go to the tool and back as PFM files in a private temporary folder. It
// never fails a render: when anything goes wrong the frame is simply not
// denoised.
//
// Beside it, the built-in guided denoiser (MORVANE_DENOISE=guided): the
// tracer also sums the albedo, normal and distance of the first surface
// each sample sees, and a filter on the GPU smooths the illumination
// between pixels whose guides agree (gpu/guided_filter.h). Same contract:
// the sums in, the denoised colour times the count out, never a failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "gpu/device.h"
#include "gpu/guided_filter.h"

namespace morvane::denoise {

inline constexpr const char* kEnableVar = "MORVANE_DENOISE";  // on when exactly "1"
inline constexpr std::string_view kGuidedValue = "guided";  // the built-in guided denoiser
inline constexpr const char* kToolVar = "MORVANE_OIDN";       // program name or path
inline constexpr const char* kDefaultTool = "oidnDenoise";

// What one call did.
enum class Outcome {
  off,           // not enabled
  applied,       // the accumulation now holds the denoised colour
  tool_failed,   // the tool is missing or exited unsuccessfully
  skipped,       // anything else went wrong (folder, files, malformed output)
};

// Which denoiser MORVANE_DENOISE asks for, read afresh at each call:
// exactly "1" the external tool, exactly "guided" the built-in one,
// anything else none.
enum class Mode { off, external, guided };
Mode mode();

// The hook's state across the frames of one job: a missing or failing
// tool is reported once, not on every frame, and the guided filter's
// pipelines are compiled once. A job keeps one for the whole process.
struct Hook {
  bool warned = false;
  bool guided_warned = false;
  std::optional<gpu::GuidedFilter> filter;
  gpu::wgpu::WGPUDevice filter_device = nullptr;  // the device `filter` was made on
};

// Rewrites `accumulation` (4 floats per pixel, rows from the top: r, g, b
// sums and the sample count) with the tool's result, or leaves it as it
// was. Reads the environment at each call; blocks until the tool ends.
Outcome maybe(Hook& hook, std::span<float> accumulation, uint32_t width, uint32_t height);

// With MORVANE_DENOISE=guided, rewrites `accumulation` with the guided
// filter's colour times max(count, 1) (the counts unchanged), using the
// guide sums of the same samples (width x height x gpu::kGuideFloats; an
// empty span when the renderer kept none). Anything that goes wrong leaves
// the accumulation as it was, with one warning per job.
Outcome guided(Hook& hook, const gpu::Gpu& gpu, std::span<float> accumulation, std::span<const float> guides,
               uint32_t width, uint32_t height);

// The working folder: the system temporary folder joined with
// "morvane-oidn-" and the process id; empty when TMPDIR names no folder.
std::filesystem::path work_dir();

// The PFM the tool reads: colour, little-endian, rows from the bottom;
// each pixel its sums divided by max(count, 1).
std::string to_pfm(std::span<const float> accumulation, uint32_t width, uint32_t height);

// Takes the tool's PFM back into the accumulation: each pixel's sums
// become the denoised colour times max(count, 1), the count unchanged.
// False, with the accumulation untouched, when the file is not a colour
// PFM of exactly this size or is too short.
bool from_pfm(std::string_view file, std::span<float> accumulation, uint32_t width, uint32_t height);

}  // namespace morvane::denoise
