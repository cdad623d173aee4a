// The concrete slab: the gem stone of the recipes standing on a large block
// of poured concrete with rounded edges and rough sides, its top pressed
// with the tiled concrete displacement map and a gentle noise. Stone and
// slab are placed and shaped by environment knobs (SLAB_*, CONCRETE_*),
// read on every build, so a look can be dialled in from a shell.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include <glm/vec3.hpp>

#include "gpu/gem_mesh.h"
#include "gem/tri_mesh.h"
#include "scene/gem_scene.h"
#include "slab/concrete_map.h"

namespace morvane::slab {

// The geometry knobs; defaults as below. `from_env` reads each variable
// (a value that is not a finite number keeps the default, with a warning).
struct Knobs {
  float stone_x = -0.5f;   // SLAB_STONE_X
  float stone_y = -0.07f;  // SLAB_STONE_Y: the stone's rest height
  float drop = 0.0f;       // SLAB_DROP: extra height of the stone (the drop sequence sets it)
  float stone_z = 0.7f;    // SLAB_STONE_Z
  float tile = 0.15f;      // CONCRETE_TILE: map repeats per unit length
  float depth = 0.16f;     // CONCRETE_DEPTH: displacement depth
  float half_width = 3.7f; // SLAB_W: x runs from -W to +W
  float front_z = 1.65f;   // SLAB_FZ
  float back_z = -3.4f;    // SLAB_BZ
  float side_depth = 3.2f; // SLAB_H: the sides reach y = -H
  float turn_deg = 30.0f;  // SLAB_ROT: turn about +Y

  static Knobs from_env();
};

// Vertices of the top: 421 across x, 317 along z.
inline constexpr uint32_t kTopColumns = 420;
inline constexpr uint32_t kTopRows = 316;
// Rows of each side wall below its border.
inline constexpr uint32_t kWallRows = 22;
// The radius of the quarter-round along the top's border.
inline constexpr float kEdgeRadius = 0.3f;

// Four octaves of 2-D value noise in about [-0.94, 0.94].
float fbm2n(uint32_t seed, float x, float y);

// How far the quarter-round along the border lowers a top vertex at
// distance `d` inside the border: 0.3 on the border, 0 from 0.3 inside.
float edge_rolloff(float d);

// Appends the (n + 1) x (rows + 1) points (row by row) and two triangles
// per cell, all of material 7 (concrete).
void grid(gem::TriMesh& mesh, std::span<const glm::vec3> points, uint32_t n, uint32_t rows);

// The slab alone (no stone), turned and displaced, without normals.
gem::TriMesh slab_body(const Knobs& knobs, uint32_t seed, const LumaMap& map);

// The stone of `scene.params` moved onto the slab, then the slab (noise
// seeded by params.seed), with normals recomputed over the whole mesh and
// the hierarchy built. Logs "slab: {} verts, {} tris, {} bvh nodes (seed
// {})" (target morvane::slab). An error when the knobs give a stone or a
// slab without finite vertices.
std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene, const Knobs& knobs,
                                                 const LumaMap& map);
// The same with the knobs read from the environment and the carried map.
std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene);

}  // namespace morvane::slab
