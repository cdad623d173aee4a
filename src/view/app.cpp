#include "view/app.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "gpu/gem_uniforms.h"
#include "ops/op_json.h"
#include "output/png.h"
#include "output/tonemap.h"
#include "recipes/registry.h"
#include "scene/preset.h"
#include "scene/recipe.h"
#include "scene/tier_keys.h"
#include "shaders/sources.h"
#include "tire/tire.h"
#include "util/files.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/num.h"
#include "view/controls.h"
#include "view/viewer_hud.h"

namespace morvane::view {
namespace {

auto logger() { return log::get("morvane::view"); }

// GLFW's numbers for the keys and buttons the viewport uses.
constexpr int kKeySpace = 32, kKeyC = 67, kKeyD = 68, kKeyG = 71, kKeyP = 80, kKeyR = 82, kKeyEscape = 256;
constexpr int kKeyLeftShift = 340, kKeyRightShift = 344;
constexpr int kButtonLeft = 0, kButtonMiddle = 2;

// Op files larger than this are refused rather than read.
constexpr std::uintmax_t kMaxOpsFile = 64u << 20;

// A clip plays for at least this long per pass.
constexpr double kMinClipSeconds = 0.001;
// Times closer than this pose the same.
constexpr float kPoseEpsilon = 1e-6f;

std::optional<std::filesystem::file_time_type> mtime_of(const std::string& path) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

bool time_driven(scene::Recipe r) {
  return r == scene::Recipe::tide || r == scene::Recipe::mark || r == scene::Recipe::jelly;
}

float fract(double v) { return static_cast<float>(v - std::floor(v)); }

void drop_mesh(ViewApp& app) {
  app.mesh.reset();
  app.tracer.reset();
  app.geometry_key.reset();
}

// Restarts accumulation on any change of what the tracer reads: the trace
// key, and every other byte of the uniform block (some traced fields sit in
// no key).
uint64_t accumulation_key(const scene::GemScene& s) {
  uint64_t h = hash::fold(hash::kFoldStart, static_cast<uint32_t>(scene::trace_key(s)));
  h = hash::fold(h, static_cast<uint32_t>(scene::trace_key(s) >> 32));
  const auto bytes = gpu::uniform_bytes(gpu::pack_uniforms(s, gpu::DispatchState{}));
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + i, 4);
    h = hash::fold(h, w);
  }
  return h;
}

std::string scene_name(const ViewApp& app) {
  if (app.rig) return app.clip < app.rig->clips.size() ? app.rig->clips[app.clip].name : "rig";
  if (!app.scene_path) return "(empty)";
  return std::filesystem::path(*app.scene_path).stem().string();
}

void update_title(ViewApp& app) {
  if (!app.window || !app.tracer) return;
  TitleFacts f{scene_name(app), app.playing, app.t, app.clay, app.tracer->frame, app.good, std::nullopt, app.denoised};
  if (app.loaded) f.camera = app.loaded->scene.camera;
  app.window->set_title(title_text(f));
}

void fail(ViewApp& app, const std::string& what) {
  if (app.fatal.empty()) app.fatal = what;
  app.quit = true;
}

// Seconds one pass of the rig's clip lasts (a clip past the list is the
// rest pose, played as 1 s).
double clip_seconds(const ViewApp& app) {
  if (app.clip >= app.rig->clips.size()) return 1.0;
  return std::max(double{app.rig->clips[app.clip].duration}, kMinClipSeconds);
}

// The working scene of this frame: the stored one, animated and clayed.
scene::GemScene working_scene(ViewApp& app) {
  scene::GemScene s = app.loaded->scene;
  if (app.rig) {
    // The clip drives the pose; the studio stays as loaded.
    if (app.playing) {
      const double secs = std::chrono::duration<double>(Clock::now() - app.play_start).count();
      app.t = fract(secs / clip_seconds(app));
    }
    if (app.clay) s.shade_clay = true;
    return s;
  }
  if (app.playing) {
    const double secs = std::chrono::duration<double>(Clock::now() - app.play_start).count();
    app.t = fract(secs / kLoopSeconds);
    if (time_driven(app.loaded->recipe)) app.geometry_time = app.t;
  }
  if (app.playing || app.hold) {
    if (auto anim = scene::recipe_anim_scene(app.loaded->recipe, app.t)) s = *anim;
  }
  if (app.clay) s.shade_clay = true;
  return s;
}

// Poses the rig when t moved. The tracer keeps its pipeline and only takes
// the new mesh (the same bits as a fresh tracer, without compiling the
// shader again for every pose of a playing clip). False when there is no
// mesh; a pose that failed is not tried again at the same time.
bool ensure_pose(ViewApp& app) {
  if (app.posed_t && std::fabs(app.t - *app.posed_t) <= kPoseEpsilon) return app.mesh.has_value();
  app.posed_t = app.t;
  auto posed = app.rig->pose(app.clip, app.t);
  if (auto* err = std::get_if<std::string>(&posed)) {
    // A playing clip tries every frame; say it once per kind of failure.
    if (*err != app.pose_error) logger()->error("view: pose: {}", *err);
    app.pose_error = *err;
    app.mesh.reset();
    app.tracer.reset();
    return false;
  }
  app.pose_error.clear();
  app.mesh = std::get<gem::GemMesh>(std::move(posed));
  if (app.tracer) {
    if (auto err = app.tracer->replace_mesh(*app.mesh)) {
      logger()->debug("view: pose needs a new tracer: {}", *err);
      app.tracer.reset();
    } else {
      ++app.run;  // the new pose's sums start from nothing
    }
  }
  return true;
}

// Builds the mesh when the geometry key moved; false when there is none.
bool ensure_mesh(ViewApp& app, const scene::GemScene& s) {
  if (app.rig) return ensure_pose(app);
  if (app.ops_path || app.fixed_mesh) return app.mesh.has_value();
  const auto& l = *app.loaded;
  const uint64_t key = scene::geo_key(l.recipe, s, l.cube_mat, app.geometry_time);
  if (app.mesh && app.geometry_key == key) return true;
  if (app.geometry_key == key) return false;  // this key failed before; wait for a change
  app.geometry_key = key;
  app.tracer.reset();
  app.mesh.reset();
  auto built = recipes::mesh(l.recipe, s, l.cube_mat, app.geometry_time);
  if (auto* err = std::get_if<std::string>(&built)) {
    logger()->error("view: mesh: {}", *err);
    return false;
  }
  app.mesh = std::get<gem::GemMesh>(std::move(built));
  logger()->debug("view: mesh rebuilt");
  return true;
}

bool ensure_tracer(ViewApp& app, TraceSize size) {
  if (app.tracer && app.tracer->width() == size.width && app.tracer->height() == size.height) return true;
  app.tracer.reset();
  std::optional<gpu::Decal> decal;
  if (app.decal) decal = gpu::Decal{app.decal->width, app.decal->height, app.decal->bytes};
  auto made = gpu::GemTracer::create(app.window->gpu(), size.width, size.height, *app.mesh, decal,
                                     shaders::gem_source());
  if (auto* err = std::get_if<std::string>(&made)) {
    // A mesh the tracer refuses stays on screen as the clear colour until
    // the files change.
    logger()->error("view: tracer: {}", *err);
    app.mesh.reset();
    // A playing rig would pose and refuse again on every frame.
    if (app.rig) app.playing = false;
    return false;
  }
  app.tracer.emplace(std::get<gpu::GemTracer>(std::move(made)));
  app.trace_key = 0;
  ++app.run;
  if (app.denoised) {
    if (auto err = app.tracer->keep_guides(true)) {
      logger()->error("view: denoise: {}", *err);
      app.denoised = false;
    }
  }
  return true;
}

// Turns the guided denoise of the shown image on or off. Turning it on
// starts the sums over, so that the guides cover the same samples.
std::optional<std::string> set_denoised(ViewApp& app, bool on) {
  if (app.tracer && app.tracer->keeps_guides() != on) {
    if (auto err = app.tracer->keep_guides(on)) return err;
    if (on) ++app.run;
  }
  app.denoised = on;
  update_title(app);
  return std::nullopt;
}

// The shown sums through the guided denoiser, when it is on and the tracer
// has guides for them; a filter that fails leaves them as they are.
void denoise_shown(ViewApp& app, std::vector<float>& sums) {
  if (!app.denoised || !app.tracer->keeps_guides()) return;
  if (!app.filter) {
    auto made = gpu::GuidedFilter::create(app.window->gpu());
    if (auto* err = std::get_if<std::string>(&made)) {
      logger()->error("view: denoise: {}", *err);
      app.denoised = false;
      return;
    }
    app.filter.emplace(std::get<gpu::GuidedFilter>(std::move(made)));
  }
  auto guides = app.tracer->readback_guides();
  if (auto* err = std::get_if<std::string>(&guides)) {
    logger()->error("view: denoise: {}", *err);
    return;
  }
  const Clock::time_point start = Clock::now();
  if (auto err = app.filter->apply(sums, std::get<std::vector<float>>(guides), app.tracer->width(),
                                   app.tracer->height())) {
    logger()->error("view: denoise: {}", *err);
    return;
  }
  app.denoise_seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

// How long the image on screen may stand before a newer one replaces it:
// the refresh, or while the shown image is denoised, long enough that the
// filter takes at most a quarter of the time (on a software GPU it takes
// seconds, and the samples and the socket wait while it runs).
std::chrono::milliseconds present_interval(const ViewApp& app) {
  const double ms = app.denoised ? 4000.0 * app.denoise_seconds : 0.0;
  return std::chrono::milliseconds(std::max(kPresentEveryMs, num::saturate_cast<int>(ms)));
}

void present_clear(ViewApp& app) {
  app.window->drop_frame();
  app.shown.reset();
  if (auto err = app.window->present()) fail(app, *err);
}

std::variant<image::Image, std::string> graded_image(ViewApp& app, const Shown& shown) {
  auto accum = app.tracer->readback_accum();
  if (auto* err = std::get_if<std::string>(&accum)) return *err;
  const uint32_t w = app.tracer->width(), h = app.tracer->height();
  std::vector<float>& sums = std::get<std::vector<float>>(accum);
  if (shown.denoised) denoise_shown(app, sums);
  image::Image img = offscreen::tonemap_gem(sums, w, h, shown.scene);
  if (img.bytes.size() < size_t{w} * h * 3) return std::string("hud stamp size mismatch");
  viewer_hud::stamp({img.bytes, w, h}, shown.playing, shown.clay, shown.t);
  return img;
}

void present_new(ViewApp& app, const scene::GemScene& working) {
  Shown shown{working, app.playing, app.clay, app.denoised, app.t, app.run};
  auto graded = graded_image(app, shown);
  if (auto* err = std::get_if<std::string>(&graded)) return fail(app, *err);
  const image::Image& img = std::get<image::Image>(graded);
  std::vector<uint8_t> rgba(size_t{img.width} * img.height * 4);
  for (size_t i = 0, n = size_t{img.width} * img.height; i < n; ++i) {
    rgba[i * 4] = img.bytes[i * 3];
    rgba[i * 4 + 1] = img.bytes[i * 3 + 1];
    rgba[i * 4 + 2] = img.bytes[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  app.last_presented_spp = app.tracer->frame;
  app.last_present = Clock::now();
  app.shown = shown;
  if (auto err = app.window->set_frame(rgba.data(), {img.width, img.height})) return fail(app, *err);
  if (auto err = app.window->present()) return fail(app, *err);
  update_title(app);
}

// The time of the previous frame per sample it added, smoothed.
void measure_samples(ViewApp& app) {
  const Clock::time_point now = Clock::now();
  if (app.frame_samples > 0) {
    const double per = std::chrono::duration<double>(now - app.frame_start).count() / app.frame_samples;
    app.sample_seconds = app.sample_seconds > 0 ? 0.7 * app.sample_seconds + 0.3 * per : per;
  }
  app.frame_start = now;
  app.frame_samples = 0;
}

// Up to 8 samples, but no more than fit in about one refresh.
uint32_t idle_batch(const ViewApp& app) {
  if (app.sample_seconds <= 0) return 1;
  const double fit = std::floor(kPresentEveryMs / 1000.0 / app.sample_seconds);
  return std::clamp(num::saturate_cast<uint32_t>(fit), 1u, kIdleBatch);
}

void watch_scene(ViewApp& app) {
  if (!app.scene_path) return;
  auto now = mtime_of(*app.scene_path);
  if (now && now != app.scene_mtime) load_scene(app, *app.scene_path);
}

void watch_ops(ViewApp& app) {
  if (!app.ops_path) return;
  auto now = mtime_of(*app.ops_path);
  if (app.ops_tried && now == app.ops_mtime) return;
  app.ops_tried = true;
  app.ops_mtime = now;
  std::string text;
  std::optional<std::string> err = files::read_whole(*app.ops_path, kMaxOpsFile, text);
  if (!err) {
    auto list = ops::parse_list(text);
    if (auto* e = std::get_if<json::Error>(&list)) {
      err = e->text();
    } else {
      const auto& ops = std::get<ops::OpList>(list);
      auto built = tire::mesh_from_ops(ops);
      if (auto* e2 = std::get_if<std::string>(&built)) {
        err = *e2;
      } else {
        app.mesh = std::get<gem::GemMesh>(std::move(built));
        app.tracer.reset();
        logger()->info("view: loaded {} ({} ops)", *app.ops_path, ops.size());
        return;
      }
    }
  }
  logger()->error("view: open ops {}: {}", *app.ops_path, *err);
}

void key_pressed(ViewApp& app, int key) {
  switch (key) {
    case kKeySpace:
      app.playing = !app.playing;
      if (app.playing) {
        app.good = false;
        app.hold = false;
        app.play_start = Clock::now();
      }
      break;
    case kKeyR:
      app.playing = false;
      app.hold = false;
      app.t = 0;
      app.geometry_time = 0;
      if (app.scene_path) load_scene(app, *app.scene_path);
      break;
    case kKeyC: app.clay = !app.clay; break;
    case kKeyD:
      if (auto err = set_denoised(app, !app.denoised)) logger()->error("view: denoise: {}", *err);
      break;
    case kKeyG:
      app.good = !app.good;
      update_title(app);
      break;
    case kKeyP: {
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
      const std::string path = key_snapshot_path(secs);
      auto saved = save_snapshot(app, path);
      if (auto* err = std::get_if<std::string>(&saved))
        logger()->error("view: snapshot failed: {}", *err);
      else
        logger()->info("view: snapshot {} at {} spp", path, std::get<uint32_t>(saved));
      break;
    }
    case kKeyEscape: app.quit = true; break;
    default: break;
  }
}

void cursor_moved(ViewApp& app, double x, double y) {
  if (app.dragging && app.loaded && app.cursor) {
    const auto dx = static_cast<float>(x - app.cursor->first);
    const auto dy = static_cast<float>(y - app.cursor->second);
    if (app.panning)
      pan(app.loaded->scene.camera, dx, dy);
    else
      orbit(app.loaded->scene.camera, dx, dy);
  }
  app.cursor = {x, y};
}

std::optional<std::string> text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (m == nullptr || m->type() != json::Type::string) return std::nullopt;
  return std::string(m->str());
}

json::Member member(std::string key, json::Value v) { return json::Member{std::move(key), {}, std::move(v)}; }

std::string ping_reply(const ViewApp& app) {
  return json::write_compact(json::Value::object({
      member("ok", json::Value::boolean(true)),
      member("scene", json::Value::string(json::lossy_utf8(app.scene_path.value_or("")))),
      member("spp", json::Value::integer(uint64_t{app.tracer ? app.tracer->frame : 0u})),
      member("quality", json::Value::string(app.good ? "good" : "fast")),
  }));
}

}  // namespace

bool load_scene(ViewApp& app, const std::string& path) {
  app.scene_path = path;
  app.scene_mtime = mtime_of(path);
  auto result = scene::load_preset(path);
  if (auto* err = std::get_if<std::string>(&result)) {
    logger()->error("view: open {}: {}", path, *err);
    return false;
  }
  auto& loaded = std::get<scene::LoadedScene>(result);
  if (app.rig) {
    // The rig stays the subject, undecorated; the file gives the studio.
    app.loaded = std::move(loaded);
    app.decal.reset();
    logger()->info("view: opened {}", path);
    return true;
  }
  auto decal = recipes::decal(loaded.recipe);
  if (auto* err = std::get_if<std::string>(&decal)) {
    logger()->error("view: open {}: {}", path, *err);
    return false;
  }
  const bool same_recipe = app.loaded && app.loaded->recipe == loaded.recipe;
  app.decal = std::get<std::optional<image::Image>>(std::move(decal));
  app.geometry_time = loaded.chip_t;
  app.loaded = std::move(loaded);
  // A save that leaves the geometry alone keeps the mesh and the tracer:
  // the keys decide what to rebuild on the next frame.
  // A new recipe brings its own decal, so the tracer goes too.
  if (!same_recipe) {
    if (app.ops_path || app.fixed_mesh)
      app.tracer.reset();
    else
      drop_mesh(app);
  }
  logger()->info("view: opened {}", path);
  return true;
}

void handle_event(ViewApp& app, const window::Event& event) {
  if (auto* k = std::get_if<window::KeyEvent>(&event)) {
    if (k->key == kKeyLeftShift || k->key == kKeyRightShift) app.shift = k->action != window::kRelease;
    if (k->action == window::kPress) key_pressed(app, k->key);
  } else if (auto* b = std::get_if<window::ButtonEvent>(&event)) {
    const bool pressed = b->action == window::kPress;
    if (b->button == kButtonLeft) {
      app.dragging = pressed;
      app.panning = pressed && ((b->mods & window::kModShift) != 0 || app.shift);
    } else if (b->button == kButtonMiddle) {
      app.dragging = pressed;
      app.panning = true;
    }
    if (!pressed) app.cursor.reset();
  } else if (auto* c = std::get_if<window::CursorEvent>(&event)) {
    cursor_moved(app, c->x, c->y);
  } else if (auto* s = std::get_if<window::ScrollEvent>(&event)) {
    if (app.loaded) {
      zoom(app.loaded->scene.camera, static_cast<float>(0.1 * s->dy));
      logger()->debug("view: zoom to distance {:.2f}", app.loaded->scene.camera.distance);
    }
  } else if (auto* r = std::get_if<window::ResizeEvent>(&event)) {
    if (auto err = app.window->configure(r->framebuffer)) fail(app, *err);
  } else if (std::holds_alternative<window::CloseEvent>(event)) {
    app.quit = true;
  }
}

std::string execute(ViewApp& app, const json::Value& request) {
  const std::optional<std::string> cmd = request.is_object() ? text_member(request, "cmd") : std::nullopt;
  if (cmd == "ping") return ping_reply(app);
  if (cmd == "open") {
    auto path = text_member(request, "path");
    if (!path) return error_reply("open needs path");
    std::error_code ec;
    if (auto refused = refuse_open_path(*path, std::filesystem::current_path(ec))) return error_reply(*refused);
    // A scene that fails to open is not shown as if it had: the window
    // clears. The rig viewer keeps its studio, since the rig is the subject.
    if (!app.rig) app.loaded.reset();
    return load_scene(app, *path) ? ok_reply() : error_reply("load failed (see log)");
  }
  if (cmd == "quality") {
    app.good = text_member(request, "mode") == "good";
    if (!app.good && app.tracer) app.tracer->frame = std::min(app.tracer->frame, kFastCap);
    update_title(app);
    return ok_reply();
  }
  if (cmd == "snapshot") {
    const std::string path = text_member(request, "path").value_or("renders/view-snapshot.png");
    auto saved = save_snapshot(app, path);
    if (auto* err = std::get_if<std::string>(&saved)) return error_reply(*err);
    return json::write_compact(json::Value::object({
        member("ok", json::Value::boolean(true)),
        member("path", json::Value::string(json::lossy_utf8(path))),
        member("spp", json::Value::integer(uint64_t{std::get<uint32_t>(saved)})),
    }));
  }
  if (cmd == "reset") {
    if (!app.scene_path) return error_reply("nothing open");
    load_scene(app, *app.scene_path);
    return ok_reply();
  }
  if (cmd == "play") {
    app.playing = true;
    app.hold = false;
    app.good = false;
    app.play_start = Clock::now();
    return ok_reply();
  }
  if (cmd == "pause") {
    app.playing = false;
    return ok_reply();
  }
  if (cmd == "time") {
    const json::Value* t = request.find("t");
    if (t != nullptr && t->type() == json::Type::number) {
      app.t = static_cast<float>(std::clamp(t->number().d, 0.0, 0.999));
      app.playing = false;
      app.hold = true;
      if (app.loaded && !app.rig && time_driven(app.loaded->recipe)) app.geometry_time = app.t;
    }
    return ok_reply();
  }
  if (cmd == "clay") {
    app.clay = !app.clay;
    return ok_reply();
  }
  if (cmd == "denoise") {
    // {"on": true|false} sets it; without "on" it toggles.
    const json::Value* on = request.find("on");
    if (on != nullptr && on->type() != json::Type::boolean) return error_reply("denoise: on must be true or false");
    const bool want = on != nullptr ? on->as_bool() : !app.denoised;
    if (auto err = set_denoised(app, want)) return error_reply(*err);
    return json::write_compact(json::Value::object({
        member("ok", json::Value::boolean(true)),
        member("denoise", json::Value::boolean(app.denoised)),
    }));
  }
  return error_reply("unknown cmd (ping|open|quality|snapshot|play|pause|clay|time)");
}

std::variant<uint32_t, std::string> save_snapshot(ViewApp& app, const std::string& path) {
  if (!app.window || !app.tracer || !app.loaded || !app.shown) return std::string("no scene loaded");
  std::error_code ec;
  if (auto refused = refuse_snapshot_path(path, std::filesystem::current_path(ec))) return *refused;
  auto graded = graded_image(app, *app.shown);
  if (auto* err = std::get_if<std::string>(&graded)) return *err;
  if (auto err = png::prepare_output(path)) return *err;
  if (auto err = png::write(path, std::get<image::Image>(graded))) return *err;
  return app.tracer->frame;
}

void frame(ViewApp& app) {
  app.idle = false;
  for (Cmd& c : app.commands->drain()) c.reply->send(execute(app, c.request));
  watch_scene(app);
  watch_ops(app);
  if (!app.loaded) {
    app.idle = true;
    return present_clear(app);
  }
  const scene::GemScene working = working_scene(app);
  if (!ensure_mesh(app, working)) {
    app.idle = true;
    return present_clear(app);
  }
  const window::Size surface = app.window->surface_size();
  if (!ensure_tracer(app, trace_size(surface.width, surface.height))) {
    app.idle = true;
    return present_clear(app);
  }
  const uint64_t key = accumulation_key(working);
  if (key != app.trace_key) {
    app.trace_key = key;
    app.tracer->frame = 0;
    ++app.run;
  }
  const uint32_t cap = sample_cap(app.good);
  measure_samples(app);
  if (app.tracer->frame < cap) {
    const uint32_t n = (app.dragging || app.playing) ? 1 : std::min(cap - app.tracer->frame, idle_batch(app));
    if (auto err = app.tracer->converge(working, n)) return fail(app, *err);
    app.frame_samples = n;
  }
  const uint32_t spp = app.tracer->frame;
  // A pause or a clay toggle on a converged image still changes the bar
  // and the title, so the image on screen must follow.
  const bool bar_changed = app.shown && (app.shown->playing != app.playing || app.shown->clay != app.clay ||
                                         app.shown->denoised != app.denoised);
  const bool new_run = app.shown && app.shown->run != app.run;
  const bool changed = spp != app.last_presented_spp || app.playing || !app.shown || bar_changed || new_run;
  const bool due = app.dragging || Clock::now() - app.last_present > present_interval(app);
  if ((changed && due) || !app.window->has_frame()) {
    present_new(app, working);
  } else if (auto err = app.window->present()) {
    fail(app, *err);
  }
  app.idle = !app.playing && !app.dragging && spp >= cap && app.last_presented_spp == spp && app.shown &&
             app.shown->playing == app.playing && app.shown->clay == app.clay &&
             app.shown->denoised == app.denoised && app.shown->run == app.run;
}

}  // namespace morvane::view
