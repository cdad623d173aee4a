// Subsurf: Catmull-Clark subdivision of a model's flat polygonal faces (a
// cube's six squares, not its twelve triangles), emitted as quad fans.
#pragma once

#include <cstdint>

#include "ops/mesh.h"

namespace morvane::ops {

// At most this many levels; more are clamped.
inline constexpr uint32_t kMaxSubsurfLevels = 4;

// The faces of extract_faces (their welded positions are the level-0
// vertices) subdivided min(iters, 4) times, then each face's loop pushed as
// fresh vertices with uv (0, 0) and fanned from its first corner; faces of
// fewer than 3 corners add their vertices only. A mesh without faces comes
// back unchanged. An error, before any work, when the result would pass the
// mesh limits.
Built subsurf(const Mesh& mesh, uint32_t iters);

}  // namespace morvane::ops
