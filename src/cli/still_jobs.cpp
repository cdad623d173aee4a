// The gem studio demos: --gem and --petrol.
#include <cmath>
#include <numbers>
#include <variant>

#include "cli/jobs.h"
#include "cli/still_args.h"
#include "cli/still_render.h"
#include "recipes/registry.h"
#include "scene/glass.h"
#include "util/env.h"

namespace morvane::cli {
namespace {

// The demos' extra yaw in degrees, measured from the front of the stone.
void apply_yaw(scene::GemScene& s, const Args& args, std::size_t at) {
  // The yaw is at position 6. 90 degrees are added before conversion to radians, so an input of 0
  // gives pi/2 and 90 gives pi. An unparsable value leaves the scene's yaw unchanged.
  if (const std::string* yaw = positional(args, at, 6))
    if (auto deg = parse_f32(*yaw)) s.camera.yaw = (*deg + 90.0f) * std::numbers::pi_v<float> / 180.0f;
}

// The output path is checked before the mesh is built, so a bad path fails without any geometry
// work.
JobEnd render_stone(const scene::GemScene& s, const std::string& out) {
  if (auto refused = refuse_output(out)) return *refused;
  auto mesh = recipes::stone_mesh(s.params);
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal(*err);
  denoise::Hook hook;
  return render_mesh_to_png(s, std::get<gem::GemMesh>(mesh), std::nullopt, out, hook);
}

}  // namespace

JobEnd job_gem(const Args& args, std::size_t at) {
  scene::GemScene s;
  const std::string out = apply_demo_args(s, args, at, "gem.png");
  apply_yaw(s, args, at);
  return render_stone(s, out);
}

JobEnd job_petrol(const Args& args, std::size_t at) {
  scene::GemScene s = scene::GemScene::petrol();
  // PETROL_DIST, when it parses, sets both the camera distance and the focus, so the two stay
  // equal.
  if (auto dist = env::get("PETROL_DIST")) {
    if (auto d = parse_f32(*dist)) {
      s.camera.distance = *d;
      s.focus = *d;
    }
  }
  // Only the presence of GEM_GREEN matters; its value is never read. Emerald glass is applied when
  // found. The absorption is replaced either way, with each channel overridable through ABS_R,
  // ABS_G and ABS_B.
  if (env::get("GEM_GREEN")) {
    if (auto emerald = scene::glass_named("emerald")) scene::set_glass(s, *emerald);
    s.gem_absorb = {env::f32_or("ABS_R", 1.9f), env::f32_or("ABS_G", 0.3f), env::f32_or("ABS_B", 0.95f)};
  }
  const std::string out = apply_demo_args(s, args, at, "petrol.png");
  apply_yaw(s, args, at);
  return render_stone(s, out);
}

}  // namespace morvane::cli
