// --avatar-export: the procedural avatar out as a rigged GLB.
#include "cli/jobs.h"

#include <string>
#include <variant>

#include <fmt/format.h>

#include "avatar/avatar.h"
#include "avatar/avatar_export.h"
#include "scene/preset.h"

namespace morvane::cli {

JobEnd job_avatar_export(const Args& args, std::size_t at) {
  const std::string* out_arg = positional(args, at, 1);
  const std::string out = out_arg ? *out_arg : "renders/avatar.glb";
  scene::GemScene scene = avatar::scene();
  // A scene file of any recipe lends its avatar knobs.
  if (const std::string* scene_path = positional(args, at, 2)) {
    auto loaded = scene::load_preset(*scene_path);
    if (auto* err = std::get_if<std::string>(&loaded)) return fatal(fmt::format("load avatar scene: {}", *err));
    scene = std::get<scene::LoadedScene>(loaded).scene;
  }
  auto written = avatar_export::write(out, scene);
  if (auto* err = std::get_if<std::string>(&written)) return fatal(fmt::format("export Farhold avatar: {}", *err));
  return done();
}

}  // namespace morvane::cli
