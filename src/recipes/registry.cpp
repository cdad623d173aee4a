/*
 * Maps each scene::Recipe to the generator that builds its tracer mesh and, for three recipes, its
 * decal. available, mesh and decal each switch on the recipe. mesh sends plain TriMeshes through
 * to_gem_mesh and answers a recipe outside its list with an error text. Two wrappers turn output
 * that would trace badly into error texts before the tracer sees it: a mark with no triangles and
 * a stone with non-finite vertices.
 */
#include "recipes/registry.h"

#include <cmath>

#include <fmt/format.h>

#include "avatar/avatar.h"
#include "can/can.h"
#include "gem/cube.h"
#include "gem/gem.h"
#include "jelly/jelly.h"
#include "mark/mark.h"
#include "slab/slab.h"
#include "sweep/carabiner.h"
#include "tide/tide.h"
#include "tire/decal.h"
#include "tire/tire.h"
#include "util/log.h"

namespace morvane::recipes {
namespace {

std::string not_available(scene::Recipe recipe) {
  return fmt::format("recipe {}: not available in this build yet", scene::recipe_name(recipe));
}

// A mark whose field has no surface (a huge params.striation melts every
// cell below zero) would trace as an empty picture: refuse it instead.
std::variant<gem::GemMesh, std::string> mark_mesh(const scene::GemScene& scene) {
  auto built = mark::generate(scene);
  // Only a successfully built mesh is checked; an error text from the generator passes through
  // unchanged.
  if (const auto* m = std::get_if<gem::GemMesh>(&built); m && m->tris.empty())
    return fmt::format("mark: the field has no surface with params.striation {} and params.subdiv {}; nothing to render",
                       scene.params.striation, scene.params.subdiv);
  return built;
}

// Lifts a decal generator's image-or-error into the optional form that decal returns, keeping any
// error text.
std::variant<std::optional<image::Image>, std::string> as_decal(std::variant<image::Image, std::string> img) {
  if (auto* err = std::get_if<std::string>(&img)) return *err;
  return std::optional<image::Image>(std::get<image::Image>(std::move(img)));
}

}  // namespace

// The twelve recipes listed here are exactly the cases mesh handles, so a recipe reported
// available never reaches mesh's error text.
bool available(scene::Recipe recipe) {
  switch (recipe) {
    case scene::Recipe::blank:
    case scene::Recipe::petrol:
    case scene::Recipe::emerald:
    case scene::Recipe::gem:
    case scene::Recipe::avatar:
    case scene::Recipe::carabiner:
    case scene::Recipe::tire:
    case scene::Recipe::tide:
    case scene::Recipe::mark:
    case scene::Recipe::can:
    case scene::Recipe::jelly:
    case scene::Recipe::slab:
      return true;
    default:
      return false;
  }
}

std::variant<gem::GemMesh, std::string> to_gem_mesh(gem::TriMesh mesh) {
  // The vertices, normals and triangles are moved into gem::assemble along with the mesh's bounds;
  // the fourth argument is empty.
  return gem::assemble(std::move(mesh.verts), std::move(mesh.norms), std::move(mesh.tris), {}, mesh.bmin, mesh.bmax);
}

std::variant<gem::GemMesh, std::string> stone_mesh(const scene::Params& params) {
  gem::Stone stone = gem::generate(params);
  // Knobs such as a zero params.scale or params.pnorm collapse the body to
  // no height, and the placement then divides by zero: refuse rather than
  // hand the tracer NaNs.
  for (const glm::vec4& v : stone.mesh.verts)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      return fmt::format("gem (seed {}): the shape knobs give a stone without finite vertices", params.seed);
  // Assembly happens only after the finiteness check, so no hierarchy is built from NaN vertices.
  auto built = to_gem_mesh(std::move(stone.mesh));
  // The log line is written only when assembly succeeded.
  if (const auto* m = std::get_if<gem::GemMesh>(&built))
    log::get("morvane::gem")
        ->info("gem: {} verts, {} tris, {} bvh nodes (seed {})", m->verts.size(), m->tris.size(), m->nodes.size(),
               params.seed);
  return built;
}

std::variant<gem::GemMesh, std::string> mesh(scene::Recipe recipe, const scene::GemScene& scene, uint32_t cube_mat,
                                             float t) {
  switch (recipe) {
    case scene::Recipe::blank:
      return to_gem_mesh(gem::cube(cube_mat, scene.params.height, scene.params.spin));
    case scene::Recipe::petrol:
    case scene::Recipe::emerald:
    case scene::Recipe::gem:
      return stone_mesh(scene.params);
    case scene::Recipe::avatar:
      return avatar::generate(scene);
    case scene::Recipe::carabiner:
      return sweep::generate(scene.params.seed);
    case scene::Recipe::tire:
      return tire::generate(scene);
    case scene::Recipe::tide:
      // Only tide and jelly use t; jelly turns it into a loop stage using params.wave.
      return tide::mesh(t);
    case scene::Recipe::mark:
      return mark_mesh(scene);
    case scene::Recipe::can:
      return can::generate(scene);
    case scene::Recipe::jelly:
      return jelly::generate_build(scene, jelly::loop_stage(t, scene.params.wave));
    case scene::Recipe::slab:
      return slab::generate(scene);
    default:
      return not_available(recipe);
  }
}

// Only tide, can and tire have decals. Tire's decal cannot fail, so it is wrapped directly, and
// every other recipe gets an empty optional rather than an error.
std::variant<std::optional<image::Image>, std::string> decal(scene::Recipe recipe) {
  switch (recipe) {
    case scene::Recipe::tide:
      return as_decal(tide::atlas());
    case scene::Recipe::can:
      return as_decal(can::label());
    case scene::Recipe::tire:
      return std::optional<image::Image>{tire::decal()};
    default:
      return std::optional<image::Image>{};
  }
}

}  // namespace morvane::recipes
