// --scene-new and --render-scene: scene files in and out.
#include "cli/jobs.h"

namespace morvane::cli {

JobEnd job_scene_new(const Args&, std::size_t) { return not_built("--scene-new"); }

JobEnd job_render_scene(const Args& args, std::size_t at) {
  if (!positional(args, at, 1)) return fatal("usage: --render-scene <file.scene> <out.png>");
  return not_built("--render-scene");
}

}  // namespace morvane::cli
