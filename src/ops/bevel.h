// Bevel: a faceted solid chamfered by `amount`. Every flat face region is
// shrunk towards its centre, every edge between two faces becomes a strip
// and every vertex where three or more faces meet a small cap polygon; the
// result is a soup of flat pieces over one set of corners.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "ops/mesh.h"

namespace morvane::ops {

// Appends (a, b, c, mat), or (a, c, b, mat) when the facet normal
// (b - a) x (c - a) points away from `reference`.
void tri_out(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t mat, glm::vec3 reference);

// Faces are the flat regions of the welded mesh (see weld.h). Each face's
// distinct vertices move towards the face's centre by `amount`, at most 0.9
// of the way, and the face's triangles are re-emitted over those corners.
// Then the strips of the edges shared by exactly two faces, by ascending
// (smaller, larger) welded vertex, and the caps of the vertices on three or
// more faces, by ascending welded vertex, each wound to face outward. All
// uvs are (0, 0). An amount <= 0 leaves the corners on their vertices: the
// faces whole, the strips without area and no caps (a cap whose corners
// all coincide has no normal to face).
Built bevel(const Mesh& mesh, float amount);

}  // namespace morvane::ops
