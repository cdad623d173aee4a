// The recipes: the named subjects a scene file grows with `recipe=<name>`,
// and each one's starting record. Their meshes and decals are built by the
// recipe modules; this module knows their names and worlds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "scene/gem_scene.h"

namespace morvane::scene {

// Numbered in registry order; the number is folded into the geometry key.
enum class Recipe : uint32_t {
  blank = 0,
  petrol = 1,
  emerald = 2,
  gem = 3,
  slab = 4,
  carabiner = 5,
  tide = 6,
  mark = 7,
  can = 8,
  jelly = 9,
  tire = 10,
  avatar = 11,
};

inline constexpr std::array<Recipe, 12> kRecipes{
    Recipe::blank, Recipe::petrol, Recipe::emerald, Recipe::gem,  Recipe::slab, Recipe::carabiner,
    Recipe::tide,  Recipe::mark,   Recipe::can,     Recipe::jelly, Recipe::tire, Recipe::avatar,
};

// "blank petrol emerald gem slab carabiner tide mark can jelly tire avatar"
inline constexpr std::string_view kRecipeList =
    "blank petrol emerald gem slab carabiner tide mark can jelly tire avatar";

// Exactly the lower-case names; anything else (including "Gem") is none.
std::optional<Recipe> parse_recipe(std::string_view name);

std::string_view recipe_name(Recipe recipe);

// One line saying what the recipe shows, for people and agents choosing one.
std::string_view recipe_summary(Recipe recipe);

// The recipe's starting record: what `--scene-new` writes and what a scene
// file is read on top of. Recipes whose world is tuned from the environment
// (slab) read it on every call.
GemScene recipe_scene(Recipe recipe);

// The time-varying record of an animated recipe at loop time t: the tide's
// card studio, the can turned by 2*pi*t about the vertical. Nothing for the
// others (their static record is used).
std::optional<GemScene> recipe_anim_scene(Recipe recipe, float t);

}  // namespace morvane::scene
