// The rig writer: a copy of a rigged GLB with one clip appended as a glTF
// animation. Everything already in the file survives; the new keys go into
// the BIN chunk after the old bytes, each accessor on a view of its own.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "gltf/glb.h"
#include "gltf/rig_import.h"

namespace morvane::rig_export {

using Bin = glb::Bin;

// f32 values as a view and an accessor of their own, with the per-component
// "min" and "max" when asked. Returns the accessor's index.
std::size_t push_f32(Bin& bin, std::span<const float> values, uint32_t components, std::string_view type,
                     bool with_min_max);

// A clip the writer can put in a file: every channel targets an existing
// node, has keys whose times are finite, not negative and strictly
// increasing, and finite values of the right count. Nothing, or the reason.
std::optional<std::string> check_clip(const rig_import::Clip& clip, std::size_t node_count);

// Reads `in_path`, appends `clip` and writes `out_path` through a temporary
// file renamed into place (so out == in is safe and a failure leaves any
// existing output as it was). Only files whose data all lies in the BIN
// chunk are taken: a view of another buffer, or a first buffer with a
// "uri", is refused before anything is written. Nothing on success, else
// the error text. Logs "rig-export: clip ..." at info.
std::optional<std::string> export_clip(const std::string& in_path, const std::string& out_path,
                                       const rig_import::Clip& clip);

}  // namespace morvane::rig_export
