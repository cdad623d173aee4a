// What the rig commands share beyond their arguments: a motion file read,
// compiled against the loaded rig and appended to its clips.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "gltf/rig_import.h"

namespace morvane::cli {

// Every rig command frames the rest pose to this size.
inline constexpr float kRigSize = 2.2f;

// Reads the .anim file, compiles it against `rig` (warnings go to standard
// error) and appends the clip; returns the new clip's index, or the fatal
// text "{flag}: --motion {path}: {reason}".
std::variant<std::size_t, std::string> append_motion(rig_import::Rigged& rig, const std::string& path,
                                                    std::string_view flag);

}  // namespace morvane::cli
