// The viewport's pure rules: how big it traces, what the title says, how
// the mouse moves the camera, and which snapshot paths it writes. Kept
// apart from the window so they can be checked without one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scene/gem_scene.h"

namespace morvane::view {

inline constexpr const char* kViewWVar = "MORVANE_VIEW_W";
inline constexpr const char* kViewHVar = "MORVANE_VIEW_H";
inline constexpr const char* kOpsWatchVar = "MORVANE_OPS_WATCH";
inline constexpr double kDefaultViewSide = 760;
// Window sides are kept to what an X screen can show.
inline constexpr double kMaxViewSide = 8192;

inline constexpr uint32_t kFastCap = 64;
inline constexpr uint32_t kGoodCap = 4096;
inline constexpr uint32_t kIdleBatch = 8;
inline constexpr int kPresentEveryMs = 140;
inline constexpr float kLoopSeconds = 12.0f;

// A logical window side from the environment's text: a decimal number,
// 760 when unset, unparsable or not finite, then clamped to [1, 8192].
double view_side(std::optional<std::string_view> text);

struct TraceSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const TraceSize&) const = default;
};
// The traced image for a surface of w x h physical pixels: the long side
// at most 900, neither side below 64.
TraceSize trace_size(uint32_t w, uint32_t h);

// Samples per pixel the quality aims at.
inline uint32_t sample_cap(bool good) { return good ? kGoodCap : kFastCap; }

// What the title shows.
struct TitleFacts {
  std::string name;
  bool playing = false;
  float t = 0;
  bool clay = false;
  uint32_t spp = 0;
  bool good = false;
  std::optional<scene::Camera> camera;  // when a scene is loaded
  bool denoised = false;                // through the guided denoiser
};
std::string title_text(const TitleFacts& facts);

// Mouse edits of the camera.
void orbit(scene::Camera& camera, float dx, float dy);
void pan(scene::Camera& camera, float dx, float dy);
// `delta` is 0.1 per wheel line; clamped to +-0.33.
void zoom(scene::Camera& camera, float delta);

// Paths named over the control socket are confined to the viewport's
// working folder, so that another local process cannot make it write
// pictures anywhere or read any file: the path (relative to `working`, or
// absolute) with the links of its existing part resolved must lie inside
// `working` (itself resolved). With `follow_name` the last component is
// resolved too (a file to read); without, only its folder (a name to
// replace). Why not, or nothing.
std::optional<std::string> outside_folder(const std::string& path, const std::filesystem::path& folder,
                                          bool follow_name);

// Why a snapshot may not be written at `path`: it must end in ".png", lie
// inside the working folder, and not name a folder, pipe or device (a link
// by that name is replaced, as every output replaces its name). Nothing
// when it may.
std::optional<std::string> refuse_snapshot_path(const std::string& path, const std::filesystem::path& working);

// Why the socket's "open" may not read `path`: outside the working folder.
std::optional<std::string> refuse_open_path(const std::string& path, const std::filesystem::path& working);

// The P key's file: "renders/view-{s}.png" with s the whole seconds since
// the Unix epoch (0 before it).
std::string key_snapshot_path(int64_t unix_seconds);

}  // namespace morvane::view
