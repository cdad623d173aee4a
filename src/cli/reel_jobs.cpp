// The scene-document jobs: --reel-shot (one shot, colour or alpha) and
// --reel (every shot and the encode), each wrapped in a telemetry record.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "cli/draft_args.h"
#include "cli/jobs.h"
#include "document/document.h"
#include "offscreen/reel_finish.h"
#include "offscreen/shots.h"
#include "offscreen/telemetry.h"
#include "util/text.h"

namespace morvane::cli {
namespace {

// A document may ask for the strike renderer, which public builds do not
// carry.
bool wants_strike(const std::string& path) {
  auto loaded = document::Scene::load(path);
  auto* doc = std::get_if<document::Scene>(&loaded);
  return doc && doc->model.builtin == "strike";
}

constexpr const char* kStrike = "this scene wants the strike renderer, an internal recipe absent from a public build";

// The tier, with draft mode turned on for the draft tier.
std::variant<draft::Tier, JobEnd> tier_of(const Args& args) {
  const draft::Tier tier = draft::tier_from_argv(args);
  if (tier.name == draft::kDraftTier.name)
    if (auto err = draft::enable()) return fatal(*err);
  return tier;
}

// The video's name: the name of the folder the document path names ("reel"
// when the path names none, or only "." or "..", which would make hidden or
// odd file names).
std::string reel_name(const std::string& document) {
  const std::string name = std::filesystem::path(document).parent_path().filename().string();
  return name.empty() || name == "." || name == ".." ? "reel" : name;
}

// The text after --frames; a flag without one passes "" on, so the range
// parser names the mistake.
std::optional<std::string> frames_option(const Args& args) {
  if (!has_flag(args, "--frames")) return std::nullopt;
  const std::string* text = value_after(args, "--frames");
  return text ? *text : std::string();
}

// The job's telemetry line counts the frames it rendered. A range run that
// found every frame of its range already there rendered nothing and
// failed at nothing, so it leaves no line (it would count as a failure).
void record(const telemetry::Timer& timer, const offscreen::Written& written, std::string_view note) {
  if (written.frames == 0 && written.kept > 0) return;
  timer.done(written.frames, note);
}

// A run that rendered nothing of what was asked (a scene error, a wrong
// range, a folder of another render) ends with status 1, so an agent or a
// scheduler sees the failure without reading the message.
JobEnd finished(const offscreen::Written& written) { return done(written.failed ? 1 : 0); }

// --check: one line on standard output; status 0 when every frame asked
// for is in the folder, else 1, so scripts can wait on it.
JobEnd check_reel(const offscreen::ReelRequest& request) {
  const auto check = offscreen::check_reel_frames(request);
  if (!check) return done(1);
  std::fprintf(stdout, "%s\n", check->text.c_str());
  return done(check->complete ? 0 : 1);
}

}  // namespace

namespace {

// The positional arguments of the document jobs: their options, and the
// values of those that take one, may stand anywhere without moving them.
std::vector<std::string> document_positionals(const Args& args, std::size_t at) {
  return plain_arguments(args, at, {"--frames", "--quality", "--fps"});
}

}  // namespace

JobEnd job_reel_shot(const Args& args, std::size_t at) {
  const std::vector<std::string> plain = document_positionals(args, at);
  const std::string* document = plain.empty() ? nullptr : &plain[0];
  if (!document) return usage("--reel-shot <scene.json> [shot] [frames]: the scene path is required");
  auto tier = tier_of(args);
  if (auto* end = std::get_if<JobEnd>(&tier)) return *end;
  const draft::Tier& t = std::get<draft::Tier>(tier);
  const bool alpha = has_flag(args, "--alpha");
  offscreen::ShotRequest request;
  request.document = *document;
  request.shot = plain.size() > 1 ? plain[1] : "lathe";
  request.frames = plain.size() > 2 ? parse_u32(plain[2]).value_or(60) : 60;
  // The id names the frame folder: an id that would reach outside
  // "renders/" matches no shot a document can hold, and must not get as far
  // as making or emptying a folder.
  if (auto problem = document::folder_name_problem(request.shot))
    return usage(fmt::format("scene error: shot id \"{}\" cannot name a folder: {}", text::json_escape(request.shot),
                             *problem),
                 1);
  request.folder = "renders/scene-" + request.shot;
  request.spp = t.spp;
  request.width = t.width;
  request.height = t.height;
  request.clay = draft::clay_on(args);
  request.tier = std::string(t.name);
  request.frame_range = frames_option(args);

  const telemetry::Timer timer = telemetry::Timer::start(alpha ? "alpha-shot" : "reel-shot", *document,
                                                         std::string(t.name));
  if (wants_strike(*document)) {
    usage(kStrike);
    timer.done(0, request.folder);
    return done();
  }
  denoise::Hook hook;
  auto written = alpha ? offscreen::render_alpha_shot(request, hook) : offscreen::render_scene_shot(request, hook);
  if (auto* err = std::get_if<std::string>(&written)) return fatal(*err);
  record(timer, std::get<offscreen::Written>(written), request.folder);
  return finished(std::get<offscreen::Written>(written));
}

JobEnd job_reel(const Args& args, std::size_t at) {
  const std::vector<std::string> plain = document_positionals(args, at);
  const std::string* document = plain.empty() ? nullptr : &plain[0];
  if (!document) return usage("--reel <scene.json>: the scene path is required");
  auto tier = tier_of(args);
  if (auto* end = std::get_if<JobEnd>(&tier)) return *end;
  const draft::Tier& t = std::get<draft::Tier>(tier);
  offscreen::ReelRequest request;
  request.document = *document;
  // --fps 0 counts as not given.
  const std::string* fps = value_after(args, "--fps");
  const std::optional<uint32_t> asked = fps ? parse_u32(*fps) : std::nullopt;
  request.fps = asked && *asked > 0 ? *asked
                : t.name == draft::kPreviewTier.name ? 24u
                : t.name == draft::kFinalTier.name   ? 30u
                                                     : 12u;
  request.output = "renders/" + reel_name(*document) + ".mp4";
  request.spp = t.spp;
  request.width = t.width;
  request.height = t.height;
  request.clay = draft::clay_on(args);
  request.tier = std::string(t.name);
  request.frame_range = frames_option(args);

  if (has_flag(args, "--check")) return check_reel(request);
  if (has_flag(args, "--encode-only")) {
    if (request.frame_range) return usage("--reel --encode-only encodes the whole reel: leave out --frames", 1);
    // Renders nothing, so it writes no telemetry line: the frames were
    // counted by the runs that rendered them. Status 1 when no video was
    // written, so a scheduler sees the failure.
    return done(offscreen::encode_reel_frames(request) ? 0 : 1);
  }
  const telemetry::Timer timer = telemetry::Timer::start("reel", *document, std::string(t.name));
  denoise::Hook hook;
  auto written = offscreen::render_reel(request, hook);
  if (auto* err = std::get_if<std::string>(&written)) return fatal(*err);
  record(timer, std::get<offscreen::Written>(written), "");
  return finished(std::get<offscreen::Written>(written));
}

}  // namespace morvane::cli
