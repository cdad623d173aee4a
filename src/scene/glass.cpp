/*
 * Finds a glass preset by exact name in a linear scan, and copies a preset's name and coefficients
 * into a scene.
 */
#include "scene/glass.h"

namespace morvane::scene {

std::optional<Glass> glass_named(std::string_view name) {
  for (const Glass& g : kGlasses)
    if (g.name == name) return g;
  return std::nullopt;
}

void set_glass(GemScene& scene, const Glass& glass) {
  scene.glass = glass.name;
  scene.sell_b = glass.b;
  scene.sell_c = glass.c;
}

}  // namespace morvane::scene
