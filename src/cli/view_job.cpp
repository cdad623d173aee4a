// --view and --open: the live viewport on a scene file, none, or a
// document.
#include "cli/jobs.h"
#include "cli/rig_args.h"
#include "view/view.h"

namespace morvane::cli {

JobEnd job_view(const Args& args, std::size_t at) {
  const std::string* file = positional(args, at, 1);
  if (file && file->size() >= 4 && file->ends_with(".glb")) {
    Tail tail = tail_after(args, at);
    MotionTaken m = take_motion(tail, "--view");
    if (!m.error.empty()) return fatal(m.error);
    return not_built("--view with a .glb rig");
  }
  std::optional<std::string> scene;
  if (file) scene = *file;
  view::ViewEnd end = view::run(scene);
  if (!end.fatal.empty()) return fatal(end.fatal);
  return done(end.status);
}

JobEnd job_open(const Args& args, std::size_t at) {
  const std::string* file = positional(args, at, 1);
  if (!file) return usage("usage: morvane --open <file.morv>");
  view::ViewEnd end = view::open_doc(*file);
  if (!end.fatal.empty()) return fatal(end.fatal);
  return done(end.status);
}

}  // namespace morvane::cli
