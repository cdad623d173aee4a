// The fixed films whose subjects this build carries: the gem turntable
// (--spin) and the rig loop (--rigloop). Each is a row for the shared film
// loop (offscreen/film.h).
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "cli/jobs.h"
#include "cli/rig_args.h"
#include "cli/rig_jobs.h"
#include "gltf/rig_import.h"
#include "offscreen/film.h"
#include "recipes/registry.h"
#include "scene/studios.h"

namespace morvane::cli {
namespace {

// The turn of frame i of n, in radians.
float turn(uint32_t i, uint32_t n) {
  // The angle is computed in double before narrowing. With n = 180, i = 45 gives π/2, and i = n
  // would give a full 2π.
  return static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
}

// The frame count the film returns is dropped; only an error changes the outcome.
JobEnd end_of(const offscreen::Result<uint32_t>& ran) {
  if (auto* err = std::get_if<std::string>(&ran)) return fatal(*err);
  return done();
}

}  // namespace

JobEnd job_spin(const Args& args, std::size_t at) {
  scene::GemScene base;
  // Argument 6 is the seed; when it is absent or does not parse, the default scene's seed stays.
  if (auto seed = parse_u32(text_at(args, at, 6, ""))) base.params.seed = *seed;
  offscreen::Film film;
  film.folder = text_at(args, at, 1, "frames");
  film.frames = u32_at(args, at, 2, 180);
  // Arguments: [folder] [frames] [spp] [w h]. Width and height start from the default scene and
  // are replaced only when both parse.
  film.budget = {u32_at(args, at, 3, base.render.samples), base.render.width, base.render.height};
  if (auto size = parse_size(positional(args, at, 4), positional(args, at, 5)))
    std::tie(film.budget.width, film.budget.height) = *size;
  film.consult_draft = false;  // the turntable renders what it is asked
  film.device = "turntable";
  film.done_log = "turntable done: {} frames in {}";

  // Each frame overwrites this one mesh and hands a pointer to it, so a frame's mesh is valid only
  // until the next call replaces it.
  gem::GemMesh mesh;
  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        scene::GemScene s = base;
        // The turn is applied by regrowing the stone with a new spin for each frame, not by moving
        // a camera.
        s.params.spin = turn(i, n);
        auto grown = recipes::stone_mesh(s.params);
        if (auto* err = std::get_if<std::string>(&grown)) return *err;
        mesh = std::get<gem::GemMesh>(std::move(grown));
        return offscreen::FilmFrame{s, &mesh};
      },
      hook));
}

JobEnd job_rigloop(const Args& args, std::size_t at) {
  auto parsed = parse_rig_loop(args, at);
  if (auto* err = std::get_if<std::string>(&parsed)) return fatal(*err);
  const RigLoop& loop = std::get<RigLoop>(parsed);
  auto loaded = rig_import::load(loop.glb, kRigSize);
  if (auto* err = std::get_if<std::string>(&loaded)) return fatal("--rigloop: " + *err);
  rig_import::Rigged& rig = std::get<rig_import::Rigged>(loaded);
  // An empty clip name picks clip 0, and so does a name the rig does not have.
  std::size_t clip = loop.clip.empty() ? 0 : rig.clip_index(loop.clip).value_or(0);
  // A given motion is appended as a new clip and takes over from any clip chosen by name.
  if (loop.motion) {
    auto appended = append_motion(rig, *loop.motion, "--rigloop");
    if (auto* err = std::get_if<std::string>(&appended)) return fatal(*err);
    clip = std::get<std::size_t>(appended);
  }
  // Without the clip the rig stands in its rest pose: one mesh for all.
  const bool moves = clip < rig.clips.size();

  offscreen::Film film;
  film.folder = loop.dir;
  film.frames = loop.frames;
  film.budget = {loop.spp, loop.width, loop.height};
  film.device = "rig";
  film.progress_job = "rig-loop";
  film.done_log = "rig loop: {} frames in {}";
  // All frames share this one fixed hero studio.
  const scene::GemScene studio = scene::hero_scene(30.0f, 12.0f, 7.0f);

  gem::GemMesh mesh;
  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        // With no clip to play, every frame after the first passes a null mesh instead of posing
        // the rig again.
        if (i > 0 && !moves) return offscreen::FilmFrame{studio, nullptr};
        // The clip is sampled at phase i / n, so frame 0 starts at 0 and each frame moves 1/n
        // further.
        auto posed = rig.pose_front(clip, static_cast<float>(static_cast<double>(i) / static_cast<double>(n)));
        if (auto* err = std::get_if<std::string>(&posed)) return "--rigloop: " + *err;
        mesh = std::get<gem::GemMesh>(std::move(posed));
        return offscreen::FilmFrame{studio, &mesh};
      },
      hook));
}

}  // namespace morvane::cli
