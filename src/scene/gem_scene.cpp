/*
 * Builds the petrol preset from the record's defaults, overriding camera distance, focus,
 * striation, teal backdrop glow, vignette and grain.
 */
#include "scene/gem_scene.h"

namespace morvane::scene {

GemScene GemScene::petrol() {
  GemScene s;
  s.camera.distance = 10.6f;
  s.focus = 10.6f;
  s.params.striation = 0.28f;
  s.back_lo = {0.002f, 0.006f, 0.007f};
  s.back_hi = {0.011f, 0.032f, 0.036f};
  s.back_pow = 0.7f;
  s.grade_vignette = 0.26f;
  s.grade_grain = 1.0f;
  return s;
}

}  // namespace morvane::scene
