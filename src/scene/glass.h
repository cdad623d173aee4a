// The glass presets: named Sellmeier coefficient sets for the stone.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "scene/gem_scene.h"

namespace morvane::scene {

struct Glass {
  std::string_view name;
  Vec3 b;  // Sellmeier B1, B2, B3
  Vec3 c;  // Sellmeier C1, C2, C3 in square micrometres
};

// N-BK7 and N-SF11 are the glass maker's published coefficients rounded to f32.
inline constexpr std::array<Glass, 5> kGlasses{{
    {"N-BK7", {1.0396122f, 0.23179235f, 1.0104694f}, {0.0060007f, 0.020017914f, 103.56065f}},
    {"stage", {0.3533f, 0.0f, 0.0f}, {0.09904f, 10.0f, 100.0f}},
    {"N-SF11", {1.737597f, 0.31374744f, 1.8987811f}, {0.013188707f, 0.062306814f, 155.2363f}},
    {"diamond", {0.3306f, 4.3356f, 0.0f}, {0.030625f, 0.011236f, 100.0f}},
    {"emerald", {1.407f, 0.0f, 0.0f}, {0.016f, 10.0f, 100.0f}},
}};

// The preset of exactly this name (case-sensitive).
std::optional<Glass> glass_named(std::string_view name);

// Writes the preset's name and coefficients into the record.
void set_glass(GemScene& scene, const Glass& glass);

}  // namespace morvane::scene
