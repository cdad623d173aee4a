// The positional numbers the still commands share: samples, then a "w h"
// pair, then (for the studio demos) a seed. Each replaces the scene's own
// value only when it parses; the size only when both sides do.
#pragma once

#include "cli/args.h"
#include "scene/gem_scene.h"

namespace morvane::cli {

// Samples at position k, width and height at k + 1 and k + 2.
void apply_spp_and_size(scene::Output& render, const Args& args, std::size_t at, std::size_t k);

// The studio demos' common list: [out] [spp] [w h] [seed]. Returns the
// output path (the default when absent).
std::string apply_demo_args(scene::GemScene& s, const Args& args, std::size_t at, std::string_view default_out);

}  // namespace morvane::cli
