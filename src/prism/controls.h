// The prism window's rules, apart from any window: its two modes and their
// titles, what each key does to the bench, mouse orbit and wheel zoom,
// and the hash of everything that alters the traced image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "prism/harness.h"

namespace morvane::prism {

enum class Mode { Raster, Spectral };

// The title the window takes when the mode changes: "raster (fast)" or
// "spectral (path traced)".
std::string_view mode_title(Mode mode);
// "Raster" or "Spectral", for the log.
std::string_view mode_name(Mode mode);

// The window's first title.
inline constexpr std::string_view kPrismTitle = "morvane — prism (phase 1)";

// Exactly "spectral" starts in spectral mode, anything else (or nothing)
// in raster mode.
Mode start_mode(const std::optional<std::string>& env_value);

// The keys the window answers, by physical position.
enum class Key { LeftBracket, RightBracket, A, D, W, S, G, T, R, Tab };

// GLFW's key number to one of the window's keys.
std::optional<Key> key_from_glfw(int glfw_key);

struct BenchState {
  harness::Scene scene = harness::default_scene();
  Mode mode = Mode::Raster;
};

// What a key press did, for the log: "glass -> N-BK7", "shape ->
// Tetrahedron", "mode -> Spectral"; empty when there is nothing to say.
std::string press(BenchState& state, Key key);

// Camera orbit by a cursor move of (dx, dy) pixels while the left button
// is held: yaw follows x, pitch follows y within [-1.4, 1.4]. Moves that
// are not finite are ignored.
void orbit(harness::CameraParams& camera, double dx, double dy);

// Wheel zoom by `lines` (a pixel delta counts 0.02 of a line): the
// distance shrinks by 10% per line, kept within [2, 40]. Deltas that are
// not finite are ignored.
void zoom(harness::CameraParams& camera, double lines);

// Photons a spectral frame fires when `fired` of the caustic's `budget`
// are already in it: up to `per_frame`, never past the budget. The caustic
// is read as energy, not averaged, so photons past the still's budget
// would brighten it beyond the still's look and in the end saturate its
// counters.
uint32_t photons_this_frame(uint64_t fired, uint64_t budget, uint32_t per_frame);

// A 64-bit multiply-xor hash over every field the window's tracers read:
// the camera, the glass, the solid, the beam, the wall, the softbox and
// the caustic scale. A changed hash restarts accumulation.
uint64_t scene_hash(const harness::Scene& scene);

}  // namespace morvane::prism
