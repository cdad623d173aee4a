// The rig commands that pose or write a rig: --rig-export and --rig.
#include "cli/rig_jobs.h"

#include <variant>

#include <fmt/format.h>

#include "anim/anim.h"
#include "cli/jobs.h"
#include "cli/rig_args.h"
#include "cli/still_render.h"
#include "gltf/rig_export.h"
#include "scene/studios.h"
#include "util/files.h"
#include "util/log.h"

namespace morvane::cli {
namespace {

// The motion file's clip, or "{path}: {reason}".
std::variant<rig_import::Clip, std::string> compile_motion(const rig_import::Rigged& rig, const std::string& path) {
  // Both failures, reading and compiling, come back prefixed with the path. A caller then adds
  // only its own flag text in front.
  std::string text;
  if (auto err = files::read_whole(path, files::kSmallTextLimit, text)) return fmt::format("{}: {}", path, *err);
  auto clip = anim::compile(rig, text);
  if (auto* err = std::get_if<std::string>(&clip)) return fmt::format("{}: {}", path, *err);
  return std::move(std::get<rig_import::Clip>(clip));
}

}  // namespace

std::variant<std::size_t, std::string> append_motion(rig_import::Rigged& rig, const std::string& path,
                                                    std::string_view flag) {
  // The clip is appended only after it compiles, so a failed motion leaves rig.clips as it was.
  // The returned index is the last slot: a rig that imported 3 clips gets index 3.
  auto clip = compile_motion(rig, path);
  if (auto* err = std::get_if<std::string>(&clip)) return fmt::format("{}: --motion {}", flag, *err);
  rig.clips.push_back(std::move(std::get<rig_import::Clip>(clip)));
  return rig.clips.size() - 1;
}

// Input and output GLB are positions 1 and 2 after the command. --motion is searched for anywhere
// in args, and its file and optional fps are positions 1 and 2 after that flag.
JobEnd job_rig_export(const Args& args, std::size_t at) {
  const std::string* in = positional(args, at, 1);
  const std::string* out = positional(args, at, 2);
  if (!in || !out) return fatal("--rig-export in.glb out.glb --motion x.anim [fps]");
  auto motion_at = find_flag(args, "--motion");
  if (!motion_at) return fatal("--rig-export: --motion x.anim is required");
  const std::string* motion = positional(args, *motion_at, 1);
  if (!motion) return fatal("--rig-export: --motion x.anim");
  // An fps that parses is only logged and then dropped. One that does not parse is ignored without
  // a message.
  if (const std::string* fps = positional(args, *motion_at, 2); fps && parse_real(*fps))
    log::get("morvane::main")->info("rig-export: fps {} ignored (channels baked LINEAR at compile time)", *fps);

  // The import uses kRigSize, like the other rig commands, so the motion compiles against the same
  // framing. export_clip is given the input path and the compiled clip, not the loaded rig.
  auto loaded = rig_import::load(*in, kRigSize);
  if (auto* err = std::get_if<std::string>(&loaded)) return fatal("--rig-export: " + *err);
  auto clip = compile_motion(std::get<rig_import::Rigged>(loaded), *motion);
  if (auto* err = std::get_if<std::string>(&clip)) return fatal("--rig-export: " + *err);
  if (auto err = rig_export::export_clip(*in, *out, std::get<rig_import::Clip>(clip)))
    return fatal("--rig-export: " + *err);
  return done();
}

JobEnd job_rig(const Args& args, std::size_t at) {
  auto parsed = parse_rig_still(args, at);
  if (auto* err = std::get_if<std::string>(&parsed)) return fatal(*err);
  const RigStill& still = std::get<RigStill>(parsed);
  // An empty glb means the positional list held no path. This is checked before the output path
  // and before any load.
  if (still.glb.empty()) return fatal("--rig needs a .glb path");
  // The output path is refused before the GLB is imported, so a bad path fails without loading or
  // posing anything.
  if (auto refused = refuse_output(still.out)) return *refused;

  auto loaded = rig_import::load(still.glb, kRigSize);
  if (auto* err = std::get_if<std::string>(&loaded)) return fatal("--rig: " + *err);
  rig_import::Rigged& rig = std::get<rig_import::Rigged>(loaded);
  // A --motion clip takes precedence over a named clip. A clip name that clip_index cannot resolve
  // falls back to clip 0 rather than failing.
  std::size_t clip = 0;
  if (still.motion) {
    auto appended = append_motion(rig, *still.motion, "--rig");
    if (auto* err = std::get_if<std::string>(&appended)) return fatal(*err);
    clip = std::get<std::size_t>(appended);
  } else {
    clip = rig.clip_index(still.clip).value_or(0);
  }

  // The hero studio takes the command's samples and size. still.t is the pose time handed to
  // pose_front for the chosen clip, and a posing failure becomes fatal with the --rig prefix.
  scene::GemScene scene = scene::hero_scene(30.0f, 12.0f, 7.0f);
  scene.render.samples = still.spp;
  scene.render.width = still.width;
  scene.render.height = still.height;
  auto mesh = rig.pose_front(clip, static_cast<float>(still.t));
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal("--rig: " + *err);
  denoise::Hook hook;
  return render_mesh_to_png(scene, std::get<gem::GemMesh>(mesh), std::nullopt, still.out, hook);
}

}  // namespace morvane::cli
