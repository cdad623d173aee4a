/*
 * Turns rendering results into job ends: a refused path or a render error becomes fatal, and
 * success becomes done. render_recipe_still builds a loaded scene file's mesh and decal from its
 * recipe. It then passes them, with the file's scene, to the same mesh render the other still jobs
 * use.
 */
#include "cli/still_render.h"

#include <variant>

#include <fmt/format.h>

#include "offscreen/still.h"
#include "recipes/registry.h"
#include "scene/recipe.h"

namespace morvane::cli {
namespace {

// An empty optional from the renderer means success.
JobEnd ended(const std::optional<std::string>& error) { return error ? fatal(*error) : done(); }

}  // namespace

std::optional<JobEnd> refuse_output(const std::string& out) {
  if (auto refused = offscreen::refuse_output(out)) return fatal(*refused);
  return std::nullopt;
}

JobEnd render_mesh_to_png(const scene::GemScene& scene, const gem::GemMesh& mesh,
                          const std::optional<image::Image>& decal, const std::string& out, denoise::Hook& hook) {
  return ended(offscreen::render_still(scene, mesh, decal, out, hook));
}

JobEnd render_recipe_still(const scene::LoadedScene& file, const std::string& out, denoise::Hook& hook) {
  // A subject this build does not carry yet is reported like a command that
  // is not built yet.
  if (!recipes::available(file.recipe))
    return usage(fmt::format("recipe {}: not available in this build yet", scene::recipe_name(file.recipe)));
  // The recipe check runs first, so an unavailable recipe reports usage even when the output path
  // would also be refused.
  if (auto refused = refuse_output(out)) return *refused;
  auto mesh = recipes::mesh(file.recipe, file.scene, file.cube_mat, file.chip_t);
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal(*err);
  auto decal = recipes::decal(file.recipe);
  if (auto* err = std::get_if<std::string>(&decal)) return fatal(*err);
  return render_mesh_to_png(file.scene, std::get<gem::GemMesh>(mesh), std::get<std::optional<image::Image>>(decal),
                            out, hook);
}

}  // namespace morvane::cli
