// The two 64-bit keys that decide how much work a scene change costs: a
// changed geometry key regrows the mesh, a changed trace key only restarts
// accumulation. Fields in neither key (grade, exposure, output, ...) need
// no new samples.
#pragma once

#include <cstdint>

#include "scene/gem_scene.h"
#include "scene/recipe.h"

namespace morvane::scene {

// The recipe number, chip_t, cube_mat, then every params and avatar field.
uint64_t geo_key(Recipe recipe, const GemScene& scene, uint32_t cube_mat, float chip_t);

// Camera and lens, glass coefficients, absorption, lights, smoke, floor,
// backdrop, decal placement and the paper set (all but its sky mix).
uint64_t trace_key(const GemScene& scene);

}  // namespace morvane::scene
