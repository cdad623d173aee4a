// The hero studio commands: --hero (an imported model's still) and
// --hero-spin (the eased camera arc around it, optionally with a second
// subject spinning).
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "cli/jobs.h"
#include "cli/still_render.h"
#include "hero/arc.h"
#include "hero/hero.h"
#include "offscreen/draft.h"
#include "offscreen/film.h"
#include "output/png.h"
#include "scene/studios.h"
#include "util/env.h"
#include "util/text.h"

namespace morvane::cli {
namespace {

constexpr float kRadPerDeg = 0.017453292f;

// The studio's yaw, pitch and distance from three positional reals; a value
// that is not given, not a number or not finite keeps its default, so no
// NaN reaches the camera.
struct Orbit {
  float yaw = 232.0f;
  float pitch = 14.0f;
  float distance = 6.4f;
};

Orbit orbit_at(const Args& args, std::size_t at, std::size_t k) {
  Orbit o;
  auto real = [&](std::size_t i, float fallback) {
    if (const std::string* text = positional(args, at, i))
      if (auto v = parse_f32(*text); v && std::isfinite(*v)) return *v;
    return fallback;
  };
  o.yaw = real(k, o.yaw);
  o.pitch = real(k + 1, o.pitch);
  o.distance = real(k + 2, o.distance);
  return o;
}

// spp at position k, the "w h" pair after it, over the studio's own
// numbers, then MORVANE_FAST's clamp.
draft::Budget hero_budget(const scene::GemScene& s, const Args& args, std::size_t at, std::size_t k) {
  draft::Budget b{u32_at(args, at, k, s.render.samples), s.render.width, s.render.height};
  if (auto size = parse_size(positional(args, at, k + 1), positional(args, at, k + 2)))
    std::tie(b.width, b.height) = *size;
  return draft::fast_clamp(b);
}

// HERO_TEX: an optional decal image.
std::variant<std::optional<image::Image>, std::string> hero_decal(const std::string& flag) {
  const std::optional<std::string> path = env::get("HERO_TEX");
  if (!path || path->empty()) return std::optional<image::Image>{};
  auto img = png::read_rgba8(*path);
  if (auto* err = std::get_if<std::string>(&img)) return flag + ": HERO_TEX: " + *err;
  return std::optional<image::Image>(std::get<image::Image>(std::move(img)));
}

// HERO_SPIN_GLB, trimmed; nothing when unset or blank.
std::optional<std::string> spin_glb() {
  std::optional<std::string> v = env::get("HERO_SPIN_GLB");
  if (!v) return std::nullopt;
  const std::string_view space = " \t\r\n\v\f";
  const std::size_t b = v->find_first_not_of(space);
  if (b == std::string::npos) return std::nullopt;
  return v->substr(b, v->find_last_not_of(space) - b + 1);
}

}  // namespace

JobEnd job_hero(const Args& args, std::size_t at) {
  const std::string* glb = positional(args, at, 1);
  if (!glb) return fatal("--hero needs a .glb path");
  const std::string out = text_at(args, at, 2, "hero.png");
  if (auto refused = refuse_output(out)) return *refused;

  const Orbit o = orbit_at(args, at, 6);
  scene::GemScene s = scene::hero_scene(o.yaw, o.pitch, o.distance);
  const draft::Budget b = hero_budget(s, args, at, 3);
  s.render.samples = b.spp;
  s.render.width = b.width;
  s.render.height = b.height;

  auto decal = hero_decal("--hero");
  if (auto* err = std::get_if<std::string>(&decal)) return fatal(*err);
  auto fitted = hero::load_fitted(*glb);
  if (auto* err = std::get_if<std::string>(&fitted)) return fatal("--hero: " + *err);
  import::Imported& model = std::get<import::Imported>(fitted);
  if (model.faces_minus_z) scene::turn_hero_lights_to_minus_z(s);
  auto mesh = std::move(model).into_gem_mesh();
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal("--hero: " + *err);
  denoise::Hook hook;
  return render_mesh_to_png(s, std::get<gem::GemMesh>(mesh), std::get<std::optional<image::Image>>(decal), out,
                            hook);
}

JobEnd job_hero_spin(const Args& args, std::size_t at) {
  const std::string* glb = positional(args, at, 1);
  if (!glb) return fatal("--hero-spin needs a .glb path");
  const Orbit o = orbit_at(args, at, 7);
  scene::GemScene studio = scene::hero_scene(o.yaw, o.pitch, o.distance);

  offscreen::Film film;
  film.folder = text_at(args, at, 2, "hero_frames");
  film.frames = u32_at(args, at, 3, 96);
  film.budget = hero_budget(studio, args, at, 4);
  film.consult_draft = false;  // MORVANE_FAST's clamp is this film's only one
  film.device = "hero";
  film.log_prefix = "hero frame";
  film.denoise = false;
  film.batch = 1;  // one sample per dispatch

  auto decal = hero_decal("--hero-spin");
  if (auto* err = std::get_if<std::string>(&decal)) return fatal(*err);
  film.decal = std::get<std::optional<image::Image>>(std::move(decal));

  // The subject: the fitted model, or the body joined with a spinning one.
  std::optional<hero::SpinSubject> spinning;
  import::Imported still;
  if (std::optional<std::string> spin = spin_glb()) {
    auto joined = hero::load_with_spin(*glb, *spin);
    if (auto* err = std::get_if<std::string>(&joined)) return fatal(*err);
    spinning = std::get<hero::SpinSubject>(std::move(joined));
  } else {
    auto fitted = hero::load_fitted(*glb);
    if (auto* err = std::get_if<std::string>(&fitted)) return fatal("--hero: " + *err);
    still = std::get<import::Imported>(std::move(fitted));
  }
  if (spinning ? spinning->model.faces_minus_z : still.faces_minus_z) scene::turn_hero_lights_to_minus_z(studio);

  const hero::ArcKnobs knobs = hero::ArcKnobs::from_env(studio.camera.distance);
  const glm::vec3 axis = hero::spin_axis();
  // Without a spin or a roll the subject never changes: one mesh for all.
  const bool moves = spinning || knobs.roll_deg != 0.0f;
  gem::GemMesh mesh;
  denoise::Hook hook;
  auto ran = offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        const hero::ArcFrame f = hero::arc_frame(i, n, o.yaw, studio.camera.distance, knobs);
        scene::GemScene s = studio;
        s.camera.yaw = f.yaw_deg * kRadPerDeg;
        s.camera.distance = f.distance;
        s.focus = f.distance;
        if (i > 0 && !moves) return offscreen::FilmFrame{s, nullptr};
        import::Imported model = spinning ? spinning->turned(f.spin, axis) : still;
        if (f.roll != 0.0f) hero::roll(model, f.roll);
        auto built = std::move(model).into_gem_mesh();
        if (auto* err = std::get_if<std::string>(&built)) return "--hero-spin: " + *err;
        mesh = std::get<gem::GemMesh>(std::move(built));
        return offscreen::FilmFrame{s, &mesh};
      },
      hook);
  if (auto* err = std::get_if<std::string>(&ran)) return fatal(*err);
  return done();
}

}  // namespace morvane::cli
