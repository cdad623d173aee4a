// The optical bench's parameter record: the glass, the convex solid, the
// collimated beam, the wall that catches the spectrum, one softbox and an
// orbit camera; its default and darkside presets, the camera matrix, the
// softbox frame, the solid's planes and the CPU refraction of the beam's
// centre lines (the fan pair the darkside tracer draws in the air).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace morvane::harness {

enum class Shape : uint8_t { Prism = 0, Tetrahedron = 1, Pyramid = 2 };

// "Prism", "Tetrahedron" or "Pyramid".
std::string_view shape_name(Shape shape);

struct CameraParams {
  glm::vec3 target{2.5f, 0.0f, 0.0f};
  float distance = 14.0f;
  float yaw = 1.571f;
  float pitch = 0.18f;
  float fov = 0.80285144f;  // vertical, radians

  // target + distance x (cos yaw cos pitch, sin pitch, sin yaw cos pitch).
  glm::vec3 eye() const;
  // Projection x view, column vectors, depth range [0, 1], near 0.05, far 100.
  glm::mat4 view_proj(float aspect) const;
};

struct GlassPreset {
  std::string name;
  glm::vec3 b{0.0f};  // Sellmeier B1..B3
  glm::vec3 c{0.0f};  // Sellmeier C1..C3, square micrometres
};

// The named glass of the scene presets ("N-BK7", "N-SF11", "stage", ...).
std::optional<GlassPreset> glass(std::string_view name);

struct Scene {
  GlassPreset glass;
  uint32_t sides = 3;
  float radius = 1.2f;
  float length = 3.0f;
  float roll = 0.52f;
  glm::vec3 center{0.0f};
  float bevel = 0.0f;
  float yaw = 0.0f;
  Shape shape = Shape::Prism;
  float beam_lo_nm = 410.0f;
  float beam_hi_nm = 680.0f;
  glm::vec3 beam_origin{-5.0f, 0.0f, 0.0f};
  glm::vec3 beam_dir{1.0f, 0.05f, 0.0f};
  float beam_radius = 0.3f;
  float divergence = 0.0f;
  uint32_t width = 1280;
  uint32_t height = 800;
  uint32_t spp = 256;
  float bloom = 0.0f;
  // The wall's centre sits where the default prism's fan arrives: an N-SF11
  // prism deviates the beam by some 65 degrees, so at x = 7.5 the spectrum
  // runs from y = -13.7 (red) to -21.3 (violet). Centred on y = 0 the wall
  // would catch none of it.
  glm::vec3 wall_point{7.5f, -17.5f, 0.0f};
  glm::vec3 wall_normal{-1.0f, 0.0f, 0.0f};
  float wall_half_u = 7.0f;
  float wall_half_v = 5.0f;
  float caustic_scale = 0.02f;
  glm::vec3 light_pos{-2.5f, 5.0f, 3.0f};
  glm::vec3 light_target{0.0f};
  float light_half_u = 2.2f;
  float light_half_v = 1.6f;
  float light_emit = 0.0f;
  CameraParams camera;
};

// The bench's own default, without reading the environment (the window
// starts from it and its reset key restores it).
Scene default_scene();

// The default with MORVANE_SHAPE read once (exactly "tet" gives the
// tetrahedron), seen by the still's camera: the prism and the spectrum's
// landing on the wall in one frame.
Scene headless_scene();

// The darkside preset. A shape text of at least three characters beginning
// "pyr" gives the pyramid variant, turned about +Y by `angle_text` in
// degrees when that parses as a finite real.
Scene darkside_scene(const std::string* shape_text, const std::string* angle_text);

// The softbox as the tracer sees it: centre, half-extent vectors whose
// cross product faces the target, and grey radiance.
struct SoftboxFrame {
  glm::vec3 pos{0.0f};
  glm::vec3 u{0.0f};
  glm::vec3 v{0.0f};
  glm::vec3 emit{0.0f};
};
SoftboxFrame softbox_frame(const Scene& scene);

// One face of the solid: inside is n . x <= d.
struct Plane {
  glm::vec3 n{0.0f};
  float d = 0.0f;
};

// The world-space planes the fan trace uses: the pyramid's faces and
// chamfers turned by its yaw, else the prism's (the tetrahedron too).
std::vector<Plane> fan_planes(const Scene& scene);

// One refraction of the beam through the solid.
struct FanInfo {
  glm::vec3 entry{0.0f};
  glm::vec3 origin{0.0f};      // midpoint of the red and violet exit points
  glm::vec3 dir_red{0.0f};     // unit exit direction at beam_hi_nm
  glm::vec3 dir_violet{0.0f};  // unit exit direction at lam_lo
  float lam_lo = 0.0f;         // the shortest wavelength that still leaves
};

struct FanPair {
  std::optional<FanInfo> fan1;
  std::optional<FanInfo> fan2;
  float blend = 1.0f;  // the share of fan 1
};

// Seven parallel lines across the beam, refracted through the solid.
FanPair fan_pair(const Scene& scene);

// One counted line's fan: the line enters at `entry` through the face of
// normal `entry_normal`, travelling along `dir`.
FanInfo fan_info_from(const Scene& scene, const std::vector<Plane>& planes, glm::vec3 entry, glm::vec3 entry_normal,
                      glm::vec3 dir);

// The refraction of one wavelength through the solid: the exit point and
// direction, or nothing when it cannot leave.
struct Exit {
  glm::vec3 point{0.0f};
  glm::vec3 dir{0.0f};
};
std::optional<Exit> trace_wavelength(const Scene& scene, const std::vector<Plane>& planes, glm::vec3 entry,
                                     glm::vec3 entry_normal, glm::vec3 dir, float lambda_nm);

// Sellmeier index of the scene's glass at `lambda_nm`.
float glass_index(const GlassPreset& glass, float lambda_nm);

// v at unit length, or zero when it has no finite direction.
glm::vec3 unit_or_zero(glm::vec3 v);

}  // namespace morvane::harness
