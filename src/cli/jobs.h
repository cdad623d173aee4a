// The jobs whose work lives outside the command table's own file. Each
// reads its positional arguments from the list (see args.h).
#pragma once

#include "cli/job.h"

namespace morvane::cli {

// --scene-new [recipe] [path]
JobEnd job_scene_new(const Args& args, std::size_t at);
// --scene-knobs file.scene [key=value ...] (scene_knobs_job.cpp)
JobEnd job_scene_knobs(const Args& args, std::size_t at);
// --render-scene file.scene [out.png] [spp] [w h]
JobEnd job_render_scene(const Args& args, std::size_t at);
// --export-glb file.json out.glb [--pick p] [--name n] [--in-place] [--norm s]
JobEnd job_export_glb(const Args& args, std::size_t at);
// --avatar-export [out.glb] [avatar.scene]
JobEnd job_avatar_export(const Args& args, std::size_t at);
// --pack scene.json [out.morv]
JobEnd job_pack(const Args& args, std::size_t at);
// --rig-info file.glb [json]
JobEnd job_rig_info(const Args& args, std::size_t at);
// --rig-export in.glb out.glb --motion x.anim [fps]
JobEnd job_rig_export(const Args& args, std::size_t at);
// --rig file.glb [out.png] [clip] [t] [spp] [w] [h], option --motion x.anim
JobEnd job_rig(const Args& args, std::size_t at);

// --cloud [out.png] [mode] [spp] [w h]
JobEnd job_cloud(const Args& args, std::size_t at);
// --burst [out.png] [count] [w] [h] [seed] [t]
JobEnd job_burst(const Args& args, std::size_t at);
// --burstanim [dir] [frames] [count] [w] [h] [seed]
JobEnd job_burstanim(const Args& args, std::size_t at);
// The burst's particle count: 1500000 when absent or unparsable, capped
// (with a warning) at kMaxBurstParticles.
inline constexpr uint32_t kDefaultBurstParticles = 1500000;
inline constexpr uint32_t kMaxBurstParticles = 64000000;
uint32_t burst_particles(const std::string* text);

// --render [out.png] [spp] [w] [h]
JobEnd job_render(const Args& args, std::size_t at);
// --darkside [out] [spp] [w h] [shape] [angle]
JobEnd job_darkside(const Args& args, std::size_t at);
// --caustic [out] [photons in millions] [w] [h]
JobEnd job_caustic(const Args& args, std::size_t at);
// Millions of photons as a count: multiplied with saturation, capped (with
// a warning) at the most one caustic render fires; 20 million by default.
uint64_t caustic_photons(const std::string* millions_text);

// --gem [out] [spp] [w h] [seed] [yaw]
JobEnd job_gem(const Args& args, std::size_t at);
// --petrol [out] [spp] [w h] [seed] [yaw]
JobEnd job_petrol(const Args& args, std::size_t at);

// --spin [dir] [frames] [spp] [w h] [seed]
JobEnd job_spin(const Args& args, std::size_t at);
// --rigloop file.glb [dir] [clip] [frames] [spp] [w h], option --motion
JobEnd job_rigloop(const Args& args, std::size_t at);
// --view [file.scene | file.glb]: the live viewport.
JobEnd job_view(const Args& args, std::size_t at);
// --open file.morv: a packed document in the viewport.
JobEnd job_open(const Args& args, std::size_t at);

// --reel-shot scene.json [shot] [frames], options --alpha, --quality, --clay
JobEnd job_reel_shot(const Args& args, std::size_t at);
// --reel scene.json, options --fps, --quality, --clay
JobEnd job_reel(const Args& args, std::size_t at);
// --mcp: the agent server on standard input and output (mcp_job.cpp).
JobEnd job_mcp(const Args& args, std::size_t at);
// --slab [out] [spp] [w h] [seed]
JobEnd job_slab(const Args& args, std::size_t at);
// --set [out] [spp] [w h] [seed] [angle]
JobEnd job_set(const Args& args, std::size_t at);
// --drop [dir] [frames] [spp] [w h]
JobEnd job_drop(const Args& args, std::size_t at);

// --tire [out] [spp] [w h] [seed]
JobEnd job_tire(const Args& args, std::size_t at);
// --tire-ops [path]
JobEnd job_tire_ops(const Args& args, std::size_t at);
// --ops [ops.json] [out] [spp] [w h], options --scene file, --smoke t, --spp n
JobEnd job_ops(const Args& args, std::size_t at);
// --tire-loop [dir] [frames] [spp] [w] [h]
JobEnd job_tire_loop(const Args& args, std::size_t at);
// --tire-build [dir] [shot] [frames] [spp] [w] [h]
JobEnd job_tire_build(const Args& args, std::size_t at);

// --carabiner [out] [spp] [w h] [seed]
JobEnd job_carabiner(const Args& args, std::size_t at);
// --matlib [dir]
JobEnd job_matlib(const Args& args, std::size_t at);
// --matball [name] [out]
JobEnd job_matball(const Args& args, std::size_t at);

// --markbuild [dir] [frames] [spp] [w h], option --mark-theme theme
JobEnd job_markbuild(const Args& args, std::size_t at);
// --canspin [dir] [frames] [spp] [w h]
JobEnd job_canspin(const Args& args, std::size_t at);
// --jellybuild [dir] [frames] [spp] [w h]
JobEnd job_jellybuild(const Args& args, std::size_t at);
// --jellyloop [dir] [frames] [spp] [w h]
JobEnd job_jellyloop(const Args& args, std::size_t at);
// --tide [out] [spp] [w h] [t]
JobEnd job_tide(const Args& args, std::size_t at);
// --tideloop [dir] [frames] [spp] [w h]
JobEnd job_tideloop(const Args& args, std::size_t at);
// --hero file.glb [out] [spp] [w h] [yaw] [pitch] [distance]
JobEnd job_hero(const Args& args, std::size_t at);
// --hero-spin file.glb [dir] [frames] [spp] [w h] [yaw] [pitch] [distance]
JobEnd job_hero_spin(const Args& args, std::size_t at);

}  // namespace morvane::cli
