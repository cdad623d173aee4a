// The prism window's frames at its own size, 1280 x 800, in a window on a
// private Xvfb (started here, ended by its pid), on lavapipe.
//
// RasterFrame: one raster frame as the window draws it: acquire the
// surface texture, draw the glass solid with depth, submit, present. The
// counter "fps" is frames per second of wall time.
//
// SpectralFrame: one spectral frame while the caustic still fills (2
// million photons, one camera sample per pixel, the accumulation's view,
// present), and one once the caustic holds the still's budget (no photons).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "prism/prism_window.h"
#include "prism/renderer.h"
#include "window/window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace prism = morvane::prism;
namespace harness = morvane::harness;
namespace window = morvane::window;

// Xvfb with a screen larger than the window, for the whole run.
class Xvfb {
 public:
  Xvfb() {
    for (int n = 180 + getpid() % 100; n < 400 && pid_ <= 0; ++n) {
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists(sock)) continue;
      const std::string display = ":" + std::to_string(n);
      std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
      posix_spawn_file_actions_destroy(&fa);
      for (int i = 0; i < 200 && pid_ > 0 && !fs::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      if (pid_ > 0 && fs::exists(sock)) display_ = display;
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Bench {
  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<window::Window> window;
  std::string error;
};

// One window for every benchmark: opening it is not what is measured.
Bench& bench() {
  static Bench b = [] {
    Bench made;
    made.xvfb = std::make_unique<Xvfb>();
    if (made.xvfb->display().empty()) {
      made.error = "Xvfb did not start";
      return made;
    }
    setenv("DISPLAY", made.xvfb->display().c_str(), 1);
    window::WindowSpec spec{"prism bench", 1280, 800, "bench"};
    auto opened = window::Window::open(spec);
    if (auto* e = std::get_if<std::string>(&opened)) {
      made.error = *e;
      return made;
    }
    made.window = std::get<std::unique_ptr<window::Window>>(std::move(opened));
    return made;
  }();
  return b;
}

template <class T>
T* made(benchmark::State& state, morvane::gpu::Result<T>& r) {
  if (auto* e = std::get_if<std::string>(&r)) {
    state.SkipWithError(e->c_str());
    return nullptr;
  }
  return &std::get<T>(r);
}

// Acquires, draws with `draw`, presents; false (and the benchmark skipped)
// on an error.
template <class Draw>
bool frame(benchmark::State& state, window::Window& w, Draw&& draw) {
  auto acquired = w.acquire();
  if (auto* e = std::get_if<std::string>(&acquired)) {
    state.SkipWithError(e->c_str());
    return false;
  }
  auto& f = std::get<std::optional<window::Window::SurfaceFrame>>(acquired);
  if (!f) return true;
  morvane::gpu::MaybeError err = draw(f->view.get());
  if (!err) err = w.present_surface(std::move(*f));
  if (err) state.SkipWithError(err->c_str());
  return !err;
}

void RasterFrame(benchmark::State& state) {
  Bench& b = bench();
  if (!b.window) return state.SkipWithError(b.error.c_str());
  window::Window& w = *b.window;
  const window::Size size = w.surface_size();
  auto r = prism::Renderer::create(w.gpu(), w.surface_format(), size.width, size.height);
  prism::Renderer* renderer = made(state, r);
  if (renderer == nullptr) return;
  harness::Scene scene = harness::default_scene();
  for (auto _ : state) {
    scene.camera.yaw += 0.001f;  // the window redraws because something moved
    if (!frame(state, w, [&](auto view) { return renderer->render(scene, view); })) return;
  }
  (void)w.gpu().wait_idle();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["width"] = size.width;
  state.counters["height"] = size.height;
}
BENCHMARK(RasterFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void SpectralFrame(benchmark::State& state) {
  Bench& b = bench();
  if (!b.window) return state.SkipWithError(b.error.c_str());
  window::Window& w = *b.window;
  const window::Size size = w.surface_size();
  const bool filling = state.range(0) == 1;
  auto p = prism::PhotonTracer::create(w.gpu(), 512, 512);
  prism::PhotonTracer* photons = made(state, p);
  if (photons == nullptr) return;
  auto t = prism::Tracer::create(w.gpu(), size.width, size.height, *photons, false);
  prism::Tracer* tracer = made(state, t);
  auto a = prism::AccumPresenter::create(w.gpu(), w.surface_format());
  prism::AccumPresenter* present = made(state, a);
  if (tracer == nullptr || present == nullptr) return;
  if (auto e = present->bind(*tracer)) return state.SkipWithError(e->c_str());
  const harness::Scene scene = harness::default_scene();
  for (auto _ : state) {
    if (filling)
      if (auto e = photons->dispatch(scene, prism::kWindowPhotonsPerFrame)) return state.SkipWithError(e->c_str());
    if (auto e = tracer->render(scene)) return state.SkipWithError(e->c_str());
    if (!frame(state, w, [&](auto view) { return present->draw(view); })) return;
  }
  (void)w.gpu().wait_idle();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SpectralFrame)->Arg(1)->Arg(0)->ArgName("photons")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
