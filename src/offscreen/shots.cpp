#include "offscreen/shots.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "document/document.h"
#include "document/frame.h"
#include "document/keys.h"
#include "gpu/device.h"
#include "offscreen/alpha.h"
#include "offscreen/encode.h"
#include "offscreen/frame_range.h"
#include "offscreen/frame_tracer.h"
#include "offscreen/frames.h"
#include "offscreen/manifest.h"
#include "offscreen/pace.h"
#include "tire/decal.h"
#include "util/env.h"
#include "util/log.h"
#include "util/num.h"
#include "util/text.h"

namespace morvane::offscreen {
namespace {

auto logger() { return log::get("morvane::offscreen"); }

// A run that rendered nothing of what was asked (its reason is printed).
Written failed() { return Written{0, 0, true}; }

// Document problems are printed, not fatal: the job writes nothing more
// and reports 0 frames, as failed.
Written scene_error(std::string_view text) {
  std::fprintf(stderr, "scene error: %s\n", text::escape_controls(text).c_str());
  return failed();
}

// The model as the user wrote it: its recipe name, its GLB file, its
// instances or its op list.
std::string model_name(const document::Model& model) {
  if (model.instances) return "(instances)";
  if (model.glb) return *model.glb;
  if (model.ops) return "(inline ops)";
  return model.builtin.value_or("(inline ops)");
}

// Shot time of frame i of n: 0 at the first frame, 1 at the last.
float shot_time(uint32_t i, uint32_t n) { return static_cast<float>(i) / static_cast<float>(n > 1 ? n - 1 : 1); }

struct Traced {
  scene::GemScene record;
  std::vector<float> sums;
  std::vector<float> guides;  // the guided denoiser's, when it is on
};

// Adds b's numbers to a's, over the length both have.
void add_into(std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  a.resize(n);
  for (size_t i = 0; i < n; ++i) a[i] += b[i];
}

// One document job: its look, size, tracer, decal and GLB files, and the
// model's mesh when it never changes.
class DocJob {
 public:
  DocJob(const document::Scene& doc, draft::Budget budget, bool clay)
      : doc_(doc),
        style_(document::style_of(doc)),
        budget_(budget),
        clay_(clay),
        static_(document::mesh_is_static(doc.model)) {}

  // Opens the device and makes the job's tracer with the tyre decal every
  // document frame binds.
  std::optional<std::string> open_device(std::string_view label) {
    auto device = gpu::headless_device(label);
    if (auto* err = std::get_if<std::string>(&device)) return *err;
    tracer_.emplace(std::get<gpu::Gpu>(std::move(device)), budget_.width, budget_.height, tire::decal());
    tracer_->want_guides(guides_needed(true));
    return std::nullopt;
  }

  // A traced frame made into its picture: the denoiser, then the grade.
  image::Image develop_frame(Traced& f, denoise::Hook& hook) const {
    return develop(f.sums, f.guides, tracer_->gpu(), budget_.width, budget_.height, f.record, hook);
  }

  // Whether the model builds for this shot (at t = 0); the reason if not.
  std::optional<std::string> validate(const document::Shot& shot) {
    if (static_ && base_) return std::nullopt;
    auto base = document::base_frame(doc_.model, doc_.world, shot.id, 0.0f, glbs_);
    if (auto* err = std::get_if<std::string>(&base)) return *err;
    if (static_) base_ = std::get<document::Frame>(std::move(base));
    return std::nullopt;
  }

  // The frame at t, traced: the key colour (alpha frames) overrides the
  // backdrop, `no_subject` traces the studio alone.
  Result<Traced> frame_raw(const document::Shot& shot, float t, uint32_t index, std::string_view failure,
                           const std::optional<scene::Vec3>& key = std::nullopt) {
    auto prepared = prepare(shot, t);
    if (auto* err = std::get_if<std::string>(&prepared)) return fmt::format("{}: {}", failure, *err);
    return trace(std::get<Prepared>(prepared), index, key, false);
  }

  // An alpha frame: black and white keys, and the white backdrop alone.
  Result<image::Image> alpha_frame(const document::Shot& shot, float t, uint32_t index, denoise::Hook& hook) {
    auto prepared = prepare(shot, t);
    if (auto* err = std::get_if<std::string>(&prepared)) return fmt::format("model/shot validated: {}", *err);
    const Prepared& p = std::get<Prepared>(prepared);
    auto backdrop = trace(p, index, scene::Vec3{1, 1, 1}, true);
    if (auto* err = std::get_if<std::string>(&backdrop)) return *err;
    auto black = trace(p, index, scene::Vec3{0, 0, 0}, false);
    if (auto* err = std::get_if<std::string>(&black)) return *err;
    auto white = trace(p, index, scene::Vec3{1, 1, 1}, false);
    if (auto* err = std::get_if<std::string>(&white)) return *err;
    Traced& b = std::get<Traced>(black);
    const std::vector<float> black_linear = b.sums;  // the key reads the sums before the denoiser
    const image::Image graded = develop_frame(b, hook);
    return compose_alpha(graded, black_linear, std::get<Traced>(white).sums, std::get<Traced>(backdrop).sums);
  }

  // The frame with the shot's motion blur (skipped in draft mode):
  // sub-frame k of s at t_k, frame index * 31 + k, the sums averaged and
  // the record of the last sub-frame kept.
  Result<Traced> frame_blurred(const document::Shot& shot, float t, uint32_t index, uint32_t count) {
    constexpr std::string_view kFailure = "model/shot validated before render";
    const document::MotionBlur blur = shot.motion_blur.value_or(document::MotionBlur{0.0f, 1});
    const std::vector<SubFrame> subs = sub_frames(t, index, count, blur.shutter, blur.samples, !draft::active());
    Traced sum;
    for (size_t k = 0; k < subs.size(); ++k) {
      auto sub = frame_raw(shot, subs[k].t, subs[k].index, kFailure);
      if (auto* err = std::get_if<std::string>(&sub)) return *err;
      Traced& s = std::get<Traced>(sub);
      if (k == 0) {
        sum.sums = std::move(s.sums);
        sum.guides = std::move(s.guides);
      } else {
        add_into(sum.sums, s.sums);
        add_into(sum.guides, s.guides);
      }
      sum.record = s.record;
    }
    if (subs.size() > 1) {
      const float scale = 1.0f / static_cast<float>(subs.size());
      for (float& v : sum.sums) v *= scale;
      for (float& v : sum.guides) v *= scale;
    }
    return sum;
  }

  const draft::Budget& budget() const { return budget_; }

 private:
  struct Prepared {
    scene::GemScene record;
    std::optional<gem::GemMesh> own;  // set unless the model's fixed mesh serves
  };

  const gem::GemMesh& mesh_of(const Prepared& p) const { return p.own ? *p.own : base_->mesh; }

  Result<Prepared> prepare(const document::Shot& shot, float t) {
    if (static_ && !shot.animate) {
      if (auto err = validate(shot)) return *err;
      Prepared p{base_->scene, std::nullopt};
      document::apply_camera(p.record, shot, t);
      document::apply_burst(p.record, shot, t);
      presets::Style::apply(style_, p.record);
      return p;
    }
    auto frame = document::prepare_frame(doc_, shot, t, style_, glbs_);
    if (auto* err = std::get_if<std::string>(&frame)) return *err;
    document::Frame& f = std::get<document::Frame>(frame);
    return Prepared{f.scene, std::move(f.mesh)};
  }

  Result<Traced> trace(const Prepared& p, uint32_t index, const std::optional<scene::Vec3>& key, bool no_subject) {
    Traced out{p.record, {}, {}};
    if (clay_) out.record.shade_clay = true;
    if (key) key_record(out.record, *key);
    out.record.render.width = budget_.width;
    out.record.render.height = budget_.height;
    out.record.render.samples = budget_.spp;
    out.record.grain_seed = index;
    // The tracer keeps the model's fixed mesh between frames; any other
    // mesh is handed over every time.
    const gem::GemMesh& mesh = no_subject ? nothing_ : mesh_of(p);
    const bool fixed = &mesh == &nothing_ || (base_ && &mesh == &base_->mesh);
    auto sums = tracer_->trace(out.record, fixed && held_ == &mesh ? nullptr : &mesh, budget_.spp, frame_salt(index));
    if (auto* err = std::get_if<std::string>(&sums)) return *err;
    held_ = fixed ? &mesh : nullptr;
    out.sums = std::get<std::vector<float>>(std::move(sums));
    out.guides = std::move(tracer_->guides());
    return out;
  }

  const document::Scene& doc_;
  presets::Style style_;
  draft::Budget budget_;
  bool clay_;
  std::optional<FrameTracer> tracer_;
  document::GlbCache glbs_;
  bool static_;
  std::optional<document::Frame> base_;  // the fixed mesh's frame, when static_
  const gem::GemMesh nothing_;           // the studio alone
  const gem::GemMesh* held_ = nullptr;   // the fixed mesh the tracer holds, if any
};

// What the three renderers set up alike: the document, its size and the
// device. Nothing when the document failed (the error is printed).
struct Setup {
  document::Scene doc;
  draft::Budget budget;
};

std::optional<Setup> load(const std::string& path, draft::Budget asked) {
  auto loaded = document::Scene::load(path);
  if (auto* err = std::get_if<std::string>(&loaded)) {
    scene_error(*err);
    return std::nullopt;
  }
  Setup s{std::get<document::Scene>(std::move(loaded)), {}};
  s.budget = document_budget(asked, document::format_of(s.doc));
  return s;
}

// The frames one run renders: every frame of the sequence, or the range
// asked for, which shares its folder with other ranges.
struct Span {
  FrameRange range;
  bool shared = false;

  // The progress job's name, with the range when there is one.
  std::string job(std::string name) const {
    return shared ? fmt::format("{} [{}]", name, range_text(range)) : name;
  }
};

// Nothing when the range text is wrong (the reason is printed).
std::optional<Span> span_of(const std::optional<std::string>& asked, uint32_t total) {
  if (!asked) return Span{{0, total}, false};
  auto parsed = parse_frame_range(*asked, total);
  if (auto* err = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "%s\n", text::escape_controls(*err).c_str());
    return std::nullopt;
  }
  return Span{std::get<FrameRange>(parsed), true};
}

// The options of a run that change its pixels, in words: with the
// document's content they make the folder's record.
std::string job_words(std::string_view kind, std::string_view what, const draft::Budget& b, bool clay) {
  const std::string denoise = env::get(denoise::kEnableVar) == "1"
                                  ? env::get(denoise::kToolVar).value_or(denoise::kDefaultTool)
                                  : std::string("off");
  return fmt::format("{} {} spp={} {}x{} clay={} draft={} denoise={}", kind, what, b.spp, b.width, b.height,
                     clay ? 1 : 0, draft::active() ? 1 : 0, denoise);
}

Manifest run_manifest(const std::string& document, const document::Scene& doc, std::string job,
                      const std::string& tier) {
  return manifest_for(document, doc, std::move(job), draft::active() ? std::string("draft") : tier);
}

// Moves the better frames of another record, with their record, into a
// folder of their own inside the frame folder ("kept-final-{fingerprint}"),
// so that a lesser run never destroys them. The name is made of checked
// parts only: the record's file is not trusted to name a folder.
Result<std::filesystem::path> keep_aside(const std::string& folder, const Manifest& theirs) {
  namespace fs = std::filesystem;
  const bool hex = theirs.fingerprint.size() == 16 &&
                   theirs.fingerprint.find_first_not_of("0123456789abcdef") == std::string::npos;
  const std::string tier = tier_rank(theirs.tier) == 2 ? "final" : tier_rank(theirs.tier) == 1 ? "preview" : "draft";
  const fs::path kept = fs::path(folder) / fmt::format("kept-{}-{}", tier, hex ? theirs.fingerprint : "unknown");
  std::error_code ec;
  fs::create_directories(kept, ec);
  if (ec) return std::string(kCreateDirError) + ": " + kept.string() + ": " + ec.message();
  std::vector<fs::path> moving;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_frame_name(name) || name == kFolderRecordName) moving.push_back(it->path());
  }
  for (const fs::path& p : moving) {
    fs::rename(p, kept / p.filename(), ec);
    if (ec) return std::string(kCreateDirError) + ": keep " + p.string() + ": " + ec.message();
  }
  return kept;
}

// Prepares the frame folder against its record. A shared folder (a range
// run) keeps the complete frames already in it only when its record is
// this run's; frames without a record or of another record are refused,
// never mixed in. A whole run starts afresh (the frames an earlier run
// left are removed), but better-tier frames of another record are first
// moved aside (keep_aside), never removed. The record is written before
// the first frame. False: refused, the reason printed.
Result<bool> open_frames(const std::string& folder, bool shared, const Manifest& mine) {
  auto made = open_shared_folder(folder);
  if (auto* err = std::get_if<std::string>(&made)) return std::string(kCreateDirError) + ": " + *err;
  const std::optional<Manifest> theirs = read_manifest(folder);
  const bool has_frames = !frames_from(folder, 0).empty();
  if (has_frames && theirs != mine) {
    const std::string what = theirs ? fmt::format("{} frames of another render ({})", theirs->tier, theirs->job)
                                    : std::string("frames with no record of what they were rendered from");
    if (shared) {
      std::fprintf(stderr,
                   "%s holds %s; a range run reuses only frames of the same document and options: remove the "
                   "folder (or run the whole sequence) to render afresh\n",
                   folder.c_str(), text::escape_controls(what).c_str());
      return false;
    }
    if (theirs && tier_rank(theirs->tier) > tier_rank(mine.tier)) {
      auto kept = keep_aside(folder, *theirs);
      if (auto* err = std::get_if<std::string>(&kept)) return *err;
      logger()->warn("{} held {}; a {} run does not replace them: they were moved to {}", folder, what, mine.tier,
                     std::get<std::filesystem::path>(kept).string());
    }
  }
  if (!shared) {
    auto removed = prepare_folder(folder);
    if (auto* err = std::get_if<std::string>(&removed)) return std::string(kCreateDirError) + ": " + *err;
  }
  if (theirs != mine)
    if (auto err = write_manifest(folder, mine)) return std::string(kCreateDirError) + ": " + *err;
  return true;
}

// The frames still to render, ascending: the shared range's absent or
// incomplete frames, or the whole range.
std::vector<uint32_t> frames_to_render(const std::string& folder, const Span& span, const draft::Budget& b) {
  if (span.shared) return missing_frames(folder, span.range, b.width, b.height);
  std::vector<uint32_t> all(span.range.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = span.range.first + i;
  return all;
}

bool listed(const std::vector<uint32_t>& sorted, uint32_t i) { return std::binary_search(sorted.begin(), sorted.end(), i); }

// Whether any listed frame lies in [first, first + n).
bool any_listed(const std::vector<uint32_t>& sorted, uint32_t first, uint32_t n) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), first);
  return it != sorted.end() && *it - first < n;
}

void log_range_done(std::string_view job, const Span& span, size_t rendered, const std::string& folder) {
  logger()->info("{} frames {} done: {} rendered, {} already there, in {}", job, range_text(span.range), rendered,
                 span.range.size() - rendered, folder);
}

}  // namespace

std::vector<SubFrame> sub_frames(float t, uint32_t index, uint32_t count, float shutter, uint32_t samples,
                                 bool blur_on) {
  if (!blur_on || samples <= 1 || !(shutter > 0.0f)) return {SubFrame{t, index}};
  const float step = 1.0f / static_cast<float>(count > 1 ? count - 1 : 1);
  std::vector<SubFrame> out;
  for (uint32_t k = 0; k < samples; ++k) {
    const float offset = (static_cast<float>(k) + 0.5f) / static_cast<float>(samples) - 0.5f;
    out.push_back({num::clamp(t + step * shutter * offset, 0.0f, 1.0f), index * 31u + k});
  }
  return out;
}

draft::Budget document_budget(draft::Budget asked, const presets::Format& format) {
  draft::Budget b = asked;
  if (format.aspect && format.aspect->h > 0.0f) {
    const double w = static_cast<double>(format.aspect->w) * b.height / static_cast<double>(format.aspect->h);
    b.width = num::round_cast<uint32_t>(w);
  }
  return sequence_budget(even_size(b), true);
}

std::string reel_frames_folder(const document::Scene& doc) { return fmt::format("renders/{}-frames", doc.meta.name); }

Manifest reel_manifest(const ReelRequest& request, const document::Scene& doc, const draft::Budget& budget) {
  return run_manifest(request.document, doc, job_words("reel", fmt::format("fps={}", request.fps), budget, request.clay),
                      request.tier);
}

Result<Written> render_scene_shot(const ShotRequest& request, denoise::Hook& hook) {
  auto setup = load(request.document, {request.spp, request.width, request.height});
  if (!setup) return failed();
  const document::Scene& doc = setup->doc;
  const document::Shot* shot = doc.find_shot(request.shot);
  if (!shot) return scene_error(fmt::format("no shot '{}' in {}", request.shot, request.document));
  if (auto err = document::check_shot_size(*shot, request.frames)) return scene_error(*err);

  DocJob job(doc, setup->budget, request.clay);
  if (auto reason = job.validate(*shot))
    return scene_error(fmt::format("unknown model '{}' or shot '{}': {}", model_name(doc.model), request.shot, *reason));
  const auto span = span_of(request.frame_range, request.frames);
  if (!span) return failed();
  const Manifest mine = run_manifest(
      request.document, doc,
      job_words("scene", fmt::format("shot={} frames={}", request.shot, request.frames), job.budget(), request.clay),
      request.tier);
  auto opened = open_frames(request.folder, span->shared, mine);
  if (auto* err = std::get_if<std::string>(&opened)) return *err;
  if (!std::get<bool>(opened)) return failed();
  const std::vector<uint32_t> todo = frames_to_render(request.folder, *span, job.budget());
  const std::string name = fmt::format("scene {} :: {}", doc.meta.name, request.shot);
  if (span->shared && todo.empty()) {
    log_range_done(name, *span, 0, request.folder);
    return Written{0, span->range.size()};
  }
  if (auto err = job.open_device("scene")) return *err;

  const Pace pace = Pace::with_progress(span->job(name), span->range.size(), request.folder);
  auto done = static_cast<uint32_t>(span->range.size() - todo.size());
  for (const uint32_t i : todo) {
    auto frame = job.frame_blurred(*shot, shot_time(i, request.frames), i, request.frames);
    if (auto* err = std::get_if<std::string>(&frame)) return *err;
    Traced& f = std::get<Traced>(frame);
    const image::Image picture = job.develop_frame(f, hook);
    if (auto err = write_frame(request.folder, i, picture)) return std::string(kWriteFrameError) + ": " + *err;
    pace.tick(++done);
  }
  pace.finish();
  if (span->shared) {
    log_range_done(name, *span, todo.size(), request.folder);
    return Written{static_cast<uint32_t>(todo.size()), static_cast<uint32_t>(span->range.size() - todo.size())};
  }
  logger()->info("scene {} shot {} done: {} frames in {}", doc.meta.name, request.shot, request.frames,
                 request.folder);
  return Written{request.frames, 0};
}

Result<Written> render_alpha_shot(const ShotRequest& request, denoise::Hook& hook) {
  auto setup = load(request.document, {request.spp, request.width, request.height});
  if (!setup) return failed();
  const document::Scene& doc = setup->doc;
  const std::string bad = fmt::format("bad model/shot for {}:{}", request.document, request.shot);
  const document::Shot* shot = doc.find_shot(request.shot);
  if (!shot) return scene_error(bad);
  if (auto err = document::check_shot_size(*shot, request.frames)) return scene_error(*err);

  DocJob job(doc, setup->budget, false);
  if (auto reason = job.validate(*shot)) return scene_error(bad + ": " + *reason);
  const auto span = span_of(request.frame_range, request.frames);
  if (!span) return failed();
  const Manifest mine = run_manifest(
      request.document, doc,
      job_words("alpha", fmt::format("shot={} frames={}", request.shot, request.frames), job.budget(), false),
      request.tier);
  auto opened = open_frames(request.folder, span->shared, mine);
  if (auto* err = std::get_if<std::string>(&opened)) return *err;
  if (!std::get<bool>(opened)) return failed();
  const std::vector<uint32_t> todo = frames_to_render(request.folder, *span, job.budget());
  const std::string name = fmt::format("alpha {} :: {}", doc.meta.name, request.shot);
  if (span->shared && todo.empty()) {
    log_range_done(name, *span, 0, request.folder);
    return Written{0, span->range.size()};
  }
  if (auto err = job.open_device("alpha")) return *err;

  const Pace pace = Pace::with_progress(span->job(name), span->range.size(), request.folder);
  auto done = static_cast<uint32_t>(span->range.size() - todo.size());
  for (const uint32_t i : todo) {
    auto frame = job.alpha_frame(*shot, shot_time(i, request.frames), i, hook);
    if (auto* err = std::get_if<std::string>(&frame)) return *err;
    if (auto err = write_frame(request.folder, i, std::get<image::Image>(frame)))
      return std::string(kWriteFrameError) + ": " + *err;
    pace.tick(++done);
  }
  pace.finish();
  if (span->shared) {
    log_range_done(name, *span, todo.size(), request.folder);
    return Written{static_cast<uint32_t>(todo.size()), static_cast<uint32_t>(span->range.size() - todo.size())};
  }
  logger()->info("alpha {} shot {} done: {} frames in {}", doc.meta.name, request.shot, request.frames,
                 request.folder);
  return Written{request.frames, 0};
}

Result<Written> render_reel(const ReelRequest& request, denoise::Hook& hook) {
  auto setup = load(request.document, {request.spp, request.width, request.height});
  if (!setup) return failed();
  const document::Scene& doc = setup->doc;
  if (doc.shots.empty()) return scene_error(fmt::format("no shots in {}", request.document));
  if (auto err = document::check_reel_size(doc, request.fps)) return scene_error(*err);
  uint32_t total = 0;  // within the reel limit, checked above
  for (const document::Shot& shot : doc.shots)
    total += static_cast<uint32_t>(document::shot_frames(shot, request.fps));

  const auto span = span_of(request.frame_range, total);
  if (!span) return failed();
  DocJob job(doc, setup->budget, request.clay);
  const std::string folder = reel_frames_folder(doc);
  auto opened = open_frames(folder, span->shared, reel_manifest(request, doc, job.budget()));
  if (auto* err = std::get_if<std::string>(&opened)) return *err;
  if (!std::get<bool>(opened)) return failed();
  const std::vector<uint32_t> todo = frames_to_render(folder, *span, job.budget());
  const std::string name = fmt::format("reel {} ({} shots)", doc.meta.name, doc.shots.size());
  if (span->shared && todo.empty()) {
    log_range_done(name, *span, 0, folder);
    return Written{0, span->range.size()};
  }
  if (auto err = job.open_device("reel")) return *err;

  const Pace pace = Pace::with_progress(span->job(name), span->range.size(), folder);
  auto done = static_cast<uint32_t>(span->range.size() - todo.size());
  uint32_t g = 0;
  for (const document::Shot& shot : doc.shots) {
    const auto n = static_cast<uint32_t>(document::shot_frames(shot, request.fps));
    // A shot with nothing to render here is left to the runs of other
    // ranges, validation included.
    if (!any_listed(todo, g, n)) {
      g += n;
      continue;
    }
    if (auto reason = job.validate(shot))
      return scene_error(fmt::format("unknown model '{}' or shot '{}': {}", model_name(doc.model), shot.id, *reason));
    for (uint32_t i = 0; i < n; ++i, ++g) {
      if (!listed(todo, g)) continue;
      auto frame = job.frame_blurred(shot, shot_time(i, n), g, n);
      if (auto* err = std::get_if<std::string>(&frame)) return *err;
      Traced& f = std::get<Traced>(frame);
      const image::Image picture = job.develop_frame(f, hook);
      if (auto err = write_frame(folder, g, picture)) return std::string(kWriteFrameError) + ": " + *err;
      pace.tick(++done);
    }
  }
  pace.finish();
  if (span->shared) {
    log_range_done(name, *span, todo.size(), folder);
    logger()->info("reel {}: encode with --encode-only once every frame is in {}", doc.meta.name, folder);
    return Written{static_cast<uint32_t>(todo.size()), static_cast<uint32_t>(span->range.size() - todo.size())};
  }
  if (auto failed = encode_reel(request.fps, folder, request.output)) {
    std::fprintf(stderr, "%s\n", text::escape_controls(*failed).c_str());
  } else {
    logger()->info("reel {}: {} frames -> {}", doc.meta.name, g, request.output);
  }
  return Written{g, 0};
}

}  // namespace morvane::offscreen
