// --scene-new and --render-scene: scene files in and out.
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "cli/jobs.h"
#include "cli/still_args.h"
#include "cli/still_render.h"
#include "gpu/gem_uniforms.h"
#include "offscreen/draft.h"
#include "scene/preset.h"
#include "util/log.h"

namespace morvane::cli {

// Both positions are optional. With neither given, the petrol recipe is saved to scenes/out.scene,
// and a failed save is fatal.
JobEnd job_scene_new(const Args& args, std::size_t at) {
  const std::string recipe = text_at(args, at, 1, "petrol");
  const std::string path = text_at(args, at, 2, "scenes/out.scene");
  if (auto err = scene::save_recipe_preset(recipe, path)) return fatal(*err);
  return done();
}

// Loads a scene file and refuses a bad camera. It then overrides samples and size from positions 3
// to 5, runs them through the draft budget and renders the file's recipe.
JobEnd job_render_scene(const Args& args, std::size_t at) {
  const std::string* path = positional(args, at, 1);
  if (!path) return fatal("usage: --render-scene <file.scene> <out.png>");
  const std::string out = text_at(args, at, 2, "renders/studio/out.png");

  scene::LoadResult loaded = scene::load_preset(*path);
  if (auto* err = std::get_if<std::string>(&loaded)) return fatal("load preset: " + *err);
  scene::LoadedScene& file = std::get<scene::LoadedScene>(loaded);
  scene::GemScene& s = file.scene;

  // Refused before any work, naming the file the values came from.
  if (auto problem = gpu::camera_problem(s.camera)) return fatal(fmt::format("{}: {}", *path, *problem));

  // Command-line samples and size replace the file's values first. All three then take whatever
  // draft::apply returns, so the log line shows the numbers actually rendered.
  apply_spp_and_size(s.render, args, at, 3);
  const draft::Budget budget = draft::apply({s.render.samples, s.render.width, s.render.height});
  s.render.samples = budget.spp;
  s.render.width = budget.width;
  s.render.height = budget.height;

  // The output's folder is made up front; a failure shows when the PNG is written.
  std::error_code ignored;
  // A bare file name has an empty parent path, so no folder is made. The error code is discarded
  // because a missing folder surfaces when the PNG is written.
  const std::filesystem::path dir = std::filesystem::path(out).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ignored);

  log::get("morvane::scene")
      ->info("{}: recipe {}, {} spp at {}x{} -> {}", *path, scene::recipe_name(file.recipe), s.render.samples,
             s.render.width, s.render.height, out);
  denoise::Hook hook;
  return render_recipe_still(file, out, hook);
}

}  // namespace morvane::cli
