#include "prism/prism_window.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "prism/controls.h"
#include "prism/passes.h"
#include "prism/renderer.h"
#include "prism/still.h"
#include "util/env.h"
#include "util/log.h"
#include "window/window.h"

namespace morvane::prism {
namespace {

using Clock = std::chrono::steady_clock;

auto logger() { return log::get("morvane::prism"); }

constexpr double kWidth = 1280;
constexpr double kHeight = 800;
constexpr int kButtonLeft = 0;
// The caustic grid of the window's photon pass (that of the wall still).
constexpr uint32_t kCausticRes = 512;
// A raster image that has not changed is drawn again this often, so that a
// window uncovered by another shows its picture again.
constexpr double kRasterRefreshSeconds = 0.25;
// How often the frame rate goes to the debug log.
constexpr auto kRateEvery = std::chrono::seconds(2);

struct App {
  std::unique_ptr<window::Window> window;
  BenchState state;
  std::optional<Renderer> renderer;
  std::optional<PhotonTracer> photons;
  std::optional<Tracer> tracer;
  std::optional<AccumPresenter> presenter;
  uint64_t photon_budget = still_photon_budget(false).photons;
  uint64_t photons_fired = 0;
  std::optional<uint64_t> traced_hash;
  bool dragging = false;
  std::optional<std::pair<double, double>> cursor;
  bool dirty = true;
  Clock::time_point last_draw{};
  uint32_t frames = 0;
  Clock::time_point rate_since = Clock::now();
  bool quit = false;
  std::string fatal;
};

void fail(App& app, const std::string& what) {
  if (app.fatal.empty()) app.fatal = what;
  app.quit = true;
}

template <class T>
bool open_into(App& app, std::optional<T>& into, gpu::Result<T> made) {
  if (auto* e = std::get_if<std::string>(&made)) {
    fail(app, *e);
    return false;
  }
  into.emplace(std::get<T>(std::move(made)));
  return true;
}

// A new drawable size: the surface, the depth target and the accumulation
// follow it; a size the device cannot take is refused and the old one kept.
void resize(App& app, window::Size size) {
  app.dirty = true;
  if (size.width == 0 || size.height == 0) return;  // minimised
  if (auto refused = check_target_size(app.window->gpu().limits(), size.width, size.height)) {
    logger()->warn("{}; keeping {} x {}", *refused, app.renderer->width(), app.renderer->height());
    return;
  }
  if (auto e = app.window->configure(size)) return fail(app, *e);
  if (auto e = app.renderer->resize(size.width, size.height)) return fail(app, *e);
  if (auto e = app.tracer->resize(size.width, size.height)) {
    // The sums of a huge window would not fit one buffer: the traced image
    // stays at its size and is stretched over the window.
    logger()->warn("{}; tracing at {} x {}", *e, app.tracer->width(), app.tracer->height());
    return;
  }
  if (auto e = app.presenter->bind(*app.tracer)) fail(app, *e);
}

void key_pressed(App& app, int glfw_key) {
  const auto key = key_from_glfw(glfw_key);
  if (!key) return;
  const Mode before = app.state.mode;
  const std::string said = press(app.state, *key);
  if (!said.empty()) logger()->info("{}", said);
  if (app.state.mode != before) app.window->set_title(mode_title(app.state.mode));
  app.dirty = true;
}

void handle_event(App& app, const window::Event& event) {
  if (auto* k = std::get_if<window::KeyEvent>(&event)) {
    if (k->action == window::kPress) key_pressed(app, k->key);
  } else if (auto* b = std::get_if<window::ButtonEvent>(&event)) {
    if (b->button != kButtonLeft) return;
    app.dragging = b->action == window::kPress;
    if (!app.dragging) app.cursor.reset();
  } else if (auto* c = std::get_if<window::CursorEvent>(&event)) {
    if (app.dragging && app.cursor) {
      orbit(app.state.scene.camera, c->x - app.cursor->first, c->y - app.cursor->second);
      app.dirty = true;
    }
    app.cursor = std::make_pair(c->x, c->y);
  } else if (auto* s = std::get_if<window::ScrollEvent>(&event)) {
    zoom(app.state.scene.camera, s->dy);
    app.dirty = true;
  } else if (auto* r = std::get_if<window::ResizeEvent>(&event)) {
    resize(app, r->framebuffer);
  } else if (std::holds_alternative<window::CloseEvent>(event)) {
    app.quit = true;
  }
}

void count_frame(App& app) {
  ++app.frames;
  const auto now = Clock::now();
  if (now - app.rate_since < kRateEvery) return;
  const double seconds = std::chrono::duration<double>(now - app.rate_since).count();
  logger()->debug("{} {} frames in {:.2f} s: {:.1f} fps", mode_name(app.state.mode), app.frames, seconds,
                  app.frames / seconds);
  app.frames = 0;
  app.rate_since = now;
}

// One sample per pixel more, and photons until the caustic holds as many
// as the wall still fires. Any change of the image starts both afresh.
gpu::MaybeError trace_spectral(App& app) {
  const harness::Scene& scene = app.state.scene;
  const uint64_t hash = scene_hash(scene);
  if (app.traced_hash != hash) {
    app.traced_hash = hash;
    app.tracer->restart();
    app.photons_fired = 0;
    if (auto e = app.photons->clear()) return e;
  }
  const uint32_t photons = photons_this_frame(app.photons_fired, app.photon_budget, kWindowPhotonsPerFrame);
  if (photons > 0) {
    if (auto e = app.photons->dispatch(scene, photons)) return e;
    app.photons_fired += photons;
  }
  return app.tracer->render(scene);
}

void draw(App& app) {
  const bool spectral = app.state.mode == Mode::Spectral;
  const bool stale = Clock::now() - app.last_draw > std::chrono::duration<double>(kRasterRefreshSeconds);
  if (!spectral && !app.dirty && !stale) return;
  if (spectral)
    if (auto e = trace_spectral(app)) return fail(app, *e);
  auto acquired = app.window->acquire();
  if (auto* e = std::get_if<std::string>(&acquired)) return fail(app, *e);
  auto& frame = std::get<std::optional<window::Window::SurfaceFrame>>(acquired);
  if (!frame) return;  // the surface has nothing to hand out this time
  const gpu::MaybeError drawn =
      spectral ? app.presenter->draw(frame->view.get()) : app.renderer->render(app.state.scene, frame->view.get());
  if (drawn) return fail(app, *drawn);
  if (auto e = app.window->present_surface(std::move(*frame))) return fail(app, *e);
  app.dirty = false;
  app.last_draw = Clock::now();
  count_frame(app);
}

bool minimised(const App& app) {
  const window::Size fb = app.window->framebuffer_size();
  return fb.width == 0 || fb.height == 0;
}

bool open_app(App& app) {
  window::WindowSpec spec;
  spec.title = std::string(kPrismTitle);
  spec.width = kWidth;
  spec.height = kHeight;
  spec.device_label = "device";
  auto opened = window::Window::open(spec);
  if (auto* e = std::get_if<std::string>(&opened)) {
    fail(app, *e);
    return false;
  }
  app.window = std::get<std::unique_ptr<window::Window>>(std::move(opened));
  app.state.mode = start_mode(env::get(kModeVar));
  const gpu::Gpu& gpu = app.window->gpu();
  const window::Size size = app.window->surface_size();
  return open_into(app, app.renderer, Renderer::create(gpu, app.window->surface_format(), size.width, size.height)) &&
         open_into(app, app.photons, PhotonTracer::create(gpu, kCausticRes, kCausticRes)) &&
         open_into(app, app.tracer, Tracer::create(gpu, size.width, size.height, *app.photons, false)) &&
         open_into(app, app.presenter, AccumPresenter::create(gpu, app.window->surface_format()));
}

}  // namespace

std::string run_window() {
  App app;
  if (open_app(app))
    if (auto e = app.presenter->bind(*app.tracer)) fail(app, *e);
  while (!app.quit) {
    const bool busy = app.state.mode == Mode::Spectral || app.dirty;
    if (busy && !minimised(app))
      app.window->poll_events();
    else
      app.window->wait_events(kRasterRefreshSeconds);
    for (const window::Event& e : app.window->take_events()) handle_event(app, e);
    if (app.quit) break;
    // A minimised window has no pixels to draw into.
    if (minimised(app)) continue;
    draw(app);
  }
  app.presenter.reset();
  app.tracer.reset();
  app.photons.reset();
  app.renderer.reset();
  app.window.reset();
  return app.fatal;
}

}  // namespace morvane::prism
