// The drop: the slab sequence's stone falling onto the concrete, landing at
// its rest height and bouncing. One dynamic sphere and one static ground
// plane in an ecs::World, stepped by a fixed-step integrator; each step
// gives the stone's height above its rest height for one frame.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/ecs.h"

namespace morvane::physics {

inline constexpr float kGravity = -9.81f;
inline constexpr float kDamping = 0.999f;

// The constants of the `--drop` command.
struct DropSetup {
  float rest_y = -0.07f;
  float radius = 0.8f;
  float height = 2.5f;
  float restitution = 0.25f;
  float dt = 0.016666668f;  // 1/60 s
};

// The `--drop` film's default length. The stone first touches the ground at
// frame 43, lands again at frame 63 and rests from frame 67 on, so the film
// runs past the settle and holds the resting stone for its last frames.
inline constexpr uint32_t kDropFilmFrames = 72;

// Moves every sphere body out of every plane it sinks into and reflects its
// velocity there: the tangential part scaled by 1 - the plane's friction,
// the normal part reversed and scaled by the body's restitution.
void collide(ecs::World& world);

// Gravity, then damping, then the position update with the new velocity,
// for every dynamic body with a velocity.
void integrate(ecs::World& world, float dt);

// The drop's world, stepped one frame at a time. Frames are computed as
// they are asked for, so a sequence of any length holds no list of them.
class Drop {
 public:
  explicit Drop(const DropSetup& setup);
  // One step of dt, then the body's height above the rest height.
  float step();

  const ecs::World& world() const { return world_; }

 private:
  ecs::World world_;
  ecs::Entity body_ = 0;
  DropSetup setup_;
};

// The offsets of the first `frames` frames (for a handful of frames: a
// sequence steps a `Drop` instead).
std::vector<float> drop_offsets(uint32_t frames, float rest_y, float radius, float height, float restitution,
                                float dt);

}  // namespace morvane::physics
