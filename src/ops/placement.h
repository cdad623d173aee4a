// The ops that place an evaluated sub-list: Transform (scale, rotate,
// move), ArrayRadial and ArrayLinear (copies) and Wrap (bend a flat layout
// around a cylinder). Triangles and uvs are carried over unchanged.
#pragma once

#include <cstdint>

#include "ops/mesh.h"
#include "ops/op.h"

namespace morvane::ops {

// Every position p becomes R (s p) + t, R = Rx(rx) Ry(ry) Rz(rz) with the
// angles in degrees. A negative scale mirrors through the origin and so
// turns every face inside out; nothing corrects it.
Mesh transform(Mesh mesh, Vec3 translate, Vec3 rotate, float scale);

// `count` copies, copy i turned about Z by (phase + i / count) turns.
Built array_radial(const Mesh& mesh, uint32_t count, float phase);

// `count` copies, copy i moved by i x step; copy 0 is the mesh unmoved.
Built array_linear(const Mesh& mesh, uint32_t count, Vec3 step);

// (x, y, z) becomes ((r + z) cos(x / r), (r + z) sin(x / r), y): x runs
// along the circumference, y becomes height and +z points outward, so a
// face that pointed +Z points away from the axis. r = 0 gives non-finite
// positions.
Mesh wrap(Mesh mesh, float r);

}  // namespace morvane::ops
