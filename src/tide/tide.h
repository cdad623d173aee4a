// The tide cards: six rounded glass notification cards riding a conveyor.
// The mesh holds the visible cards at loop time t; the studio record
// (scene::tide_scene) holds the frames that place each card's print, read
// from the six-row card atlas.
#pragma once

#include <array>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "gpu/gem_mesh.h"
#include "output/image.h"
#include "scene/gem_scene.h"
#include "scene/tide_studio.h"

namespace morvane::tide {

using Ring = std::vector<glm::vec3>;

inline constexpr std::size_t kRingPoints = 44;

// A rounded rectangle of half sizes a (x) and b (z) with corner radius e in
// the plane at height y: four quarter arcs of 11 points, counter-clockwise
// seen from +y.
Ring ring(float a, float b, float e, float y);

// The mesh accumulator: positions, texture coordinates (unused by the
// cards: zero) and triangles with their material.
struct Acc {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec2> uvs;
  std::vector<glm::uvec4> tris;

  // A strip joining two rings of equal size (material 0).
  void band(const Ring& a, const Ring& b);
  // A fan of flat triangles from the ring's centroid, each turned to face
  // `up` (new vertices per triangle, so every face is flat).
  void fan(const Ring& r, uint32_t material, glm::vec3 up);
};

// Appends the card of `pose` (glass rim and bevel, printed face, glass top,
// underside, icon tile) and returns its print frame (origin w = 3.4).
scene::CardFrame card(Acc& acc, const scene::CardPose& pose, uint32_t material);

// The face material of card k (9, 10, 11, 17, 18, 19).
uint32_t face_material(std::size_t k);

// The cards visible at loop time t (brightness >= 0.04). t wraps to
// t - floor(t); a non-finite t counts as 0.
std::variant<gem::GemMesh, std::string> mesh(float t);

// The studio at t (the same wrap).
scene::GemScene scene(float t);

// The card atlas "tidecall-cards.png" as RGBA8; an error text naming it
// when it does not decode.
std::variant<image::Image, std::string> atlas();

}  // namespace morvane::tide
