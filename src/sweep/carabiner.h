// The carabiner: a climbing carabiner with a knurled screw gate and a
// braided cord wound through it, assembled from the sweep generators in
// the studio's Y-up space (it lies in the plane z = 0, about 2.2 wide and
// 3.2 tall), its label print and its studio.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <glm/vec3.hpp>

#include "gpu/gem_mesh.h"
#include "output/image.h"
#include "scene/gem_scene.h"
#include "sweep/sweep.h"

namespace morvane::sweep {

// Position and unit tangent on the carabiner's spine (Catmull-Rom of its
// eleven control points, 52 samples a segment) at fraction x; x outside
// [0, 1] is held to the nearest end.
std::pair<glm::vec3, glm::vec3> frame_at(float x);

// The radius of the knurled sleeve at height h of its length and
// around-fraction f (two crossing helical knurl families inside a band,
// a swell at both ends).
float sleeve_radius(float h, float f);

// The nine pieces merged in order: body, gate foot, rivet, gate barrel,
// knurled sleeve, gate barrel, gate nose, upper cord, lower cord. Only
// seed mod 7 matters: it turns the two cords' helices.
Mesh carabiner_mesh(uint32_t seed);

// The carabiner as a tracer mesh (texture u in the positions' w, v in the
// normals' w); logs "carabiner: {} verts, {} tris" (target morvane::sweep).
std::variant<gem::GemMesh, std::string> generate(uint32_t seed);

// The carabiner studio.
scene::GemScene scene();

// The label print on the body's spine: 600 x 84 RGBA8, white, alpha the
// coverage of "SUMMIT BOUND" and the emblem at its left.
inline constexpr uint32_t kLabelWidth = 600;
inline constexpr uint32_t kLabelHeight = 84;
image::Image decal();

}  // namespace morvane::sweep
