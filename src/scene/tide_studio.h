// The tide studio: six glass notification cards riding a conveyor. The
// conveyor and the card frames are shared with the tide mesh builder, which
// puts the cards' glass where the frames put their prints.
#pragma once

#include <array>

#include "scene/gem_scene.h"

namespace morvane::scene {

inline constexpr std::size_t kTideCards = 6;

struct CardPose {
  Vec3 position;
  float yaw = 0.0f;  // radians about +Y
  float scale = 1.0f;
  float brightness = 0.0f;  // 0 = not shown
};

// The loop phase of a time: t - floor(t) in [0, 1); 0 for a non-finite t.
float tide_phase(float t);

// The six card poses at loop time t (seamless: t and t + 1 agree; the time
// is taken through tide_phase). Card k
// enters from the front, steps back row by row, then slides off and fades.
std::array<CardPose, kTideCards> tide_conveyor(float t);

// Where the shader places a card's print: the face origin and its two edges
// (edge w = 1/|edge|^2); the origin's w is the base emissive gain 3.4.
struct CardFrame {
  Vec4 o;
  Vec4 u;
  Vec4 v;
};
CardFrame tide_card_frame(const CardPose& pose);

// Cards dimmer than this are neither built nor given a frame.
inline constexpr float kTideMinBrightness = 0.04f;

// The studio at loop time t with the card frames of the visible cards
// (slots "a" to "f"); the recipe starts from t = 0.
GemScene tide_scene(float t);

}  // namespace morvane::scene
