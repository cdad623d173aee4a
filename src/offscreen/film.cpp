/*
 * Runs a fixed film from start to end. It settles the frame budget, empties the folder of earlier
 * frames, opens one headless device and builds one FrameTracer that every frame reuses. Then, for
 * each index, it asks the frame source for a record and mesh, traces it, develops it and writes
 * the picture. Any error text from a step returns at once and leaves the frames already written in
 * place; otherwise the count of written frames is returned.
 */
#include "offscreen/film.h"

#include <utility>

#include <fmt/format.h>

#include "gpu/device.h"
#include "offscreen/frame_tracer.h"
#include "offscreen/pace.h"
#include "output/tonemap.h"
#include "util/log.h"

namespace morvane::offscreen {

Result<uint32_t> run_film(const Film& film, const FrameSource& frame_at, denoise::Hook& hook) {
  // The budget is fixed once here and written into every frame's record below, so a frame source
  // cannot change the size or the samples partway through a film.
  const draft::Budget budget = sequence_budget(film.budget, film.consult_draft);
  auto made = prepare_folder(film.folder, film.digits);
  if (auto* err = std::get_if<std::string>(&made)) return std::string(kCreateDirError) + ": " + *err;

  auto device = gpu::headless_device(film.device);
  if (auto* err = std::get_if<std::string>(&device)) return *err;
  FrameTracer tracer(std::get<gpu::Gpu>(std::move(device)), budget.width, budget.height, film.decal);
  // Guide sums are kept only when this film denoises and the guided mode is on; otherwise the
  // tracer does without them.
  tracer.want_guides(guides_needed(film.denoise));

  const Pace pace = film.progress_job ? Pace::with_progress(*film.progress_job, film.frames, film.folder)
                                      : Pace::log_only(film.frames, film.log_prefix);
  uint32_t written = 0;
  for (uint32_t i = 0; i < film.frames; ++i) {
    auto frame = frame_at(i, film.frames);
    if (auto* err = std::get_if<std::string>(&frame)) return *err;
    FilmFrame& f = std::get<FilmFrame>(frame);
    if (!f.skip) {
      f.scene.render.width = budget.width;
      f.scene.render.height = budget.height;
      f.scene.render.samples = budget.spp;
      // With grain_per_frame, frame 0 gets grain seed 0 and frame 5 gets seed 5; without it the
      // record's own seed stands.
      if (film.grain_per_frame) f.scene.grain_seed = i;
      auto sums = tracer.trace(f.scene, f.mesh, budget.spp, frame_salt(i), film.batch);
      if (auto* err = std::get_if<std::string>(&sums)) return *err;
      std::vector<float>& accum = std::get<std::vector<float>>(sums);
      const image::Image picture =
          film.denoise ? develop(accum, tracer.guides(), tracer.gpu(), budget.width, budget.height, f.scene, hook)
                       : tonemap_gem(accum, budget.width, budget.height, f.scene);
      if (auto err = write_frame(film.folder, i, picture, film.digits))
        return std::string(kWriteFrameError) + ": " + *err;
      ++written;
    }
    // Ticks on skipped frames too, so progress follows frame indices rather than files written.
    pace.tick(i + 1);
  }
  pace.finish();
  if (!film.done_log.empty())
    log::get("morvane::offscreen")->info(fmt::runtime(film.done_log), film.frames, film.folder);
  return written;
}

}  // namespace morvane::offscreen
