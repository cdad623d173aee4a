/*
 * Tool handlers for the agent server. Each one checks its JSON arguments, resolves paths inside
 * the workspace, and either runs the program's own executable as a child job with a command-line
 * flag or, for the viewport, sends one command over a local port. The child's standard error is
 * echoed, forwarded as log notifications and scanned for progress, and its standard output is
 * parsed for reports. A job that writes files writes them into a fresh staging folder. unless_done
 * then turns a bad ending into an answer, and deliver or workspace::commit moves the output into
 * place, so the workspace is only touched after a job ended well. Every handler returns a Result
 * with text, structured JSON, an error flag or a cancelled mark.
 */
#include "mcp/tool_jobs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <variant>

#include <fmt/format.h>

#include "mcp/child.h"
#include "mcp/picture.h"
#include "mcp/viewport_client.h"
#include "mcp/workspace.h"
#include "scene/preset.h"
#include "util/files.h"
#include "util/text.h"

namespace morvane::tool_jobs {
namespace {

namespace fs = std::filesystem;

Json text_block(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

// The data is the PNG text encoded by picture::base64. Callers here pass a preview made by
// picture::preview, not the file on disk.
Json image_block(const std::string& png) {
  return {{"type", "image"}, {"data", picture::base64(png)}, {"mimeType", "image/png"}};
}

// An error answer is a single text block with is_error set and no structured part. The refusals in
// this file are built with it.
Result failed(std::string message) {
  Result r;
  r.content.push_back(text_block(std::move(message)));
  r.is_error = true;
  return r;
}

// A successful answer has one text block for a reader and the same facts as structured JSON for
// the client. is_error keeps its default.
Result answered(std::string text, Json structured) {
  Result r;
  r.content.push_back(text_block(std::move(text)));
  r.structured = std::move(structured);
  return r;
}

// A path argument resolved inside the workspace, or the refusal.
using Resolved = std::variant<fs::path, Result>;
// The argument is read with at(key), so callers rely on it being present. A refusal names the key,
// for example "out: " followed by the workspace's own reason.
Resolved resolve(const Context& ctx, const Json& args, const char* key) {
  auto r = workspace::resolve(ctx.root, args.at(key).get<std::string>());
  if (auto* err = std::get_if<std::string>(&r)) return failed(std::string(key) + ": " + *err);
  return std::get<fs::path>(r);
}

// This is the path in the form workspace::shown gives back to the agent. Messages and structured
// paths here use it, and never the resolved absolute path.
std::string shown(const Context& ctx, const fs::path& p) { return workspace::shown(ctx.root, p); }

// A text input file of the workspace, read whole under the limit.
std::variant<std::string, Result> read_input(const Context& ctx, const fs::path& p, std::uintmax_t limit) {
  // limit bounds what is read: kSmallTextLimit for scene text, kLargeTextLimit for PNGs. The
  // refusal quotes the shown path, then read_whole's error.
  std::string text;
  if (auto err = files::read_whole(p, limit, text)) return failed("'" + shown(ctx, p) + "': " + *err);
  return text;
}

// A scene file named by an argument, where it is and what the loader makes
// of it (the loader's error is the agent's answer).
struct SceneFile {
  fs::path path;
  scene::LoadedScene loaded;
};
// There are three steps, and each can refuse: resolve the argument, read the file under the small
// text limit, then parse_preset. The shown path is passed as the scene's name, so a parse error
// names the file as the agent wrote it. The first refusal is returned as the answer.
std::variant<SceneFile, Result> read_scene(const Context& ctx, const Json& args, const char* key) {
  auto target = resolve(ctx, args, key);
  if (auto* r = std::get_if<Result>(&target)) return *r;
  SceneFile f{std::get<fs::path>(target), {}};
  auto text = read_input(ctx, f.path, files::kSmallTextLimit);
  if (auto* r = std::get_if<Result>(&text)) return *r;
  auto loaded = scene::parse_preset(std::get<std::string>(text), shown(ctx, f.path));
  if (auto* err = std::get_if<std::string>(&loaded)) return failed(*err);
  f.loaded = std::get<scene::LoadedScene>(loaded);
  return f;
}

// Each call makes a new staging folder under the workspace root. The Staging is moved out of the
// variant, and callers keep it alive for as long as they use dir().
std::variant<workspace::Staging, Result> stage(const Context& ctx) {
  auto s = workspace::Staging::create(ctx.root);
  if (auto* err = std::get_if<std::string>(&s)) return failed(*err);
  return std::move(std::get<workspace::Staging>(s));
}

// A line of the job's standard error: to ours, and to the client as a log
// notification. A line that is not a log line is the job's own message (a
// fatal error, a refusal), which a client watching the log wants to see.
void forward_log(const Context& ctx, std::string_view line) {
  // Every line is echoed to our standard error first, even when empty or when no log callback is
  // set.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  if (!ctx.log || line.empty()) return;
  // A line that is not in log form is forwarded whole, at level "error" under the name "morvane".
  if (!child::is_log_line(line)) return ctx.log("error", "morvane", line);
  // A log line is split at its first space and first ": ". For example, "info render: tracing 64
  // samples" gives level "info", name "render" and message "tracing 64 samples".
  const std::size_t space = line.find(' ');
  const std::size_t colon = line.find(": ");
  ctx.log(line.substr(0, space), line.substr(space + 1, colon - space - 1), line.substr(colon + 2));
}

// "... <word> N/M ..." in a log line: the count of a progress line.
std::optional<std::pair<uint64_t, uint64_t>> count_after(std::string_view line, std::string_view word) {
  // Only the first occurrence of word is looked at. The digits must follow it directly, then a
  // '/', then more digits. With word "sample ", "render: sample 12/64 done" gives {12, 64}. A
  // missing word, a missing number or a missing '/' gives nothing.
  const std::size_t at = line.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  const char* p = line.data() + at + word.size();
  const char* end = line.data() + line.size();
  uint64_t done = 0, total = 0;
  auto a = std::from_chars(p, end, done);
  if (a.ec != std::errc() || a.ptr == end || *a.ptr != '/') return std::nullopt;
  auto b = std::from_chars(a.ptr + 1, end, total);
  if (b.ec != std::errc()) return std::nullopt;
  return std::pair{done, total};
}

// A child run as the handler describes it. run turns it into a child::Request.
struct Job {
  std::vector<std::string> args;  // after the program
  fs::path cwd;
  // Called with each line of the child's standard error.
  std::function<void(std::string_view)> watch;
  // Ends the child early, as a cancel does.
  std::function<bool()> stop;
};

// argv is ctx.self followed by the job's arguments, and the time limit comes from ctx.limits. The
// stop check is polled during the run and is true on a client cancel or on the job's own stop.
// Each standard error line is forwarded before watch sees it. The lambdas capture ctx and job by
// reference, which holds because child::run finishes inside this call.
child::Outcome run(const Context& ctx, const Job& job) {
  child::Request req;
  req.argv.push_back(ctx.self);
  req.argv.insert(req.argv.end(), job.args.begin(), job.args.end());
  req.cwd = job.cwd.string();
  // Plain log lines: they are parsed for progress and forwarded.
  req.env = {{"MORVANE_LOG_STYLE", "never"}};
  req.time_limit = ctx.limits.time_limit;
  req.stop = [&] { return (ctx.cancel && ctx.cancel->requested.load()) || (job.stop && job.stop()); };
  req.on_error_line = [&](std::string_view line) {
    forward_log(ctx, line);
    if (job.watch) job.watch(line);
  };
  return child::run(req);
}

// A job that did not end well, as the agent's answer; nothing when it did.
std::optional<Result> unless_done(const Context& ctx, const child::Outcome& o) {
  // The child's last message on standard error is the reason given for a failed exit or a crash. A
  // cancel answers with the cancelled flag and no content, and it is not an error.
  const std::string said = child::last_message(o.err);
  switch (o.ending) {
    case child::Ending::not_started: return failed("the job could not start: " + o.error);
    case child::Ending::cancelled: {
      Result r;
      r.cancelled = true;
      return r;
    }
    case child::Ending::timed_out:
      return failed(fmt::format("the job passed the time limit of {} s and was ended", ctx.limits.time_limit.count()));
    case child::Ending::signalled:
      return failed(fmt::format("the job crashed (signal {}){}{}", o.status, said.empty() ? "" : ": ", said));
    case child::Ending::exited:
      // Only an exit status of 0 lets the handler go on to read outputs.
      if (o.status == 0) return std::nullopt;
      return failed(said.empty() ? fmt::format("the job failed with status {}", o.status) : said);
  }
  // This is reached only by an ending value the switch does not list.
  return std::nullopt;
}

// The staged output moved into place; a job that ended well without
// writing it refused, and its message says why.
std::optional<Result> deliver(const Context& ctx, const child::Outcome& o, const fs::path& staged,
                              const fs::path& target) {
  // A job can exit 0 yet refuse without writing its output. Its last message is then the answer,
  // or "the job wrote nothing" when it said nothing.
  if (!fs::exists(staged)) {
    const std::string said = child::last_message(o.err);
    return failed(said.empty() ? "the job wrote nothing" : said);
  }
  // workspace::commit moves the staged file to the target inside the root. Its error text is the
  // answer.
  if (auto err = workspace::commit(ctx.root, staged, target)) return failed(*err);
  return std::nullopt;
}

// An f32 as the JSON number of its shortest text (2, not 2.0000000001).
Json shortest_number(float v) {
  // JSON has no number for infinity or NaN, so those become a string of their text. A finite value
  // is parsed back from its shortest text, so 0.1f is written as 0.1 and not as its widened
  // double.
  if (!std::isfinite(v)) return text::shortest(v);
  return std::stod(text::shortest(v));
}

// Knob values are rendered as the command line takes them. Strings go without quotes, booleans as
// true or false, and anything else as its JSON text, so 1.5 becomes "1.5" and [1,2] becomes
// "[1,2]".
std::string value_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

}  // namespace

// An unknown recipe name gives an empty string. Otherwise it is the preset text of the recipe's
// scene with its final sample counts.
std::string recipe_scene_text(std::string_view recipe) {
  auto r = scene::parse_recipe(recipe);
  if (!r) return {};
  return scene::preset_text(*r, scene::with_final_samples(scene::recipe_scene(*r)), 8, 0.0f);
}

// Recipes are listed in kRecipes order. The text has one "name: summary" line per recipe, and the
// structured list holds the same pairs.
Result list_recipes(const Json&, const Context&) {
  Json recipes = Json::array();
  std::string text;
  for (scene::Recipe r : scene::kRecipes) {
    const std::string name(scene::recipe_name(r));
    const std::string about(scene::recipe_summary(r));
    recipes.push_back({{"name", name}, {"description", about}});
    text += name + ": " + about + "\n";
  }
  return answered(std::move(text), {{"recipes", recipes}});
}

// A folder is refused outright. An existing file is refused unless "overwrite" is true. The child
// writes into the staging folder under the target's file name, the result is delivered, and the
// target is read back, so the answer shows exactly what landed.
Result new_scene(const Json& args, const Context& ctx) {
  auto target = resolve(ctx, args, "path");
  if (auto* r = std::get_if<Result>(&target)) return *r;
  const fs::path& path = std::get<fs::path>(target);
  // The error_code forms make a failed status check count as "not a folder" and "not there"
  // instead of throwing.
  std::error_code ec;
  if (fs::is_directory(path, ec)) return failed("'" + shown(ctx, path) + "' is a folder");
  if (fs::exists(path, ec) && !args.value("overwrite", false))
    return failed("'" + shown(ctx, path) + "' exists; pass \"overwrite\": true to replace it");
  auto staging = stage(ctx);
  if (auto* r = std::get_if<Result>(&staging)) return *r;
  const fs::path staged = std::get<workspace::Staging>(staging).dir() / path.filename();
  const std::string recipe = args.at("recipe").get<std::string>();
  // The child runs inside the staging folder, with the staged path as its output.
  const child::Outcome o = run(ctx, {{"--scene-new", recipe, staged.string()}, staged.parent_path(), {}, {}});
  if (auto r = unless_done(ctx, o)) return *r;
  if (auto r = deliver(ctx, o, staged, path)) return *r;
  auto text = read_input(ctx, path, files::kSmallTextLimit);
  if (auto* r = std::get_if<Result>(&text)) return *r;
  return answered(std::get<std::string>(text),
                  {{"path", shown(ctx, path)}, {"recipe", recipe}, {"text", std::get<std::string>(text)}});
}

// A scene file is read and edited by the command line's own job, run in the
// workspace on the path as the agent sees it, so that its messages name the
// file that way too.
std::variant<std::pair<fs::path, Json>, Result> scene_knobs(const Context& ctx, const Json& args,
                                                           std::vector<std::string> edits) {
  auto target = resolve(ctx, args, "path");
  if (auto* r = std::get_if<Result>(&target)) return *r;
  const fs::path& path = std::get<fs::path>(target);
  std::string rel = shown(ctx, path);
  if (rel.starts_with("-")) rel = "./" + rel;  // never read as a flag
  std::vector<std::string> job_args = {"--scene-knobs", rel};
  job_args.insert(job_args.end(), edits.begin(), edits.end());
  // The job runs in the workspace root on the relative path, and edits come after the path as
  // "key=value" arguments.
  const child::Outcome o = run(ctx, {job_args, ctx.root, {}, {}});
  if (auto r = unless_done(ctx, o)) return *r;
  // Standard output is parsed without exceptions. Anything that is not a JSON object is refused,
  // and the child's last message is added to the refusal.
  Json report = Json::parse(o.out, nullptr, false);
  if (report.is_discarded() || !report.is_object())
    return failed("the scene report is not JSON: " + child::last_message(o.err));
  return std::pair{path, std::move(report)};
}

Result get_scene(const Json& args, const Context& ctx) {
  // Passing no edits makes the job only report the scene's knobs.
  auto read = scene_knobs(ctx, args, {});
  if (auto* r = std::get_if<Result>(&read)) return *r;
  auto& [path, knobs] = std::get<std::pair<fs::path, Json>>(read);
  // The text answer is the report indented by one space per level.
  return answered(knobs.dump(1), {{"path", shown(ctx, path)}, {"knobs", knobs}});
}

Result set_scene_knobs(const Json& args, const Context& ctx) {
  std::vector<std::string> edits;
  // Each entry of "knobs" becomes one "key=value" edit, with the value written as value_text makes
  // it.
  for (const auto& [key, value] : args.at("knobs").items()) edits.push_back(key + "=" + value_text(value));
  auto edited = scene_knobs(ctx, args, edits);
  if (auto* r = std::get_if<Result>(&edited)) return *r;
  auto& [path, report] = std::get<std::pair<fs::path, Json>>(edited);
  // A report without "changed" counts as no change. Each change becomes a line such as "fov=40
  // (was 35)".
  Json changed = report.value("changed", Json::array());
  std::string lines;
  for (const Json& c : changed)
    lines += c.value("key", "") + "=" + c.value("after", "") + "  (was " + c.value("before", "") + ")\n";
  if (lines.empty()) lines = "no knob changed\n";
  return answered(std::move(lines), {{"path", shown(ctx, path)}, {"changed", changed}});
}

// The scene is loaded here first, so its render knobs supply the defaults and a broken scene is
// refused before any job starts.
Result render_still(const Json& args, const Context& ctx) {
  auto read = read_scene(ctx, args, "scene");
  if (auto* r = std::get_if<Result>(&read)) return *r;
  const fs::path& scene = std::get<SceneFile>(read).path;
  const scene::Output& knobs = std::get<SceneFile>(read).loaded.scene.render;
  // The default output is written into a copy of the arguments so that it goes through the same
  // resolve check. For example, scene "shots/hall.scene" gives "renders/hall.png".
  Json out_arg = args;
  if (!args.contains("out")) out_arg["out"] = "renders/" + scene.stem().string() + ".png";
  auto out_path = resolve(ctx, out_arg, "out");
  if (auto* r = std::get_if<Result>(&out_path)) return *r;
  const fs::path& out = std::get<fs::path>(out_path);
  if (out.extension() != ".png") return failed("out: '" + shown(ctx, out) + "' must end in .png");
  // spp, width and height each fall back to the scene's render knob when the argument is absent.
  const uint64_t spp = args.value("spp", uint64_t{knobs.samples});
  const uint64_t width = args.value("width", uint64_t{knobs.width});
  const uint64_t height = args.value("height", uint64_t{knobs.height});
  if (width > ctx.limits.max_side || height > ctx.limits.max_side)
    return failed(fmt::format("{} x {} px passes the limit of {} px a side", width, height, ctx.limits.max_side));
  // The work limit is samples times pixels. For example, 64 samples at 1920 x 1080 is 132,710,400.
  if (spp * width * height > ctx.limits.max_sample_work)
    return failed(fmt::format("{} samples at {} x {} pass the limit of {} samples x width x height per still",
                              spp, width, height, ctx.limits.max_sample_work));

  auto staging = stage(ctx);
  if (auto* r = std::get_if<Result>(&staging)) return *r;
  const fs::path staged = std::get<workspace::Staging>(staging).dir() / "still.png";
  // traced starts at the requested count and is replaced by the number after "tracing " when the
  // child logs one. The answer therefore reports what the job traced. A failed parse leaves the
  // value as it was.
  uint64_t traced = spp;
  Job job{{"--render-scene", scene.string(), staged.string(), std::to_string(spp), std::to_string(width),
           std::to_string(height)},
          staged.parent_path(),
          [&](std::string_view line) {
            // The 8 skips the length of "tracing ".
            if (const std::size_t at = line.find("tracing "); at != std::string_view::npos)
              std::from_chars(line.data() + at + 8, line.data() + line.size(), traced);
            // Each "sample N/M" line becomes a progress notification, for example "sample 3/64".
            if (auto c = count_after(line, "sample "); c && ctx.progress)
              ctx.progress(static_cast<double>(c->first), static_cast<double>(c->second),
                           fmt::format("sample {}/{}", c->first, c->second));
          },
          {}};
  const child::Outcome o = run(ctx, job);
  if (auto r = unless_done(ctx, o)) return *r;
  if (auto r = deliver(ctx, o, staged, out)) return *r;

  // The delivered file is read back under the large limit. Its full size is taken before preview
  // may scale it down, so the note and the structured answer give the real dimensions.
  auto png = read_input(ctx, out, files::kLargeTextLimit);
  if (auto* r = std::get_if<Result>(&png)) return *r;
  auto size = picture::png_size(std::get<std::string>(png));
  if (!size) return failed("'" + shown(ctx, out) + "' is not a PNG");
  const picture::Size full = *size;
  auto shown_picture = picture::preview(std::move(std::get<std::string>(png)));
  if (auto* err = std::get_if<std::string>(&shown_picture)) return failed(*err);
  const picture::Preview& p = std::get<picture::Preview>(shown_picture);

  Result r;
  r.content.push_back(image_block(p.png));
  std::string note = fmt::format("wrote {} ({} x {}, {} samples, {:.1f} s)", shown(ctx, out), full.width,
                                 full.height, traced, o.seconds);
  // The note says when the image shown is smaller than the file written.
  if (p.scaled) note += fmt::format("; the picture above is a {} x {} preview", p.size.width, p.size.height);
  r.content.push_back(text_block(note));
  r.structured = {{"path", shown(ctx, out)}, {"width", full.width},  {"height", full.height},
                  {"samples", traced},       {"seconds", o.seconds}, {"preview_scaled", p.scaled}};
  return r;
}

Result render_reel(const Json& args, const Context& ctx) {
  auto document = resolve(ctx, args, "document");
  if (auto* r = std::get_if<Result>(&document)) return *r;
  const fs::path& doc = std::get<fs::path>(document);
  Job job;
  if (args.contains("shot")) {
    const std::string shot = args.at("shot").get<std::string>();
    // The shot names the output folder, so it must stay one plain name.
    if (shot.find_first_of("/\\") != std::string::npos || shot.front() == '.' || shot.front() == '-')
      return failed("shot: '" + shot + "' is not a shot name");
    // With a shot, only that shot is rendered. Without one, the whole reel is.
    job.args = {"--reel-shot", doc.string(), shot};
  } else {
    job.args = {"--reel", doc.string()};
  }
  if (args.contains("frames")) {
    if (args.at("frames").get<std::string>().front() == '-')
      return failed("frames: '" + args.at("frames").get<std::string>() + "' is not a frame range");
    // The range text is passed as given. Only a leading '-' is refused above, so that it cannot be
    // read as a flag.
    job.args.push_back("--frames");
    job.args.push_back(args.at("frames").get<std::string>());
  }
  if (args.contains("quality")) {
    job.args.push_back("--quality");
    job.args.push_back(args.at("quality").get<std::string>());
  }
  if (args.contains("fps")) {
    // fps is refused together with a shot, and is passed as a decimal integer for the whole reel.
    if (args.contains("shot")) return failed("fps: a shot's frames have no rate; fps is for the whole reel");
    job.args.push_back("--fps");
    job.args.push_back(std::to_string(args.at("fps").get<uint32_t>()));
  }
  // --clay is added only when "clay" is true.
  if (args.value("clay", false)) job.args.push_back("--clay");
  auto staging = stage(ctx);
  if (auto* r = std::get_if<Result>(&staging)) return *r;
  const workspace::Staging& st = std::get<workspace::Staging>(staging);
  // Styles, formats and models are read relative to the working folder:
  // the staging folder shows the workspace, but keeps its own renders.
  st.mirror(ctx.root);
  // The child runs in the staging folder, so its renders land there and not in the workspace.
  job.cwd = st.dir();
  // rendered counts the frame lines seen in this call, whatever N each line carries. Progress
  // therefore rises by one per frame even for a range that starts past 0.
  uint64_t rendered = 0;
  std::string too_long;
  job.watch = [&](std::string_view line) {
    // "<job>: frame N/M (Es left)", once per frame rendered
    auto c = count_after(line, ": frame ");
    if (!c) return;
    // The first frame line whose total passes max_frames sets the message once. The stop below
    // then ends the child.
    if (c->second > ctx.limits.max_frames && too_long.empty()) {
      too_long = fmt::format("the job has {} frames, more than the limit of {} per call: render it in ranges "
                             "with \"frames\" (e.g. \"0:{}\")",
                             c->second, ctx.limits.max_frames, ctx.limits.max_frames);
    }
    ++rendered;
    if (ctx.progress)
      ctx.progress(static_cast<double>(rendered), static_cast<double>(c->second),
                   std::string(line.substr(line.find(": ") + 2)));
  };
  // The frame limit ends the child like a cancel does, but is answered.
  job.stop = [&] { return !too_long.empty(); };
  const child::Outcome o = run(ctx, job);
  // If a cancel came as well, the cancel wins: unless_done answers it as cancelled.
  if (!too_long.empty() && !(ctx.cancel && ctx.cancel->requested.load())) return failed(too_long);
  if (auto r = unless_done(ctx, o)) return *r;

  // If the renders folder is missing, the loop sees nothing, and the "no frames" refusal below
  // answers.
  const fs::path renders = st.dir() / "renders";
  std::error_code ec;
  std::string video, folder;
  uint64_t frames = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(renders, ec)) {
    const std::string name = e.path().filename().string();
    // These two bookkeeping files are not results.
    if (name == "progress.json" || name == ".telemetry.jsonl") continue;
    // A subfolder is the frames folder, and its .png files are counted. If several exist, the last
    // one iterated is kept.
    if (e.is_directory()) {
      folder = "renders/" + name;
      for (const fs::directory_entry& f : fs::directory_iterator(e.path(), ec))
        frames += f.path().extension() == ".png";
    } else if (e.path().extension() == ".mp4") {
      video = "renders/" + name;
    }
  }
  if (folder.empty()) {
    const std::string said = child::last_message(o.err);
    return failed(said.empty() ? "the job rendered no frames" : said);
  }
  // The frames folder and then the video are moved to the same relative path under the root. A
  // call with "frames" merges into an existing folder, so renders done in ranges add up. Otherwise
  // the folder is replaced.
  for (const std::string& made : {folder, video})
    if (!made.empty())
      if (auto err = workspace::commit(ctx.root, st.dir() / made, ctx.root / made,
                                       args.contains("frames") ? workspace::Folder::merge : workspace::Folder::replace))
        return failed(*err);
  Json structured = {{"frames_folder", folder}, {"frames", frames}, {"seconds", o.seconds}};
  std::string text = fmt::format("{} frames in {}", frames, folder);
  if (!video.empty()) {
    structured["video"] = video;
    text += ", reel " + video;
  }
  return answered(text + fmt::format(" ({:.1f} s)", o.seconds), structured);
}

// The ops come either inline as "ops" or from a workspace file named by "ops_file"; when "ops" is
// absent, "ops_file" must be present.
Result export_glb(const Json& args, const Context& ctx) {
  auto target = resolve(ctx, args, "out");
  if (auto* r = std::get_if<Result>(&target)) return *r;
  const fs::path& out = std::get<fs::path>(target);
  auto staging = stage(ctx);
  if (auto* r = std::get_if<Result>(&staging)) return *r;
  const fs::path dir = std::get<workspace::Staging>(staging).dir();
  fs::path ops_path;
  if (args.contains("ops")) {
    const std::string ops = args.at("ops").dump();
    // The limit is shown in KiB by shifting right by 10, so 262144 bytes reads as 256.
    if (ops.size() > ctx.limits.max_ops_bytes)
      return failed(fmt::format("ops: {} bytes of op JSON pass the limit of {} KiB; write them to a file and "
                                "pass ops_file",
                                ops.size(), ctx.limits.max_ops_bytes >> 10));
    // Inline ops are written into the staging folder, so the child reads a file in both cases.
    ops_path = dir / "ops.json";
    if (auto err = files::write_atomically(ops_path, ops)) return failed("ops: " + *err);
  } else {
    auto given = resolve(ctx, args, "ops_file");
    if (auto* r = std::get_if<Result>(&given)) return *r;
    ops_path = std::get<fs::path>(given);
  }
  // The staged file keeps the output's name: the asset is named after it.
  const fs::path staged = dir / "out" / out.filename();
  // The job runs in the staging folder and writes under its "out" subfolder.
  const child::Outcome o = run(ctx, {{"--export-glb", ops_path.string(), staged.string()}, dir, {}, {}});
  if (auto r = unless_done(ctx, o)) return *r;
  if (auto r = deliver(ctx, o, staged, out)) return *r;
  // "wrote <path>: T triangles, V vertices, M material(s), bounds X x Y x Z"
  uint64_t triangles = 0, vertices = 0;
  float bx = 0, by = 0, bz = 0;
  // The summary after the first ": " of standard output is scanned, and the material count is
  // skipped. sscanf stops at the first mismatch, so fields it did not reach stay 0.
  const std::size_t colon = o.out.find(": ");
  if (colon != std::string::npos)
    std::sscanf(o.out.c_str() + colon + 2, "%lu triangles, %lu vertices, %*u material(s), bounds %f x %f x %f",
                &triangles, &vertices, &bx, &by, &bz);
  Json structured = {{"path", shown(ctx, out)},
                     {"triangles", triangles},
                     {"vertices", vertices},
                     {"bounds", {shortest_number(bx), shortest_number(by), shortest_number(bz)}}};
  return answered(fmt::format("wrote {}: {} triangles, {} vertices, bounds {} x {} x {}", shown(ctx, out),
                              triangles, vertices, text::shortest(bx), text::shortest(by), text::shortest(bz)),
                  structured);
}

// The glb is only read, but the job still runs in a fresh staging folder rather than in the
// workspace.
Result rig_info(const Json& args, const Context& ctx) {
  auto target = resolve(ctx, args, "glb");
  if (auto* r = std::get_if<Result>(&target)) return *r;
  const fs::path& glb = std::get<fs::path>(target);
  auto staging = stage(ctx);
  if (auto* r = std::get_if<Result>(&staging)) return *r;
  const child::Outcome o =
      run(ctx, {{"--rig-info", glb.string(), "json"}, std::get<workspace::Staging>(staging).dir(), {}, {}});
  if (auto r = unless_done(ctx, o)) return *r;
  // The raw standard output is the text answer. It must parse as a JSON object, which also becomes
  // the structured "rig".
  Json rig = Json::parse(o.out, nullptr, false);
  if (rig.is_discarded() || !rig.is_object())
    return failed("the rig report is not JSON: " + child::last_message(o.err));
  return answered(o.out, {{"rig", rig}});
}

// "glb", "anim" and "out" are resolved in that order, and the first refusal answers.
Result compile_motion(const Json& args, const Context& ctx) {
  auto glb = resolve(ctx, args, "glb");
  if (auto* r = std::get_if<Result>(&glb)) return *r;
  auto anim = resolve(ctx, args, "anim");
  if (auto* r = std::get_if<Result>(&anim)) return *r;
  auto target = resolve(ctx, args, "out");
  if (auto* r = std::get_if<Result>(&target)) return *r;
  const fs::path& out = std::get<fs::path>(target);
  auto staging = stage(ctx);
  if (auto* r = std::get_if<Result>(&staging)) return *r;
  const fs::path dir = std::get<workspace::Staging>(staging).dir();
  const fs::path staged = dir / "out" / out.filename();
  // These stay empty or zero unless the child logs the clip line the watch parses.
  std::string clip;
  double seconds = 0;
  uint64_t channels = 0;
  Job job{{"--rig-export", std::get<fs::path>(glb).string(), staged.string(), "--motion",
           std::get<fs::path>(anim).string()},
          dir,
          [&](std::string_view line) {
            // rig-export: clip "<name>" (<n> channels, <d>s) -> <path>
            const std::size_t at = line.find("rig-export: clip \"");
            if (at == std::string_view::npos) return;
            // The 18 skips the length of `rig-export: clip "`. The name ends at the last `" (`, so
            // `rig-export: clip "walk" (52 channels, 1.2s) -> out/hero.glb` gives clip "walk", 52
            // channels and 1.2 seconds.
            const std::size_t open = at + 18;
            const std::size_t close = line.rfind("\" (");
            if (close == std::string_view::npos || close < open) return;
            clip = std::string(line.substr(open, close - open));
            std::sscanf(std::string(line.substr(close + 3)).c_str(), "%lu channels, %lfs", &channels, &seconds);
          },
          {}};
  const child::Outcome o = run(ctx, job);
  if (auto r = unless_done(ctx, o)) return *r;
  if (auto r = deliver(ctx, o, staged, out)) return *r;
  return answered(fmt::format("wrote {} with clip \"{}\" ({} channels, {:.2f} s)", shown(ctx, out), clip, channels,
                              seconds),
                  {{"path", shown(ctx, out)}, {"clip", clip}, {"duration", seconds}, {"channels", channels}});
}

// The port defaults to 7878. A "cmd" that is not a string counts as empty, so it gets no path
// handling.
Result viewport_command(const Json& args, const Context& ctx) {
  const auto port = static_cast<uint16_t>(args.value("port", 7878));
  Json command = args.at("command");
  const std::string cmd = command.at("cmd").is_string() ? command.at("cmd").get<std::string>() : "";
  // Paths in commands are the workspace's, handed to the viewport whole;
  // a snapshot is made in the staging folder and moved into place.
  std::optional<workspace::Staging> staging;
  fs::path snapshot, staged;
  // For "open", the path is checked against the workspace and replaced by its resolved form before
  // the command is sent.
  if (cmd == "open" && command.contains("path") && command["path"].is_string()) {
    auto p = workspace::resolve(ctx.root, command["path"].get<std::string>());
    if (auto* err = std::get_if<std::string>(&p)) return failed("command.path: " + *err);
    command["path"] = std::get<fs::path>(p).string();
  } else if (cmd == "snapshot") {
    // For "snapshot", the path defaults to renders/view-snapshot.png. The viewport is told to
    // write into the staging folder, and the file is moved to the chosen path only after an ok
    // reply.
    const std::string given = command.contains("path") && command["path"].is_string()
                                  ? command["path"].get<std::string>()
                                  : std::string("renders/view-snapshot.png");
    auto p = workspace::resolve(ctx.root, given);
    if (auto* err = std::get_if<std::string>(&p)) return failed("command.path: " + *err);
    snapshot = std::get<fs::path>(p);
    auto s = stage(ctx);
    if (auto* r = std::get_if<Result>(&s)) return *r;
    staging.emplace(std::move(std::get<workspace::Staging>(s)));
    staged = staging->dir() / "snapshot.png";
    command["path"] = staged.string();
  }
  // The viewport answers between frames, or says "timeout" after 15 s.
  const auto ex = viewport_client::send(port, command.dump(), std::chrono::seconds(20), ctx.cancel);
  if (ex.cancelled) {
    Result r;
    r.cancelled = true;
    return r;
  }
  if (!ex.error.empty()) return failed(ex.error);
  Json reply = Json::parse(ex.reply, nullptr, false);
  if (reply.is_discarded() || !reply.is_object())
    return failed("the viewport's reply is not a JSON object: " + ex.reply);
  // The reply must carry "ok": true. Otherwise its "err" text is the answer, or the raw reply when
  // there is no "err".
  if (reply.value("ok", false) != true) return failed("the viewport refused: " + reply.value("err", ex.reply));
  Result r;
  if (!snapshot.empty()) {
    if (auto err = workspace::commit(ctx.root, staged, snapshot)) return failed(*err);
    // The reply's path is rewritten from the staging path to the workspace path the agent can use.
    reply["path"] = shown(ctx, snapshot);
    auto png = read_input(ctx, snapshot, files::kLargeTextLimit);
    if (auto* failed_read = std::get_if<Result>(&png)) return *failed_read;
    auto p = picture::preview(std::move(std::get<std::string>(png)));
    if (auto* err = std::get_if<std::string>(&p)) return failed(*err);
    // The snapshot's preview is placed before the reply text, so the image comes first.
    r.content.push_back(image_block(std::get<picture::Preview>(p).png));
    r.structured["snapshot"] = shown(ctx, snapshot);
  }
  r.content.push_back(text_block(reply.dump()));
  r.structured["reply"] = reply;
  return r;
}

}  // namespace morvane::tool_jobs
