/*
 * Holds the prism window's input rules without any window: mode names and titles, the start mode
 * taken from an environment value, GLFW key numbers mapped to bench keys, and the edit each key
 * makes to a BenchState. press changes the shared scene or mode in place and returns a log line.
 * orbit and zoom edit only a CameraParams. scene_hash folds the camera, glass, solid, beam, wall,
 * softbox and caustic scale into one value, in a fixed order.
 */
#include "prism/controls.h"

#include <algorithm>
#include <cmath>

#include "util/hash.h"
#include "util/num.h"

namespace morvane::prism {
namespace {

constexpr float kBeamRadiusStep = 0.03f;
// The [ key stops here, so the beam keeps a width: from 0.05, one step gives 0.02, which is raised
// to 0.03.
constexpr float kMinBeamRadius = 0.03f;
constexpr float kBeamHeightStep = 0.15f;
constexpr float kBeamTiltStep = 0.02f;
// A 100-pixel drag turns the camera by 0.5 radians.
constexpr double kOrbitPerPixel = 0.005;
constexpr float kMaxPitch = 1.4f;
// Each wheel line scales the distance by 1 - 0.1 x lines: from 14, +1 line gives 12.6 and -1 line
// gives 15.4.
constexpr double kZoomPerLine = 0.1;
constexpr float kMinDistance = 2.0f;
constexpr float kMaxDistance = 40.0f;

// Floats are folded as the words hash::word gives them, and a vec3 as x, then y, then z.
uint64_t fold(uint64_t h, float v) { return hash::fold(h, hash::word(v)); }
uint64_t fold(uint64_t h, glm::vec3 v) { return fold(fold(fold(h, v.x), v.y), v.z); }

}  // namespace

std::string_view mode_title(Mode mode) {
  return mode == Mode::Spectral ? "spectral (path traced)" : "raster (fast)";
}

std::string_view mode_name(Mode mode) { return mode == Mode::Spectral ? "Spectral" : "Raster"; }

Mode start_mode(const std::optional<std::string>& env_value) {
  // An empty optional never equals the engaged "spectral", so a missing variable falls to raster.
  return env_value == std::optional<std::string>("spectral") ? Mode::Spectral : Mode::Raster;
}

// Any other key number gives nullopt, and the caller can then ignore the key.
std::optional<Key> key_from_glfw(int glfw_key) {
  switch (glfw_key) {
    case 91: return Key::LeftBracket;
    case 93: return Key::RightBracket;
    case 65: return Key::A;
    case 68: return Key::D;
    case 87: return Key::W;
    case 83: return Key::S;
    case 71: return Key::G;
    case 84: return Key::T;
    case 82: return Key::R;
    case 258: return Key::Tab;
    default: return std::nullopt;
  }
}

std::string press(BenchState& state, Key key) {
  harness::Scene& s = state.scene;
  switch (key) {
    // The floor is applied after subtracting. The ] key has no ceiling.
    case Key::LeftBracket: s.beam_radius = num::max(s.beam_radius - kBeamRadiusStep, kMinBeamRadius); return "";
    case Key::RightBracket: s.beam_radius += kBeamRadiusStep; return "";
    case Key::A: s.beam_origin.y += kBeamHeightStep; return "";
    case Key::D: s.beam_origin.y -= kBeamHeightStep; return "";
    // W and S change only the y of beam_dir, which fan_pair normalises with unit_or_zero, so one
    // step is not a fixed angle.
    case Key::W: s.beam_dir.y += kBeamTiltStep; return "";
    case Key::S: s.beam_dir.y -= kBeamTiltStep; return "";
    case Key::G:
      // Any name other than N-BK7, such as "stage", switches to N-BK7. The dereference expects
      // harness::glass to know both names.
      s.glass = *harness::glass(s.glass.name == "N-BK7" ? "N-SF11" : "N-BK7");
      return "glass -> " + s.glass.name;
    case Key::T:
      // A pyramid also becomes a tetrahedron here.
      s.shape = s.shape == harness::Shape::Tetrahedron ? harness::Shape::Prism : harness::Shape::Tetrahedron;
      return "shape -> " + std::string(harness::shape_name(s.shape));
    // Replaces the whole scene, camera included, but leaves the mode as it is.
    case Key::R: s = harness::default_scene(); return "";
    case Key::Tab:
      state.mode = state.mode == Mode::Spectral ? Mode::Raster : Mode::Spectral;
      return "mode -> " + std::string(mode_name(state.mode));
  }
  return "";
}

void orbit(harness::CameraParams& camera, double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  camera.yaw += static_cast<float>(kOrbitPerPixel * dx);
  // A positive dy lowers the pitch. The clamp keeps the eye short of straight above or below the
  // target, where the view's +Y up vector would line up with the view direction.
  camera.pitch = num::clamp(camera.pitch - static_cast<float>(kOrbitPerPixel * dy), -kMaxPitch, kMaxPitch);
}

void zoom(harness::CameraParams& camera, double lines) {
  if (!std::isfinite(lines)) return;
  // Ten or more lines make the factor zero or negative, and the clamp then gives 2.
  const float scaled = static_cast<float>(camera.distance * (1.0 - kZoomPerLine * lines));
  camera.distance = num::clamp(scaled, kMinDistance, kMaxDistance);
}

uint32_t photons_this_frame(uint64_t fired, uint64_t budget, uint32_t per_frame) {
  if (fired >= budget) return 0;
  // With a budget of 1000, 900 already fired and 256 per frame, this gives 100.
  return static_cast<uint32_t>(std::min<uint64_t>(per_frame, budget - fired));
}

uint64_t scene_hash(const harness::Scene& s) {
  uint64_t h = hash::kFoldStart;
  h = fold(fold(fold(fold(h, s.camera.target), s.camera.distance), s.camera.yaw), s.camera.pitch);
  h = fold(h, s.camera.fov);
  h = fold(fold(h, s.glass.b), s.glass.c);
  // Shape and sides are folded as integers, not as float words.
  h = hash::fold(hash::fold(h, static_cast<uint32_t>(s.shape)), s.sides);
  h = fold(fold(fold(fold(h, s.radius), s.length), s.roll), s.center);
  h = fold(fold(h, s.bevel), s.yaw);
  h = fold(fold(fold(fold(h, s.beam_lo_nm), s.beam_hi_nm), s.beam_origin), s.beam_dir);
  h = fold(fold(h, s.beam_radius), s.divergence);
  h = fold(fold(fold(fold(h, s.wall_point), s.wall_normal), s.wall_half_u), s.wall_half_v);
  h = fold(h, s.caustic_scale);
  h = fold(fold(fold(fold(h, s.light_pos), s.light_target), s.light_half_u), s.light_half_v);
  return fold(h, s.light_emit);
}

}  // namespace morvane::prism
