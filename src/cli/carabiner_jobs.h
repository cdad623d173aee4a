// The material library's renders, with an optional budget that replaces
// the studio's own samples and size (the commands use the studio's; tests
// and tools render the same previews small).
#pragma once

#include <optional>
#include <string>

#include "cli/job.h"
#include "matlib/matlib.h"
#include "offscreen/draft.h"

namespace morvane::cli {

// One library material on its preview ball, written to `out`.
JobEnd render_material(const matlib::Material& m, const std::string& out, const std::optional<draft::Budget>& budget);

// Every library material into "{dir}/{name}.png", the folder created first.
JobEnd render_matlib(const std::string& dir, const std::optional<draft::Budget>& budget);

// The material of this name; an unknown name lists the library on
// standard error and ends with status 0.
JobEnd render_matball(const std::string& name, const std::string& out, const std::optional<draft::Budget>& budget);

}  // namespace morvane::cli
