// The sequence loop every fixed film shares (turntable, rig loop and the
// studio films that come with their subjects). A film is a row: where it
// writes, how many frames, its budget and device, how it reports, and a
// function that gives each frame's record and mesh. The loop does the rest
// the same way for all of them:
//
//   1. the budget: the draft clamp when the film consults draft mode, then
//      sizes rounded down to even (an encoder refuses odd sizes);
//   2. the folder, created with its parents, with the frame files of an
//      earlier run removed (a shorter rerun must not leave stale frames);
//   3. one headless device and one tracer for the whole job: the pipeline,
//      maps and decal are built once, a frame only swaps the mesh when its
//      function gives a new one;
//   4. per frame i of n: the record's render size and samples set to the
//      budget, `grain_seed` = i when the film asks, salt i * 0x9E3779B9;
//      trace, read back, the denoiser hook, the tonemapper, the frame
//      written through a temporary file; the pace ticks;
//   5. the pace's finish and the film's final info line.
//
// A frame function may skip a frame (no file, the pace still ticks, a gap
// in the numbering) and may fail with an error text, which ends the film.
//
// Example, a turntable:
//
//   Film film{.folder = dir, .frames = n, .budget = {spp, w, h},
//             .consult_draft = false, .device = "turntable",
//             .progress_job = std::nullopt,
//             .done_log = "turntable done: {} frames in {}"};
//   gem::GemMesh mesh;
//   run_film(film, [&](uint32_t i, uint32_t n) -> Result<FilmFrame> {
//     scene::GemScene s = base;
//     s.params.spin = 2 * pi * i / n;
//     mesh = ...;  // the stone at this spin
//     return FilmFrame{s, &mesh};
//   }, hook);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "gpu/gem_mesh.h"
#include "offscreen/denoise.h"
#include "offscreen/draft.h"
#include "offscreen/frames.h"
#include "output/image.h"
#include "scene/gem_scene.h"

namespace morvane::offscreen {

struct Film {
  std::string folder;
  uint32_t frames = 0;
  draft::Budget budget;        // spp, width, height as asked
  bool consult_draft = true;   // the turntable and the hero spin do not
  bool grain_per_frame = false;  // grain_seed = frame index
  int digits = kFrameDigits;
  std::string device;          // the headless device's label ("{device} GPU: ..." is logged)
  // A progress job name; none: a "frame {}/{} ({:.0}s left)" line per frame.
  std::optional<std::string> progress_job;
  // The prefix of the per-frame log line when there is no progress job.
  std::string log_prefix = "frame";
  // The final info line, given the frames written and the folder; empty:
  // none.
  std::string done_log;
  bool denoise = true;  // run the denoiser hook on each frame
  // Samples per dispatch; 0: MORVANE_BATCH's.
  uint32_t batch = 0;
  std::optional<image::Image> decal;  // RGBA, bound for every frame
};

// One frame of a film: its record, and its mesh when it differs from the
// previous frame's (nullptr: keep it; the first frame must give one). The
// mesh must live until the frame function is called again.
struct FilmFrame {
  scene::GemScene scene;
  const gem::GemMesh* mesh = nullptr;
  bool skip = false;  // write nothing for this frame
};

using FrameSource = std::function<Result<FilmFrame>(uint32_t index, uint32_t count)>;

// Runs the film; the number of frames written, or a fatal error text
// ("create frames dir: ...", "write frame: ...", a device or tracer error,
// or the frame function's own).
Result<uint32_t> run_film(const Film& film, const FrameSource& frame_at, denoise::Hook& hook);

}  // namespace morvane::offscreen
