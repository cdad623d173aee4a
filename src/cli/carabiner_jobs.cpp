// The carabiner still and the material library previews shown in its
// studio: --carabiner, --matlib and --matball.
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "cli/carabiner_jobs.h"
#include "cli/jobs.h"
#include "cli/still_args.h"
#include "cli/still_render.h"
#include "scene/studios.h"
#include "sweep/carabiner.h"
#include "util/log.h"

namespace morvane::cli {
namespace {

// A budget replaces samples, width and height together. With nullopt the scene's own render
// settings stay.
scene::GemScene sized(scene::GemScene s, const std::optional<draft::Budget>& budget) {
  if (budget) {
    s.render.samples = budget->spp;
    s.render.width = budget->width;
    s.render.height = budget->height;
  }
  return s;
}

// The previews' samples and size: the studio's own, replaced by [spp] [w h]
// from argument k on, then capped by draft mode.
draft::Budget material_budget(const Args& args, std::size_t at, std::size_t k) {
  // The defaults are the sweep studio's render settings, not those of the material's preview
  // scene, so every material command passes a budget.
  scene::Output render = scene::sweep_scene().render;
  apply_spp_and_size(render, args, at, k);
  // draft::apply changes the numbers only while draft mode is active.
  return draft::apply({render.samples, render.width, render.height});
}

}  // namespace

// The output path is checked before the preview ball is built, so a refused path costs no mesh
// work. The render carries no decal.
JobEnd render_material(const matlib::Material& m, const std::string& out, const std::optional<draft::Budget>& budget) {
  if (auto refused = refuse_output(out)) return *refused;
  auto ball = matlib::preview_ball(m);
  if (auto* err = std::get_if<std::string>(&ball)) return fatal(fmt::format("material {}: {}", m.name, *err));
  denoise::Hook hook;
  return render_mesh_to_png(sized(matlib::preview_scene(m), budget), std::get<gem::GemMesh>(ball), std::nullopt, out,
                            hook);
}

// With the error_code overload, a folder that already exists is not an error, and a real failure
// becomes a fatal text instead of an exception.
JobEnd render_matlib(const std::string& dir, const std::optional<draft::Budget>& budget) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fatal(fmt::format("--matlib: create {}: {}", dir, ec.message()));
  for (const matlib::Material& m : matlib::kLibrary) {
    const std::string out = fmt::format("{}/{}.png", dir, m.name);
    log::get("morvane::matlib")->info("material {} -> {}", m.name, out);
    JobEnd end = render_material(m, out, budget);
    // Stops at the first material whose render ends fatally or with a nonzero status and returns
    // that end. Earlier PNGs stay on disk.
    if (!end.fatal.empty() || end.status != 0) return end;
  }
  log::get("morvane::matlib")->info("material library: {} materials in {}", matlib::kLibrary.size(), dir);
  return done();
}

JobEnd render_matball(const std::string& name, const std::string& out, const std::optional<draft::Budget>& budget) {
  // An unknown name goes through usage with the library listing rather than through fatal.
  const auto m = matlib::find(name);
  if (!m) {
    std::string text = matlib::unknown_material_text(name);
    text.pop_back();  // usage() ends the message with its own newline
    return usage(text);
  }
  return render_material(*m, out, budget);
}

JobEnd job_carabiner(const Args& args, std::size_t at) {
  scene::GemScene s = sweep::scene();
  // apply_demo_args adjusts the scene from the arguments and returns the output path,
  // "carabiner.png" when none is given. The mesh depends on the seed alone.
  const std::string out = apply_demo_args(s, args, at, "carabiner.png");
  if (auto refused = refuse_output(out)) return *refused;
  auto mesh = sweep::generate(s.params.seed);
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal(*err);
  denoise::Hook hook;
  return render_mesh_to_png(s, std::get<gem::GemMesh>(mesh), sweep::decal(), out, hook);
}

// Arguments: [dir] [spp] [w h]; dir defaults to "materials".
JobEnd job_matlib(const Args& args, std::size_t at) {
  return render_matlib(text_at(args, at, 1, "materials"), material_budget(args, at, 2));
}

// Arguments: [name] [out] [spp] [w h], read from argument 3 on.
JobEnd job_matball(const Args& args, std::size_t at) {
  return render_matball(text_at(args, at, 1, "anodized-blue"), text_at(args, at, 2, "matball.png"),
                        material_budget(args, at, 3));
}

}  // namespace morvane::cli
