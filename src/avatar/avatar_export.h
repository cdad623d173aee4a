// The avatar as a self-contained rigged GLB: the bind-pose body with its
// nine materials, a skin over the avatar skeleton with socket names on the
// joints, and all fourteen clips baked to evenly spaced keys. The file
// follows the Farhold avatar conventions: the "FH_" names, the
// `farholdRole`, `farholdSockets` and `farholdAvatarVersion` extras and the
// socket and material names are part of the format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avatar/avatar.h"
#include "scene/gem_scene.h"
#include "util/json.h"

namespace morvane::avatar_export {

// The material names by avatar material k: "Skin", "Hair", "Eye_White",
// "Eyes", "Pupil", "Face_Dark", "Cloth", "Cloth_Dark", "Hair_Dark".
std::string_view material_name(uint32_t k);

// The whole file in memory: the glTF document (keys in ascending byte
// order, f32 numbers widened to f64) and its BIN chunk. An error for a
// vertex whose position or normal is not finite, and for a file that would
// pass the format's 4 GiB limit.
std::variant<std::vector<uint8_t>, std::string> glb_bytes(const avatar::ExportData& data);

// What a write produced, for the log line.
struct Written {
  uint64_t vertices = 0;
  uint64_t joints = 0;
};

// Builds the avatar for the scene's knobs and writes it to `out`, creating
// missing parent folders. The file is written beside its place and renamed
// into it, so it appears whole or not at all. Logs "avatar glb: {} verts,
// {} joints, {} clips -> {}" (target morvane::avatar_export).
std::variant<Written, std::string> write(const std::filesystem::path& out, const scene::GemScene& scene);

}  // namespace morvane::avatar_export
