/*
 * Hashes a scene by walking every knob with visit_fields and folding in only the fields of the
 * wanted tier; geo_key seeds the fold with the recipe number.
 */
#include "scene/tier_keys.h"

#include "scene/knob_walk.h"
#include "util/hash.h"

namespace morvane::scene {

uint64_t geo_key(Recipe recipe, const GemScene& scene, uint32_t cube_mat, float chip_t) {
  const LoadedScene file{recipe, scene, chip_t, cube_mat};
  uint64_t h = hash::fold(hash::kFoldStart, static_cast<uint32_t>(recipe));
  visit_fields(file, [&](const Knob& knob, const auto& field) {
    if (knob.tier == Tier::geometry) h = hash::fold(h, hash::word(field));
  });
  return h;
}

uint64_t trace_key(const GemScene& scene) {
  const LoadedScene file{Recipe::blank, scene};
  uint64_t h = hash::kFoldStart;
  // All pass-1 trace fields are folded before any pass-2 field, whatever their visit order.
  for (uint8_t pass = 1; pass <= 2; ++pass) {
    visit_fields(file, [&](const Knob& knob, const auto& field) {
      if (knob.tier == Tier::trace && knob.trace_pass == pass) h = hash::fold(h, hash::word(field));
    });
  }
  return h;
}

}  // namespace morvane::scene
