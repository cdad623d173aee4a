// The live viewport: one window that shows the current state of a scene
// file (and optionally an op file), traced progressively on the main
// thread, driven by keys, the mouse and the control socket.
#pragma once

#include <optional>
#include <string>

#include "gpu/gem_mesh.h"
#include "gltf/rig_import.h"

namespace morvane::view {

// How a viewport run ended: a fatal error text, or an exit status (2 when
// the explicitly requested control port is taken).
struct ViewEnd {
  int status = 0;
  std::string fatal;
};

// Runs the viewport until the window closes (Escape, the close button).
// The op file to watch is MORVANE_OPS_WATCH.
ViewEnd run(const std::optional<std::string>& scene_path);

struct RunOptions {
  std::optional<std::string> scene_path;
  std::optional<std::string> ops_path;  // the op file whose mesh is shown
  std::optional<gem::GemMesh> mesh;     // a fixed subject (when no op file)
};
ViewEnd run(RunOptions options);

// The rig viewer: the rig posed by `clip` (the rest pose when the index is
// past its clips) in the hero studio seen from yaw 30, pitch 12 at
// distance 7. Play, pause and time drive the clip; no scene file is open.
ViewEnd run_rig(rig_import::Rigged rig, std::size_t clip);

// Opens a JSON scene document or packed document: its shot (MORVANE_SHOT,
// else the first) at time 0 with its camera and style, written as a scene
// file (and its op file) into a private temporary folder, then viewed.
// Problems with the document are printed on standard error ("open: ...").
ViewEnd open_doc(const std::string& path);

}  // namespace morvane::view
