// The marching-cubes case table: for each of the 256 inside/outside
// patterns of a cube's eight corners, the triangles of the surface inside
// the cube as triples of cube edges.
//
// Corner c sits at (c & 1, (c >> 1) & 1, (c >> 2) & 1) in the unit cube.
// Edge e joins corners kEdgeCorners[e][0] and kEdgeCorners[e][1]; a case
// sets bit c when corner c is inside. Triangles wind counter-clockwise seen
// from outside (their face vector points from the inside corners towards
// the outside ones).
//
// The table is derived, not typed in: on every cube face the crossings are
// joined into segments (on a face whose two inside corners sit diagonally,
// each inside corner is cut off on its own, so two neighbouring cubes always
// agree about their shared face and the surface has no cracks), the
// segments close into loops, and each loop is fanned into triangles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace morvane::mark {

inline constexpr std::array<std::array<uint8_t, 2>, 12> kEdgeCorners{{
    {0, 1}, {2, 3}, {4, 5}, {6, 7},  // along x
    {0, 2}, {1, 3}, {4, 6}, {5, 7},  // along y
    {0, 4}, {1, 5}, {2, 6}, {3, 7},  // along z
}};

struct CubeCase {
  std::vector<std::array<uint8_t, 3>> tris;  // cube edge indices
};

// The 256 cases, built once on first use.
const std::array<CubeCase, 256>& cube_cases();

}  // namespace morvane::mark
