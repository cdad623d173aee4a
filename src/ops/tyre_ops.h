// The two tyre primitives about the Z axis: the carcass ring (Wheel) and the
// tread blocks on a crowned drum (Tread). Each returns the op's own partial
// mesh, its indices starting at 0; ops::eval appends them.
#pragma once

#include "ops/mesh.h"
#include "ops/op.h"

namespace morvane::ops {

// A ring whose cross-section is a rectangle with chamfered outer shoulders:
// per segment, nine quads around the 10-point section (36 vertices, 18
// triangles). Sides below 3 count as 3. The faces point INTO the solid
// (their facet normals face the axis on the tread band); the tyre recipe
// relies on that corner order. A non-finite or non-positive width, or
// non-finite radii or shoulder, stop with an error.
Built wheel(const Wheel& op);

// Rows of chamfered blocks (one row per `vcs` entry, `lugs` blocks each,
// odd rows offset by half a pitch), 24 vertices and 38 triangles per block.
// `reveal` below 1 grows the blocks in around the circumference and leaves
// out those not yet risen; a non-finite reveal counts as 1. A block height
// that is not positive stops with an error.
Built tread(const Tread& op);

}  // namespace morvane::ops
