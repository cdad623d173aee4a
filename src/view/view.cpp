#include "view/view.h"

#include "scene/studios.h"
#include "util/env.h"
#include "util/log.h"
#include "view/app.h"
#include "view/controls.h"

namespace morvane::view {
namespace {

// While converged and idle the loop sleeps in the window system; this
// bounds the sleep so that a saved scene file still shows within a moment.
constexpr double kIdleWaitSeconds = 0.25;

// The rig viewer's studio: the hero studio from yaw 30, pitch 12 at 7.
constexpr float kRigYaw = 30.0f, kRigPitch = 12.0f, kRigDistance = 7.0f;

struct RigSubject {
  std::shared_ptr<const rig_import::Rigged> rig;
  std::size_t clip = 0;
};

ViewEnd run_app(RunOptions options, RigSubject subject);

}  // namespace

ViewEnd run(const std::optional<std::string>& scene_path) {
  return run(RunOptions{scene_path, env::get(kOpsWatchVar), std::nullopt});
}

ViewEnd run(RunOptions options) { return run_app(std::move(options), RigSubject{}); }

ViewEnd run_rig(rig_import::Rigged rig, std::size_t clip) {
  return run_app(RunOptions{}, RigSubject{std::make_shared<const rig_import::Rigged>(std::move(rig)), clip});
}

namespace {

ViewEnd run_app(RunOptions options, RigSubject subject) {
  // The socket is bound before any window opens, so that a taken explicit
  // port ends the run without a window flashing up.
  auto bound = bind_listener(port_plan(env::get(kPortVar)));
  if (auto* err = std::get_if<std::string>(&bound)) {
    log::get("morvane::view")->error("{}", *err);
    return ViewEnd{2, ""};
  }

  ViewApp app;
  app.commands = std::make_shared<CmdChannel>();
  app.ops_path = options.ops_path;
  if (options.mesh) {
    app.mesh = std::move(options.mesh);
    app.fixed_mesh = true;
  }
  if (subject.rig) {
    app.rig = std::move(subject.rig);
    app.clip = subject.clip;
    scene::LoadedScene studio;
    studio.scene = scene::hero_scene(kRigYaw, kRigPitch, kRigDistance);
    app.loaded = std::move(studio);
  }
  if (auto& listener = std::get<std::optional<Listener>>(bound)) {
    SocketOptions options;
    options.wake = [] { window::Window::wake(); };
    if (auto err = spawn_socket(*listener, app.commands, options)) return ViewEnd{0, *err};
  }

  window::WindowSpec spec;
  spec.title = "morvane view";
  spec.width = view_side(env::get(kViewWVar));
  spec.height = view_side(env::get(kViewHVar));
  auto opened = window::Window::open(spec);
  if (auto* err = std::get_if<std::string>(&opened)) {
    app.commands->close();
    return ViewEnd{0, *err};
  }
  app.window = std::get<std::unique_ptr<window::Window>>(std::move(opened));
  if (options.scene_path) load_scene(app, *options.scene_path);

  while (!app.quit) {
    if (app.idle)
      app.window->wait_events(kIdleWaitSeconds);
    else
      app.window->poll_events();
    for (const window::Event& e : app.window->take_events()) handle_event(app, e);
    if (app.quit) break;
    frame(app);
  }
  // Requests still waiting learn that the viewport has gone.
  app.commands->close();
  for (Cmd& c : app.commands->drain()) c.reply->send(gone_reply());
  app.tracer.reset();
  app.window.reset();
  return ViewEnd{0, app.fatal};
}

}  // namespace
}  // namespace morvane::view
