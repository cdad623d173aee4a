// The studio subjects' stills and films: --markbuild, --canspin,
// --jellybuild, --jellyloop, --tide and --tideloop. Each film is a row for
// the shared film loop (offscreen/film.h).
#include "cli/subject_jobs.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <variant>

#include "can/can.h"
#include "cli/jobs.h"
#include "cli/still_render.h"
#include "jelly/jelly.h"
#include "tide/tide.h"
#include "util/log.h"

namespace morvane::cli {
namespace {

// Only the error side of the film result is used; the count it returns is dropped.
JobEnd end_of(const offscreen::Result<uint32_t>& ran) {
  if (auto* err = std::get_if<std::string>(&ran)) return fatal(*err);
  return done();
}

// Shot time of frame i of n: the first frame at 0, the last at 1.
float shot_time(uint32_t i, uint32_t n) {
  // Dividing by n - 1 puts the last frame exactly at 1. n is raised to at least 2, so a film of 0
  // or 1 frames divides by 1 instead of by zero. For n = 5, the times are 0, 0.25, 0.5, 0.75, 1.
  return static_cast<float>(static_cast<double>(i) / static_cast<double>(std::max<uint32_t>(n, 2) - 1));
}

// Loop phase of frame i of n: the last frame stops one step short of 1.
float loop_phase(uint32_t i, uint32_t n) {
  // Dividing by n means phase 1 is never reached, so the last frame leads back into the first. For
  // n = 4, the phases are 0, 0.25, 0.5, 0.75.
  return static_cast<float>(static_cast<double>(i) / static_cast<double>(n));
}

// The films' common positional list: [dir] [frames] [spp] [w h].
offscreen::Film film_from(const Args& args, std::size_t at, const char* dir, uint32_t frames, uint32_t spp,
                          uint32_t w, uint32_t h) {
  // Folder, frame count and samples come from positions 1 to 3, using the caller's defaults. The
  // size replaces w and h only when positions 4 and 5 both parse.
  offscreen::Film film;
  film.folder = text_at(args, at, 1, dir);
  film.frames = u32_at(args, at, 2, frames);
  film.budget = {u32_at(args, at, 3, spp), w, h};
  if (auto size = parse_size(positional(args, at, 4), positional(args, at, 5)))
    std::tie(film.budget.width, film.budget.height) = *size;
  return film;
}

// Moves the value out of a variant the caller has already checked for an error. On the error side,
// std::get would throw bad_variant_access.
template <class T>
T take(std::variant<T, std::string>& v) {
  return std::get<T>(std::move(v));
}

}  // namespace

offscreen::FilmFrame mark_film_frame(const mark::Frame& frame, uint32_t index, uint32_t width, uint32_t height) {
  // The film frame points into frame.mesh, so the caller must keep frame alive while the film uses
  // it.
  offscreen::FilmFrame f{frame.scene, &frame.mesh};
  // An empty mesh marks the frame as skipped rather than failing the film.
  if (frame.mesh.tris.empty()) {
    log::get("morvane::offscreen")->warn("mark build: frame {} is empty, skipped", index);
    f.skip = true;
    return f;
  }
  // A zero width or height keeps the scene's own distance instead of dividing by zero. Otherwise,
  // with k = tan(fov_y / 2), the distance is the larger of 2.45 / k and 2.45 / (aspect * k), and
  // focus follows it. Example: k = 1 at 1000x1000 gives 2.45, and at 500x1000 (aspect 0.5) gives
  // 4.9.
  if (width != 0 && height != 0) {
    const float k = std::tan(f.scene.camera.fov_y / 2.0f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float d = std::max(2.45f / k, 2.45f / (aspect * k));
    f.scene.camera.distance = d;
    f.scene.focus = d;
  }
  return f;
}

JobEnd job_markbuild(const Args& args, std::size_t at) {
  // The option and its value leave the positional list.
  Args rest(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at + 1));
  std::string theme = "tire";
  for (std::size_t i = at + 1; i < args.size(); ++i) {
    if (args[i] == "--mark-theme") {
      // --mark-theme consumes the next argument as its value. A trailing --mark-theme with nothing
      // after it is dropped, and the theme stays tire.
      if (i + 1 < args.size()) theme = args[++i];
      continue;
    }
    rest.push_back(args[i]);
  }
  // An unknown theme is looked up only for the warning, and the result is discarded. The film then
  // builds with tire.
  if (!mark::known_theme(theme)) {
    (void)mark::theme(theme);  // warns once
    theme = "tire";
  }
  // Positions are read from rest, so --mark-theme and its value never shift the [dir] [frames]
  // [spp] [w h] list.
  offscreen::Film film = film_from(rest, at, "renders/mark", 60, 600, 1000, 1000);
  film.device = "mark";
  film.progress_job = "mark-build";
  film.done_log = "mark build: {} frames in {}";
  // The size is captured after film_from, so framing uses the size after any override.
  const uint32_t w = film.budget.width, h = film.budget.height;

  // held lives outside the callback because each returned frame points at its mesh.
  mark::Frame held;
  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        auto built = mark::build_frame(theme, shot_time(i, n));
        if (auto* err = std::get_if<std::string>(&built)) return *err;
        held = take(built);
        return mark_film_frame(held, i, w, h);
      },
      hook));
}

JobEnd job_canspin(const Args& args, std::size_t at) {
  offscreen::Film film = film_from(args, at, "renders/can", 64, 500, 1200, 900);
  film.device = "can";
  film.progress_job = "can-spin";
  film.done_log = "can spin: {} frames in {}";
  // The label is read before any GPU work, so a bad file stops at once.
  auto label = can::label();
  if (auto* err = std::get_if<std::string>(&label)) return fatal(*err);
  // The label becomes the film's decal once, for every frame.
  film.decal = take(label);
  const scene::GemScene studio = can::scene();
  auto built = can::generate(studio);
  if (auto* err = std::get_if<std::string>(&built)) return fatal(*err);
  // The can mesh is built once, before the film; the frames vary only the camera yaw.
  const gem::GemMesh mesh = take(built);

  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        scene::GemScene s = studio;
        // Yaw advances a full turn over n frames. With n = 64, each frame adds 2π/64, and frame 64
        // would match frame 0.
        s.camera.yaw += static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        // Only frame 0 hands over the mesh; every later frame passes nullptr.
        return offscreen::FilmFrame{s, i == 0 ? &mesh : nullptr};
      },
      hook));
}

JobEnd job_jellyloop(const Args& args, std::size_t at) {
  offscreen::Film film = film_from(args, at, "renders/jelly", 48, 500, 1200, 900);
  film.device = "jelly";
  film.progress_job = "jelly-loop";
  film.done_log = "jelly loop: {} frames in {}";
  // The studio takes its samples and size from the film budget, and the same record is passed to
  // every frame.
  scene::GemScene record = jelly::scene();
  record.render.samples = film.budget.spp;
  record.render.width = film.budget.width;
  record.render.height = film.budget.height;

  gem::GemMesh mesh;
  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        // The stage comes from the loop phase and the scene's wave parameter. mesh is replaced
        // each frame, and the returned frame points at it.
        auto built = jelly::generate_build(record, jelly::loop_stage(loop_phase(i, n), record.params.wave));
        if (auto* err = std::get_if<std::string>(&built)) return *err;
        mesh = take(built);
        return offscreen::FilmFrame{record, &mesh};
      },
      hook));
}

JobEnd job_jellybuild(const Args& args, std::size_t at) {
  offscreen::Film film = film_from(args, at, "renders/jelly-build", 64, 500, 1200, 900);
  film.device = "jelly-build";
  film.progress_job = "jelly-build";
  film.done_log = "jelly build: {} frames in {}";

  gem::GemMesh mesh;
  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        // Each build frame supplies both its own scene and its stage from the shot time. The first
        // frame uses time 0 and the last uses time 1.
        const jelly::BuildFrame f = jelly::build_stage(shot_time(i, n));
        auto built = jelly::generate_build(f.scene, f.stage);
        if (auto* err = std::get_if<std::string>(&built)) return *err;
        mesh = take(built);
        return offscreen::FilmFrame{f.scene, &mesh};
      },
      hook));
}

JobEnd job_tide(const Args& args, std::size_t at) {
  // Positions are 1 output, 2 samples, 3 and 4 size, and 5 time. The output path is refused before
  // any scene, atlas or mesh work.
  const std::string out = text_at(args, at, 1, "tide.png");
  if (auto refused = refuse_output(out)) return *refused;
  // Time defaults to 0.15 and drives both tide::scene and tide::mesh, so the two agree.
  const float t = static_cast<float>(real_at(args, at, 5, 0.15));
  scene::GemScene s = tide::scene(t);
  s.render.samples = u32_at(args, at, 2, 800);
  // The size stays 1600x900 unless both size positions parse.
  s.render.width = 1600;
  s.render.height = 900;
  if (auto size = parse_size(positional(args, at, 3), positional(args, at, 4)))
    std::tie(s.render.width, s.render.height) = *size;
  // The atlas is loaded before the mesh and is passed to the render as the decal.
  auto atlas = tide::atlas();
  if (auto* err = std::get_if<std::string>(&atlas)) return fatal(*err);
  auto built = tide::mesh(t);
  if (auto* err = std::get_if<std::string>(&built)) return fatal(*err);
  denoise::Hook hook;
  return render_mesh_to_png(s, std::get<gem::GemMesh>(built), std::get<image::Image>(atlas), out, hook);
}

JobEnd job_tideloop(const Args& args, std::size_t at) {
  // Unlike the other films, this one sets no progress_job and turns on grain_per_frame.
  offscreen::Film film = film_from(args, at, "tide-frames", 360, 700, 1920, 1080);
  film.device = "tide";
  film.grain_per_frame = true;
  film.done_log = "tide loop done: {} frames in {}";
  auto atlas = tide::atlas();
  if (auto* err = std::get_if<std::string>(&atlas)) return fatal(*err);
  // The atlas becomes the film's decal once; the frames supply only the mesh and the scene.
  film.decal = take(atlas);

  gem::GemMesh mesh;
  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        // t runs from 0 up to but not including 1. The same t builds both the mesh and the scene
        // for the frame.
        const float t = loop_phase(i, n);
        auto built = tide::mesh(t);
        if (auto* err = std::get_if<std::string>(&built)) return *err;
        mesh = take(built);
        return offscreen::FilmFrame{tide::scene(t), &mesh};
      },
      hook));
}

}  // namespace morvane::cli
