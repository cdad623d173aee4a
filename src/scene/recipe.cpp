/*
 * Maps each Recipe to its name, its one-line summary and its starting record, and gives the
 * time-varying record for the two recipes that animate. Parsing works by scanning kRecipes and
 * comparing each recipe's name. A recipe added to the enum therefore needs a case in each switch
 * here and an entry in kRecipes before a scene file can name it.
 */
#include "scene/recipe.h"

#include <numbers>

#include "scene/studios.h"
#include "scene/tide_studio.h"

namespace morvane::scene {

// A linear scan of kRecipes matched through recipe_name, so a recipe left out of that array cannot
// be parsed even though it has a name.
std::optional<Recipe> parse_recipe(std::string_view name) {
  for (Recipe r : kRecipes)
    if (recipe_name(r) == name) return r;
  return std::nullopt;
}

std::string_view recipe_name(Recipe recipe) {
  switch (recipe) {
    case Recipe::blank: return "blank";
    case Recipe::petrol: return "petrol";
    case Recipe::emerald: return "emerald";
    case Recipe::gem: return "gem";
    case Recipe::slab: return "slab";
    case Recipe::carabiner: return "carabiner";
    case Recipe::tide: return "tide";
    case Recipe::mark: return "mark";
    case Recipe::can: return "can";
    case Recipe::jelly: return "jelly";
    case Recipe::tire: return "tire";
    case Recipe::avatar: return "avatar";
  }
  // Reached only for a value outside the enumerators, such as one cast from a stray number;
  // "unknown" never parses back to a recipe.
  return "unknown";
}

std::string_view recipe_summary(Recipe recipe) {
  switch (recipe) {
    case Recipe::blank: return "a plain cube of one material (cube_mat) in the default studio: a start for material tests";
    case Recipe::petrol: return "a rough glass crystal on a dark petrol-blue backdrop, further away, with striations";
    case Recipe::emerald: return "a rough crystal in emerald glass with green absorption";
    case Recipe::gem: return "a rough, faceted glass crystal grown from params.seed in the default studio";
    case Recipe::slab: return "a concrete slab on a sunlit paper set with a gobo shadow";
    case Recipe::carabiner: return "a swept metal carabiner in a product studio";
    case Recipe::tide: return "notification cards riding a conveyor; chip_t is the loop phase";
    case Recipe::mark: return "the logo mark as a solid object";
    case Recipe::can: return "a drinks can with its printed label";
    case Recipe::jelly: return "a wobbling jelly; chip_t is the wobble phase";
    case Recipe::tire: return "a tyre with tread lugs (params.tire_*) in a product studio";
    case Recipe::avatar: return "the procedural avatar (avatar.* knobs: build, colours, hair, pose clip and time)";
  }
  return "";
}

GemScene recipe_scene(Recipe recipe) {
  switch (recipe) {
    case Recipe::blank: return blank_scene();
    case Recipe::petrol: return petrol_scene();
    case Recipe::emerald: return emerald_scene();
    case Recipe::gem: return gem_scene();
    case Recipe::slab: return slab_scene();
    case Recipe::carabiner: return sweep_scene();
    case Recipe::tide: return tide_scene(0.0f);
    // The mark recipe's record is the mark's "tire" theme; the theme's mesh material number is
    // dropped here.
    case Recipe::mark: return mark_theme("tire").scene;
    case Recipe::can: return can_scene();
    case Recipe::jelly: return jelly_scene();
    case Recipe::tire: return tire_scene();
    case Recipe::avatar: return avatar_scene();
  }
  return GemScene{};
}

std::optional<GemScene> recipe_anim_scene(Recipe recipe, float t) {
  if (recipe == Recipe::tide) return tide_scene(t);
  if (recipe == Recipe::can) {
    GemScene s = can_scene();
    // One full turn per unit of t: t = 0.25 adds pi/2 to the can studio's yaw, and t = 1 adds
    // 2*pi, which brings the camera back to where it started.
    s.camera.yaw += 2.0f * std::numbers::pi_v<float> * t;
    return s;
  }
  return std::nullopt;
}

}  // namespace morvane::scene
