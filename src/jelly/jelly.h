// The jelly: a fluted body lathed from a Catmull-Rom profile, squashed and
// leaning as it wobbles, with a dimpled cherry on a curved stem. The build
// stage says how much of it exists, so the same generator draws the loop,
// the build film and the recipe.
#pragma once

#include <string>
#include <variant>

#include "gpu/gem_mesh.h"
#include "scene/gem_scene.h"

namespace morvane::jelly {

struct Stage {
  float arc = 1.0f;     // fraction of the full turn built, clamped to [0.02, 1]
  float ridges = 1.0f;  // fraction of the flute depth
  float cherry = 1.0f;  // cherry size fraction; none at or below 0.01
  float squish = 0.0f;  // vertical squash, 0 = none
  float lean = 0.0f;    // sideways lean of the top
};

inline constexpr uint32_t kProfileSamples = 44;
inline constexpr uint32_t kSteps = 288;  // around; the seam is duplicated

// The mesh for the record's knobs (params.height, cuts, cut_min, trigons,
// spin) at `stage`. Non-finite knobs and stage values count as 0.
std::variant<gem::GemMesh, std::string> generate_build(const scene::GemScene& scene, Stage stage);

// The wobble of the loop at phase t for params.wave:
// (0.3 sin(2 pi t) + 0.09 sin(4 pi t + 0.9)) * clamp(25 wave, 0, 1).
float wobble(float t, float wave);

// The stage of the recipe and the loop at phase t: everything built, the
// wobble as squish.
Stage loop_stage(float t, float wave);

// The jelly studio.
scene::GemScene scene();

// One frame of the build film at t in [0, 1]: the body sweeps round, the
// flutes deepen, the cherry drops in from above and the jelly settles with
// a decaying wobble.
struct BuildFrame {
  scene::GemScene scene;
  Stage stage;
};
BuildFrame build_stage(float t);

}  // namespace morvane::jelly
