// The still jobs' ends: the rendering layer's mesh-tracer stills
// (offscreen/still.h), their errors made fatal.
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

// A fatal error for an output path that plainly cannot take the picture,
// checked before any work (the mesh, the GPU).
std::optional<JobEnd> refuse_output(const std::string& out);

// offscreen::render_still as a job's end.
JobEnd render_mesh_to_png(const scene::GemScene& scene, const gem::GemMesh& mesh,
                          const std::optional<image::Image>& decal, const std::string& out, denoise::Hook& hook);

// A loaded scene file's subject (by its recipe) rendered as a still.
JobEnd render_recipe_still(const scene::LoadedScene& file, const std::string& out, denoise::Hook& hook);

}  // namespace morvane::cli
