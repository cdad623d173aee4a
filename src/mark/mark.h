// The logo mark: a 4 x 4 grid of spheres melted together by a smooth
// minimum and polygonised by marching cubes. Five occupancy patterns, the
// themes that borrow other subjects' studios, and the frames of its build
// film (the checker grows in, then each cell morphs into pattern 0).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "gpu/gem_mesh.h"
#include "scene/gem_scene.h"
#include "scene/studios.h"

namespace morvane::mark {

using Radii = std::array<float, 16>;  // cell 4 * row + column, rows top to bottom

inline constexpr float kCellRadius = 0.54761904f;
inline constexpr float kDefaultSmoothing = 0.15476191f;
inline constexpr uint32_t kMaxResolution = 160;
inline constexpr uint32_t kBuildResolution = 128;
inline constexpr uint32_t kMaterial = 29;  // cream porcelain

// The pattern of `seed` (4 and above: the checker) as cell radii.
Radii pattern(uint32_t seed);

// min(16 * max(subdiv, 4), 160), computed without wrapping.
uint32_t resolution(uint32_t subdiv);

// params.striation when above 0.0001 (and finite), else the default.
float smoothing(const scene::Params& params);

// The field at a point: the smooth union of the cells' spheres; 1e9 with
// no occupied cell.
float field(const Radii& radii, float k, float x, float y, float z);

// Marching cubes over the field on a (res + 1)^2 x (res / 2 + 1) grid, res =
// max(resolution, 16); one vertex per crossed grid edge. An error text for a
// resolution whose grid cannot be held.
std::variant<gem::GemMesh, std::string> polygonise(const Radii& radii, uint32_t resolution, uint32_t material,
                                                   float k);

// The recipe's mesh: the pattern of params.seed, the resolution of
// params.subdiv, material 29, the smoothing of params.striation.
std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene);

// A theme's starting record and material (unknown names warn and fall back
// to the tyre theme).
scene::MarkTheme theme(std::string_view name);

// Whether `name` is one of the themes ("can", "jelly", "ink", "tire",
// "default" or the empty name) rather than a fallback.
bool known_theme(std::string_view name);

// The cell radii of the build film at t (clamped to [0, 1]).
Radii build_radii(float t);

struct Frame {
  scene::GemScene scene;
  gem::GemMesh mesh;
};

// One frame of the build film for the theme `name` at t: the theme's
// record pulled in from 15.6 to 14.5 by a smootherstep of t, and the mesh
// of build_radii(t) at resolution 128 in the theme's material.
std::variant<Frame, std::string> build_frame(std::string_view name, float t);

}  // namespace morvane::mark
