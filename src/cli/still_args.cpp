/*
 * Applies the shared positional numbers to a scene. apply_demo_args runs apply_spp_and_size from
 * position 2, reads the seed at position 5 and returns the output path from position 1.
 */
#include "cli/still_args.h"

namespace morvane::cli {

void apply_spp_and_size(scene::Output& render, const Args& args, std::size_t at, std::size_t k) {
  render.samples = u32_at(args, at, k, render.samples);
  if (auto size = parse_size(positional(args, at, k + 1), positional(args, at, k + 2))) {
    render.width = size->first;
    render.height = size->second;
  }
}

std::string apply_demo_args(scene::GemScene& s, const Args& args, std::size_t at, std::string_view default_out) {
  apply_spp_and_size(s.render, args, at, 2);
  s.params.seed = u32_at(args, at, 5, s.params.seed);
  return text_at(args, at, 1, default_out);
}

}  // namespace morvane::cli
