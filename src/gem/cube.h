// The blank recipe's subject: a plain cube standing on the floor.
#pragma once

#include <cstdint>

#include "gem/tri_mesh.h"

namespace morvane::gem {

// An axis-aligned cube of edge `size` resting on y = 0.005 (centre
// (0, size / 2 + 0.005, 0)), turned about +Y by `spin` radians. Six faces
// of four vertices with the face normal on all four, two triangles each,
// all of material `mat`.
TriMesh cube(uint32_t mat, float size, float spin);

}  // namespace morvane::gem
