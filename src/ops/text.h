// Solid lettering: a string's character outlines from one of the fonts
// carried inside the program, laid out on one baseline, flattened, filled
// with the non-zero rule and extruded between two heights.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "ops/mesh.h"

namespace morvane::ops {

// The font names a Text op may use.
inline constexpr std::array<std::string_view, 3> kTextFonts = {"cormorant", "ibm-plex-sans", "ibm-plex-mono"};

// Collects the outline commands of the characters of one string (font
// units in, scene units out: x * scale + x_offset, y * scale, no flip).
// Curves are flattened by fixed step counts: 10 points per quadratic, 12
// per cubic. Contours accumulate over the whole string.
struct LetterOutline {
  std::vector<std::vector<glm::vec2>> contours;  // finished, in order
  std::vector<glm::vec2> current;
  float scale = 1.0f;
  float x_offset = 0.0f;

  glm::vec2 map(float x, float y) const;
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void curve_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();
  // Moves the current contour to `contours` when it has 3 or more points
  // (dropping a last point that repeats the first), else discards it.
  void finish();
};

// The lettering of `text` (UTF-8; invalid bytes count as U+FFFD) in
// `font`, `size` scene units to the em, between z0 (bottom cap) and z1 (top
// cap, facing +Z when z1 > z0), centred on the origin in X and Y. Characters
// the font does not map neither draw nor advance. An unknown font, an empty
// text, a size of 0 or nothing to fill give an empty mesh (the unknown
// font with a warning); a non-finite size, z0 or z1 and text beyond the
// mesh size limits stop with an error.
Built text_mesh(std::string_view text, std::string_view font, uint32_t mat, float size, float z0, float z1);

}  // namespace morvane::ops
