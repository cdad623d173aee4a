// The recipe registry's mesh side: each recipe's subject as a tracer mesh,
// and its decal. (Names and starting records are scene::Recipe and
// scene::recipe_scene.) Recipes whose generators are not in this build yet
// answer with an error text saying so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gpu/gem_mesh.h"
#include "output/image.h"
#include "gem/tri_mesh.h"
#include "scene/gem_scene.h"
#include "scene/recipe.h"

namespace morvane::recipes {

// Whether this build can grow the recipe's subject.
bool available(scene::Recipe recipe);

// A generated subject made ready for the tracer: its hierarchy built.
std::variant<gem::GemMesh, std::string> to_gem_mesh(gem::TriMesh mesh);

// The gem generator's stone for `params` as a tracer mesh; logs "gem: {}
// verts, {} tris, {} bvh nodes (seed {})" (target morvane::gem).
std::variant<gem::GemMesh, std::string> stone_mesh(const scene::Params& params);

// The subject of `recipe` for the record `scene`: blank is the cube of
// material `cube_mat` (params.height tall, turned by params.spin); petrol,
// emerald and gem are the rough gem of scene.params; avatar is the body posed
// by its clip knobs; carabiner is the carabiner of params.seed; tire is the
// tyre of the record's knobs. `t` is the animation phase of animated
// recipes. An error text for a recipe not in this build.
std::variant<gem::GemMesh, std::string> mesh(scene::Recipe recipe, const scene::GemScene& scene, uint32_t cube_mat,
                                             float t);

// The recipe's decal (RGBA), or nothing when it has none. An error text
// for a recipe whose decal is not in this build.
std::variant<std::optional<image::Image>, std::string> decal(scene::Recipe recipe);

}  // namespace morvane::recipes
