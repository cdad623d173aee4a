// --view and --open: the live viewport on a scene file, none, a rig, or a
// document.
#include "cli/jobs.h"
#include "cli/rig_args.h"
#include "cli/rig_jobs.h"
#include "gpu/gem_mesh.h"
#include "view/view.h"

namespace morvane::cli {

JobEnd job_view(const Args& args, std::size_t at) {
  const std::string* file = positional(args, at, 1);
  if (file && file->size() >= 4 && file->ends_with(".glb")) {
    Tail tail = tail_after(args, at);
    MotionTaken m = take_motion(tail, "--view");
    if (!m.error.empty()) return fatal(m.error);
    auto loaded = rig_import::load(*file, kRigSize);
    if (auto* err = std::get_if<std::string>(&loaded)) return fatal("--view: " + *err);
    rig_import::Rigged& rig = std::get<rig_import::Rigged>(loaded);
    std::size_t clip = 0;
    if (m.path) {
      auto appended = append_motion(rig, *m.path, "--view");
      if (auto* err = std::get_if<std::string>(&appended)) return fatal(*err);
      clip = std::get<std::size_t>(appended);
    } else if (tail.size() > 1) {
      clip = rig.clip_index(tail[1]).value_or(0);
    }
    // A rig with nothing to trace (a skeleton with clips but no mesh) is
    // refused before a window opens, not shown as an empty window.
    auto first = rig.pose(clip, 0.0f);
    if (auto* err = std::get_if<std::string>(&first)) return fatal("--view: " + *err);
    if (auto bad = gem::check(std::get<gem::GemMesh>(first))) return fatal("--view: " + *file + ": " + *bad);
    view::ViewEnd end = view::run_rig(std::move(rig), clip);
    if (!end.fatal.empty()) return fatal(end.fatal);
    return done(end.status);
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
