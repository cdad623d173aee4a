// The concrete slab and paper set studio commands: --slab and --set (stills)
// and --drop (the stone falling onto the slab, a frame sequence).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "cli/jobs.h"
#include "cli/still_args.h"
#include "cli/still_render.h"
#include "offscreen/film.h"
#include "physics/drop.h"
#include "recipes/registry.h"
#include "scene/studios.h"
#include "slab/slab.h"
#include "util/log.h"
#include "util/text.h"

namespace morvane::cli {
namespace {

// The drop shows the first offsets in its opening log line.
constexpr uint32_t kOffsetsShown = 4;

JobEnd render_still(const scene::GemScene& s, const std::variant<gem::GemMesh, std::string>& mesh,
                    const std::string& out) {
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal(*err);
  denoise::Hook hook;
  return render_mesh_to_png(s, std::get<gem::GemMesh>(mesh), std::nullopt, out, hook);
}

// "[2.497278, 2.491836]": each offset in its shortest round-trip form.
std::string offset_list(uint32_t frames, const physics::DropSetup& setup) {
  physics::Drop drop(setup);
  std::string out = "[";
  for (uint32_t i = 0; i < frames && i < kOffsetsShown; ++i) out += (i ? ", " : "") + text::shortest(drop.step());
  return out + "]";
}

}  // namespace

JobEnd job_slab(const Args& args, std::size_t at) {
  scene::GemScene s = scene::slab_scene();
  const std::string out = apply_demo_args(s, args, at, "slab.png");
  if (auto refused = refuse_output(out)) return *refused;
  return render_still(s, slab::generate(s), out);
}

JobEnd job_set(const Args& args, std::size_t at) {
  scene::GemScene s = scene::set_scene();
  const std::string out = apply_demo_args(s, args, at, "set.png");
  // The stone's turn in degrees; infinities and NaN leave it as it is.
  if (const std::string* angle = positional(args, at, 6))
    if (auto deg = parse_f32(*angle); deg && std::isfinite(*deg))
      s.params.spin = *deg * std::numbers::pi_v<float> / 180.0f;
  if (auto refused = refuse_output(out)) return *refused;
  return render_still(s, recipes::stone_mesh(s.params), out);
}

JobEnd job_drop(const Args& args, std::size_t at) {
  const physics::DropSetup setup;
  offscreen::Film film;
  film.folder = text_at(args, at, 1, "renders/drop");
  film.frames = u32_at(args, at, 2, physics::kDropFilmFrames);
  film.budget = {u32_at(args, at, 3, 64), 540, 675};
  if (auto size = parse_size(positional(args, at, 4), positional(args, at, 5)))
    std::tie(film.budget.width, film.budget.height) = *size;
  film.digits = 3;
  film.device = "drop";
  film.progress_job = "drop";
  film.done_log = "drop: wrote {} frames to {}";

  log::get("morvane::slab")
      ->info("drop: {} frames, rest_y={}, first offsets {}", film.frames, text::shortest(setup.rest_y),
             offset_list(film.frames, setup));

  // The world steps once per frame, so no list of offsets is ever held.
  const scene::GemScene studio = scene::slab_scene();
  physics::Drop drop(setup);
  gem::GemMesh mesh;
  denoise::Hook hook;
  auto ran = offscreen::run_film(
      film,
      [&](uint32_t, uint32_t) -> offscreen::Result<offscreen::FilmFrame> {
        // The slab reads the stone's extra height from SLAB_DROP; the
        // shortest round-trip text carries the offset exactly.
        const std::string offset = text::shortest(drop.step());
        if (::setenv("SLAB_DROP", offset.c_str(), 1) != 0)
          return fmt::format("set SLAB_DROP: {}", std::strerror(errno));
        auto built = slab::generate(studio);
        if (auto* err = std::get_if<std::string>(&built)) return *err;
        mesh = std::get<gem::GemMesh>(std::move(built));
        return offscreen::FilmFrame{studio, &mesh};
      },
      hook);
  if (auto* err = std::get_if<std::string>(&ran)) return fatal(*err);
  return done();
}

}  // namespace morvane::cli
