// ExtrudeNormals: the flat face regions of a solid re-emitted as polygon
// fans, the roughly vertical ones (|normal.z| < 0.6) inset towards their
// centre and pushed out along their normal, optionally only every other
// one around and up the body (a checkerboard).
#pragma once

#include "ops/mesh.h"

namespace morvane::ops {

// Faces come from extract_faces, in its order; a face whose loop has fewer
// than 3 vertices is dropped. A pushed face is its loop (outer ring), an
// inner ring at p + (centroid - p) inset + normal amount, the wall quads
// between them and the inner cap as a fan; every other face is its loop
// and its fan. All uvs are (0, 0), every triangle has its face's material.
Built extrude_normals(const Mesh& mesh, float amount, float inset, bool checker);

}  // namespace morvane::ops
