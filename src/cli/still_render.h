// Mesh-tracer stills: trace a mesh in a studio record, read back, denoise,
// tonemap and write the PNG.
#pragma once

#include <optional>
#include <string>

#include "cli/job.h"
#include "gpu/gem_mesh.h"
#include "offscreen/denoise.h"
#include "output/image.h"
#include "scene/gem_scene.h"
#include "scene/knob_walk.h"

namespace morvane::cli {

// Progress is reported every this many samples.
inline constexpr uint32_t kStillChunk = 128;

// The checks a still's output path passes before any work (the mesh, the
// GPU): a fatal error for a path that plainly cannot take the picture.
std::optional<JobEnd> refuse_output(const std::string& out);

// Traces `scene.render.samples` samples at the record's size and writes the
// graded RGB PNG to `out`. The output path is checked before any GPU work.
JobEnd render_mesh_to_png(const scene::GemScene& scene, const gem::GemMesh& mesh,
                          const std::optional<image::Image>& decal, const std::string& out, denoise::Hook& hook);

// A loaded scene file's subject (by its recipe) rendered as a still.
JobEnd render_recipe_still(const scene::LoadedScene& file, const std::string& out, denoise::Hook& hook);

}  // namespace morvane::cli
