// Mesh-tracer stills: trace a mesh in a studio record, read back, denoise,
// tonemap and write the PNG.
#pragma once

#include <optional>
#include <string>

#include "gpu/gem_mesh.h"
#include "offscreen/denoise.h"
#include "output/image.h"
#include "scene/gem_scene.h"

namespace morvane::offscreen {

// Progress is reported every this many samples.
inline constexpr uint32_t kStillChunk = 128;

// Why a still's output path plainly cannot take the picture ("failed to
// write PNG: ..."), checked before any work (the mesh, the GPU); nothing
// when it can.
std::optional<std::string> refuse_output(const std::string& out);

// Traces `scene.render.samples` samples at the record's size and writes the
// graded RGB PNG to `out`: the error, in words, or nothing. The output path
// is checked before any GPU work.
std::optional<std::string> render_still(const scene::GemScene& scene, const gem::GemMesh& mesh,
                                        const std::optional<image::Image>& decal, const std::string& out,
                                        denoise::Hook& hook);

}  // namespace morvane::offscreen
