/*
 * Runs the whole command line. Information flags (--help-ai, version, help) are answered first and
 * exit with 0. Next, draft mode is set up from the arguments. Then the first entry of kCommands
 * whose flag appears anywhere runs with that flag's index, and finish turns its JobEnd into the
 * exit status. When several command flags are given, table order decides, not their order on the
 * line. With no command flag the prism window opens, and a fatal text is printed once with its
 * control characters escaped.
 */
#include "cli/dispatch.h"

#include <cstdio>

#include "anim/motioncheck.h"
#include "cli/draft_args.h"
#include "cli/jobs.h"
#include "cli/manual.h"
#include "cli/rig_args.h"
#include "offscreen/telemetry.h"
#include "prism/prism_window.h"
#include "util/text.h"

namespace morvane::cli {
namespace {

// Only the output argument is checked; the job then ends through usage either way.
JobEnd job_bake_strike(const Args& args, std::size_t at) {
  if (!positional(args, at, 1)) return usage("--bake-strike <out.json> <dir>: the output path is required");
  return usage("--bake-strike is an internal recipe; not in a public build");
}

JobEnd job_aerial_scene(const Args& args, std::size_t at) {
  // fast_clamp is called only for its warning; the clamped budget is discarded. Arguments 4 to 6
  // are read as spp, width and height, with defaults 128, 1280 and 720.
  draft::fast_clamp({u32_at(args, at, 4, 128), u32_at(args, at, 5, 1280), u32_at(args, at, 6, 720)});
  return usage("--aerial-scene is an internal recipe; not in a public build");
}

JobEnd job_session_report(const Args&, std::size_t) {
  std::string text = telemetry::report();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return done();
}

JobEnd job_motioncheck(const Args& args, std::size_t at) {
  motioncheck::Output r = motioncheck::run(text_at(args, at, 1, "renders/tire-reel-frames"));
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  // Only the error stream is escaped; the report text goes to stdout unchanged.
  const std::string err = text::escape_controls(r.err, true);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return done();
}

// A command without a job is recognised in its place but not carried by
// this build yet, so that the order of precedence never shifts.
constexpr Command kCommands[] = {
    // Production commands.
    {"--bake-strike", job_bake_strike},
    {"--scene-new", job_scene_new},
    {"--scene-knobs", job_scene_knobs},
    {"--export-glb", job_export_glb},
    {"--avatar-export", job_avatar_export},
    {"--render-scene", job_render_scene},
    {"--render", job_render},
    {"--aerial-scene", job_aerial_scene},
    {"--cloud", job_cloud},
    {"--burst", job_burst},
    {"--burstanim", job_burstanim},
    {"--tire-loop", job_tire_loop},
    {"--view", job_view},
    {"--pack", job_pack},
    {"--open", job_open},
    {"--tire-build", job_tire_build},
    {"--markbuild", job_markbuild},
    {"--canspin", job_canspin},
    {"--rig-info", job_rig_info},
    {"--rig-export", job_rig_export},
    {"--rig", job_rig},
    {"--rigloop", job_rigloop},
    {"--jellybuild", job_jellybuild},
    {"--jellyloop", job_jellyloop},
    {"--session-report", job_session_report},
    {"--motioncheck", job_motioncheck},
    {"--reel-shot", job_reel_shot},
    {"--reel", job_reel},
    {"--mcp", job_mcp},
    // Studio demos.
    {"--darkside", job_darkside},
    {"--gem", job_gem},
    {"--petrol", job_petrol},
    {"--slab", job_slab},
    {"--drop", job_drop},
    {"--carabiner", job_carabiner},
    {"--tire", job_tire},
    {"--tire-ops", job_tire_ops},
    {"--ops", job_ops},
    {"--matlib", job_matlib},
    {"--matball", job_matball},
    {"--set", job_set},
    {"--tide", job_tide},
    {"--tideloop", job_tideloop},
    {"--hero", job_hero},
    {"--hero-spin", job_hero_spin},
    {"--spin", job_spin},
    {"--caustic", job_caustic},
};

// A non-empty fatal text wins over any status: it is printed with a newline and kFatalStatus is
// returned.
int finish(const JobEnd& end) {
  if (!end.fatal.empty()) {
    std::fprintf(stderr, "%s\n", text::escape_controls(end.fatal).c_str());
    return kFatalStatus;
  }
  return end.status;
}

// With no command flag the interactive prism window opens; an error of its
// window or device is fatal.
JobEnd no_command() {
  // An empty text from the window means it ended without error.
  std::string error = prism::run_window();
  if (!error.empty()) return fatal(std::move(error));
  return done();
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

// The loop walks the table, not the arguments. With "prog --cloud --render", --render is chosen at
// index 2 because it comes earlier in the table.
Selected select_command(const Args& args) {
  for (const Command& c : kCommands)
    if (auto at = find_flag(args, c.flag)) return {&c, *at};
  return {};
}

// The order of checks is --help-ai, then version, then help. So "--render --help" prints help and
// renders nothing. draft::init runs before dispatch so that every job already sees the draft
// environment.
int run(const Args& args) {
  if (has_flag(args, "--help-ai")) {
    manual::print();
    return 0;
  }
  if (has_flag(args, "-V") || has_flag(args, "--version")) {
    std::fputs(manual::kVersionLine, stdout);
    std::fputs("\n", stdout);
    return 0;
  }
  if (has_flag(args, "-h") || has_flag(args, "--help")) {
    manual::print_help();
    return 0;
  }
  if (auto err = draft::init(args)) return finish(fatal(*err));
  Selected s = select_command(args);
  if (!s.command) return finish(no_command());
  // A table entry without a job ends through not_built instead of calling a null function.
  if (!s.command->job) return finish(not_built(s.command->flag));
  return finish(s.command->job(args, s.at));
}

}  // namespace morvane::cli
