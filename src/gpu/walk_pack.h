// The walk hierarchy's nodes as the device reads them: 32 bytes a node
// instead of 64. The software GPU fetches a storage buffer one lane and one
// 16-byte row at a time, and the node fetch is the largest single cost of
// the walk, so two rows a node instead of four pays for the few integer
// operations that unpack them.
//
// Every box corner is a 16-bit step on a grid over the mesh's box. Rows 0
// and 1 of the buffer hold the grid's origin and its step per axis (and row
// 0's last word the walk's inverse limit, below); node i
// fills rows 2 + 2i and 3 + 2i with its children's corners (lmin, lmax,
// rmin, rmax: twelve 16-bit values, low half first) and then its left and
// right references. A corner is origin + q * step in f32, and each stored
// corner is rounded outwards: the box it gives holds the exact box however
// the device rounds that expression (one rounding or two, with or without
// flushing tiny values to zero). Boxes only decide which nodes a ray visits
// and every box grows, so a ray meets every triangle it met before and the
// hits are unchanged.
#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gpu/gem_walk.h"

namespace morvane::gem {

inline constexpr uint32_t kWalkGridMax = 65535;  // the largest grid step of a corner
inline constexpr size_t kWalkHeaderRows = 2;
inline constexpr size_t kWalkRowsPerNode = 2;

// How the device may form origin + q * step.
struct GridRounding {
  bool fused = false;  // one rounding (a fused multiply-add) instead of two
  bool flush = false;  // values below the smallest normal float read and come out as zero
};

// The walk stands this in for the inverse of a zero direction component.
inline constexpr float kWalkInverseMax = 1e30f;

// The largest inverse direction component the walk may use on a grid of
// `origin` and `step`: kWalkInverseMax, or less for a mesh so far out that a
// corner times it would overflow. The walk's slab distances, corner times
// inverse plus an origin term, then never meet an infinite product, and so
// are never NaN for a ray of numbers.
float walk_inverse_limit(glm::vec3 origin, glm::vec3 step);

// Corner q of a grid axis, formed as the device would with `how`.
float grid_corner(float origin, float step, uint32_t q, GridRounding how);

// The tree's nodes packed into device rows. Fails when the mesh's box is
// too large for a grid of finite steps (coordinates near the f32 limit).
std::variant<std::vector<glm::uvec4>, std::string> pack_walk_nodes(const WalkTree& tree);

// Node i of packed rows, its corners formed with `how`: what the device
// sees, for checks.
WalkNode unpack_walk_node(std::span<const glm::uvec4> rows, size_t i, GridRounding how);

}  // namespace morvane::gem
