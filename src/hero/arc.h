// The hero spin film's camera arc: an eased swing of the yaw, an eased
// dolly towards HERO_DIST_END, and an optional eased roll of the subject.
#pragma once

#include <cstdint>

#include "gltf/import.h"

namespace morvane::hero {

// x^3 (x (6x - 15) + 10): eases in and out over [0, 1].
float smoother(float x);

// The camera yaw in degrees at film time t: base + smoother(clamp(t, 0, 1))
// x HERO_ARC_DEG (default 34).
float spin_yaw(float t, float base_deg);

// The film's knobs, read once per film (a value that is not a finite
// number keeps its default).
struct ArcKnobs {
  float roll_deg = 0.0f;     // HERO_ROLL
  float roll_start = 0.35f;  // HERO_ROLL_START
  float roll_end = 0.75f;    // HERO_ROLL_END
  float dist_end = 0.0f;     // HERO_DIST_END, default the studio's distance
  float turns = 0.8f;        // HERO_SPIN_TURNS: turns of a spinning subject

  static ArcKnobs from_env(float distance);
};

// One frame of the arc.
struct ArcFrame {
  float t = 0.0f;         // i / (n - 1); 0 for a film of fewer than two frames
  float yaw_deg = 0.0f;   // spin_yaw(t, base yaw)
  float distance = 0.0f;  // eased from the studio's distance to dist_end
  float roll = 0.0f;      // radians about +Z
  float spin = 0.0f;      // radians of the spinning subject: 2 pi turns t
};

ArcFrame arc_frame(uint32_t i, uint32_t n, float base_yaw_deg, float distance, const ArcKnobs& knobs);

// Turns the whole model by `angle` radians about +Z: positions and normals.
void roll(import::Imported& model, float angle);

}  // namespace morvane::hero
