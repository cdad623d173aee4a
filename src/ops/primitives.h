// The ops that make geometry from numbers. Each returns the op's own
// partial mesh, its indices starting at 0; ops::eval appends them.
#pragma once

#include <string>
#include <variant>

#include "ops/mesh.h"
#include "ops/op.h"
#include "ops/trig.h"

namespace morvane::ops {

// theta(k, n) = (k / n) * 2pi, with 2pi rounded to f32.
float theta(uint64_t k, uint64_t n);

// Six quads, +Z -Z +X -X +Y -Y, each counter-clockwise seen from outside.
Mesh cube(const Cube& op);

// Wall quads row by row, then the bottom cap fan, then the top cap fan;
// sides below 3 count as 3, rows below 1 as 1.
Built cylinder(const Cylinder& op);

// The closed profile resampled at 26 points per unit of length (at least 2
// per segment), revolved about Z over `arc` turns.
Built revolve(const Revolve& op);

// A prism from the outline, its top edge chamfered inward by `chamfer`.
Built extrude(const Extrude& op);

// A level-4 icosphere displaced by smooth noise and flat-shaded.
Mesh rock_op(const Rock& op);

}  // namespace morvane::ops
