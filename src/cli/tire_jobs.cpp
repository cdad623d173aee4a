// The tyre's commands: the still (--tire), its op file (--tire-ops), any op
// file in the tyre studio (--ops), and the two tyre films (--tire-loop,
// --tire-build), which are rows for the shared film loop.
#include <numbers>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "cli/jobs.h"
#include "cli/still_args.h"
#include "cli/still_render.h"
#include "offscreen/film.h"
#include "ops/eval.h"
#include "ops/op_json.h"
#include "scene/preset.h"
#include "tire/decal.h"
#include "tire/tire.h"
#include "util/files.h"
#include "util/json.h"

namespace morvane::cli {
namespace {

// Reduces the film loop's result to a job ending. An error text becomes fatal; otherwise the count
// is dropped and the job ends as done.
JobEnd end_of(const offscreen::Result<uint32_t>& ran) {
  if (auto* err = std::get_if<std::string>(&ran)) return fatal(*err);
  return done();
}

// The studio of --ops: a scene file's record, else the tyre studio.
std::variant<scene::GemScene, JobEnd> ops_studio(const Args& args) {
  // Without --scene the tyre studio is used. A --scene with no path after it is fatal, and a load
  // failure is fatal with the loader's text after "load --scene: ". Only the loaded record's scene
  // is kept.
  auto flag = find_flag(args, "--scene");
  if (!flag) return tire::scene();
  const std::string* path = positional(args, *flag, 1);
  if (!path) return fatal("--scene needs a path");
  scene::LoadResult loaded = scene::load_preset(*path);
  if (auto* err = std::get_if<std::string>(&loaded)) return fatal("load --scene: " + *err);
  return std::get<scene::LoadedScene>(loaded).scene;
}

// An op file: a list of ops, or one op standing alone.
std::variant<ops::OpList, JobEnd> read_ops(const std::string& path) {
  std::string text;
  if (auto err = files::read_whole(path, files::kLargeTextLimit, text))
    return fatal(fmt::format("read ops json: {}: {}", path, *err));
  auto parsed = json::parse(text);
  if (auto* err = std::get_if<json::Error>(&parsed))
    return fatal(fmt::format("parse ops json: {}: {}", path, err->text()));
  const json::Value& doc = std::get<json::Value>(parsed);
  // An array is decoded as a whole list. Any other value is decoded as a single op and wrapped in
  // a one-element list, so callers always receive an OpList.
  if (doc.is_array()) {
    auto list = ops::decode_list(doc);
    if (auto* err = std::get_if<json::Error>(&list))
      return fatal(fmt::format("parse ops json: {}: {}", path, err->text()));
    return std::get<ops::OpList>(std::move(list));
  }
  auto op = ops::decode_op(doc);
  if (auto* err = std::get_if<json::Error>(&op)) return fatal(fmt::format("parse ops json: {}: {}", path, err->text()));
  ops::OpList one;
  one.push_back(std::get<ops::Op>(std::move(op)));
  return one;
}

}  // namespace

JobEnd job_tire(const Args& args, std::size_t at) {
  scene::GemScene s = tire::scene();
  // The output name is checked by refuse_output before tire::generate runs, so a refused path
  // costs no mesh build.
  const std::string out = apply_demo_args(s, args, at, "tire.png");
  if (auto refused = refuse_output(out)) return *refused;
  auto mesh = tire::generate(s);
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal(*err);
  denoise::Hook hook;
  return render_mesh_to_png(s, std::get<gem::GemMesh>(mesh), tire::decal(), out, hook);
}

JobEnd job_tire_ops(const Args& args, std::size_t at) {
  // This default path is also the default that job_ops reads, so --tire-ops followed by --ops,
  // both without arguments, renders the file just written.
  const std::string path = text_at(args, at, 1, "scenes/tire.ops.json");
  const ops::OpList list = tire::tire_ops_anim(tire::scene(), 1.0f, 1.0f, 0.3f);
  if (auto err = files::write_atomically(path, ops::write_list(list)))
    return fatal(fmt::format("write ops json: {}: {}", path, *err));
  // The count printed is the number of ops in the list written.
  std::fputs(fmt::format("wrote {} ({} ops)\n", path, list.size()).c_str(), stdout);
  return done();
}

JobEnd job_ops(const Args& args, std::size_t at) {
  const std::string path = text_at(args, at, 1, "scenes/tire.ops.json");
  const std::string out = text_at(args, at, 2, "ops.png");
  auto list = read_ops(path);
  if (auto* end = std::get_if<JobEnd>(&list)) return *end;
  auto studio = ops_studio(args);
  if (auto* end = std::get_if<JobEnd>(&studio)) return *end;
  scene::GemScene& s = std::get<scene::GemScene>(studio);
  // Sizes and sample count are read from argument position 3 on. --smoke and --spp are applied
  // after that, so a valid --spp overrides the sample count set there. A flag value that does not
  // parse is ignored without a message.
  apply_spp_and_size(s.render, args, at, 3);
  if (const std::string* smoke = value_after(args, "--smoke"))
    if (auto t = parse_f32(*smoke)) s.smoke_t = *t;
  if (const std::string* spp = value_after(args, "--spp"))
    if (auto n = parse_u32(*spp)) s.render.samples = *n;
  // The output is checked only after the op file and the studio have loaded, so their errors are
  // reported first.
  if (auto refused = refuse_output(out)) return *refused;

  const ops::OpList& ops = std::get<ops::OpList>(list);
  auto evaluated = ops::eval(ops);
  if (auto* err = std::get_if<std::string>(&evaluated)) return fatal(fmt::format("--ops: {}: {}", path, *err));
  // The tracer is never handed an empty subject.
  if (std::get<ops::Mesh>(evaluated).tris.empty())
    return fatal(fmt::format("--ops: {}: the {} ops evaluate to no triangles; nothing to render", path, ops.size()));
  // The evaluated triangles go through tire::build_rotated with 0.0f. A failure there is fatal and
  // names the op file.
  auto mesh = tire::build_rotated(std::get<ops::Mesh>(evaluated), 0.0f);
  if (auto* err = std::get_if<std::string>(&mesh)) return fatal(fmt::format("--ops: {}: {}", path, *err));
  const gem::GemMesh& built = std::get<gem::GemMesh>(mesh);
  denoise::Hook hook;
  return render_mesh_to_png(s, built, tire::decal(), out, hook);
}

JobEnd job_tire_loop(const Args& args, std::size_t at) {
  offscreen::Film film;
  film.folder = text_at(args, at, 1, "renders/tire-loop");
  film.frames = u32_at(args, at, 2, 90);
  // Frames default to 90 and the three budget words to 1500, 1080 and 1920. Positions 3 to 5 hold
  // the budget words.
  film.budget = {u32_at(args, at, 3, 1500), u32_at(args, at, 4, 1080), u32_at(args, at, 5, 1920)};
  film.grain_per_frame = true;
  film.device = "tire loop";
  film.progress_job = "tire-loop";
  film.done_log = "tire loop done: {} frames in {}";
  film.decal = tire::decal();

  // One mesh outlives every frame. Each call of the lambda overwrites it and returns a FilmFrame
  // pointing at it, so each pointer stays meaningful only until the next frame is built.
  gem::GemMesh mesh;
  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        // theta = 2π i / n, so the frames cover one full turn without repeating the start. With n
        // = 90, frame 45 is at π and frame 89 is at 89/90 of a turn, so frame 0 follows it
        // seamlessly.
        const auto theta =
            static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        const scene::GemScene s = tire::loop_scene(theta);
        auto spun = tire::generate_spun(s, theta);
        if (auto* err = std::get_if<std::string>(&spun)) return *err;
        mesh = std::get<gem::GemMesh>(std::move(spun));
        return offscreen::FilmFrame{s, &mesh};
      },
      hook));
}

JobEnd job_tire_build(const Args& args, std::size_t at) {
  // Here the shot sits at position 2 and defaults to 1, which shifts frames to position 3 and the
  // budget to positions 4 to 6, one place later than in --tire-loop.
  const uint32_t shot = u32_at(args, at, 2, 1);
  offscreen::Film film;
  film.folder = text_at(args, at, 1, "renders/tire-build");
  film.frames = u32_at(args, at, 3, 60);
  film.budget = {u32_at(args, at, 4, 700), u32_at(args, at, 5, 1080), u32_at(args, at, 6, 1920)};
  film.device = "tire-build";
  film.progress_job = fmt::format("tire-build s{}", shot);
  // The doubled braces leave literal {} placeholders in done_log after the shot number is
  // formatted in.
  film.done_log = fmt::format("tire build shot {} done: {{}} frames in {{}}", shot);
  film.decal = tire::decal();

  gem::GemMesh mesh;
  denoise::Hook hook;
  return end_of(offscreen::run_film(
      film,
      [&](uint32_t i, uint32_t n) -> offscreen::Result<offscreen::FilmFrame> {
        // t runs from 0 at the first frame to exactly 1 at the last. With n = 60, frame 59 gives
        // 59/59 = 1. A one-frame film divides by 1, so its only frame has t = 0.
        const float t = static_cast<float>(static_cast<double>(i) / static_cast<double>(n > 1 ? n - 1 : 1));
        auto frame = tire::build_frame(shot, t);
        if (auto* err = std::get_if<std::string>(&frame)) return *err;
        tire::Frame& f = std::get<tire::Frame>(frame);
        // The mesh is moved into the captured mesh because f is destroyed when the lambda returns,
        // while the FilmFrame keeps only a pointer to the mesh.
        mesh = std::move(f.mesh);
        return offscreen::FilmFrame{f.scene, &mesh};
      },
      hook));
}

}  // namespace morvane::cli
