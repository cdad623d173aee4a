// The live viewport: one window that shows the current state of a scene
// file (and optionally an op file), traced progressively on the main
// thread, driven by keys, the mouse and the control socket.
#pragma once

#include <optional>
#include <string>

namespace morvane::view {

// How a viewport run ended: a fatal error text, or an exit status (2 when
// the explicitly requested control port is taken).
struct ViewEnd {
  int status = 0;
  std::string fatal;
};

// Runs the viewport until the window closes (Escape, the close button).
ViewEnd run(const std::optional<std::string>& scene_path);

}  // namespace morvane::view
