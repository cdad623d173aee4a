// The ops whose geometry comes from another subsystem: Rough from the gem
// generator, Glb from the GLB reader.
#pragma once

#include "ops/mesh.h"
#include "ops/op.h"

namespace morvane::ops {

// The gem generator's stone for the default geometry knobs with only the
// seed and the height changed; uvs (0, 0), every triangle `mat` (the
// generator's own material ids are dropped).
Built rough_op(const Rough& op);

// The GLB file's triangles, all `mat`, with the file's texture coordinates.
// norm > 0 first scales about the bounds' centre so the largest bound size
// becomes `norm`; then the positions are always centred on their bounds.
// Axes are kept as the file has them. A file that cannot be read stops
// with "Glb {path}: {reader's message}".
Built glb_op(const Glb& op);

}  // namespace morvane::ops
