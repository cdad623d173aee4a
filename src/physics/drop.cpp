/*
 * Runs the drop's physics. integrate applies gravity and damping to every dynamic body and moves
 * it, and collide then pushes each dynamic sphere out of every static plane and bounces its
 * velocity. Drop builds a world holding one falling sphere and one ground plane, and each step
 * runs integrate, then collide, then reads the sphere's height. drop_offsets collects the heights
 * of a fixed number of steps.
 */
#include "physics/drop.h"

#include <glm/geometric.hpp>

namespace morvane::physics {
namespace {

using ecs::Kind;

struct Ground {
  glm::vec3 normal;
  float d;
  float friction;
};

// The planes are gathered once per collide call, each with the friction of its own body; the
// sphere's friction is not read here.
std::vector<Ground> planes_of(const ecs::World& world) {
  std::vector<Ground> out;
  for (ecs::Entity e : world.query({Kind::Collider, Kind::RigidBody})) {
    const auto* plane = std::get_if<ecs::Plane>(&world.collider(e).shape);
    if (!plane) continue;
    out.push_back({plane->normal, plane->d, world.rigid_body(e).friction});
  }
  return out;
}

}  // namespace

void integrate(ecs::World& world, float dt) {
  const glm::vec3 gravity{0.0f, kGravity, 0.0f};
  for (ecs::Entity e : world.query({Kind::RigidBody, Kind::LinearVel, Kind::Transform})) {
    // Written as a negated comparison so a NaN mass is skipped along with the zero or negative
    // masses of static bodies.
    if (!(world.rigid_body(e).mass > 0.0f)) continue;
    glm::vec3& v = world.linear_vel(e).velocity;
    // From rest with dt = 1/60 s, one step gives v.y = -9.81 / 60 x 0.999, about -0.1634.
    v = (v + gravity * dt) * kDamping;
    world.transform(e).translation += v * dt;
  }
}

void collide(ecs::World& world) {
  const std::vector<Ground> planes = planes_of(world);
  for (ecs::Entity e : world.query({Kind::RigidBody, Kind::Collider, Kind::Transform})) {
    const ecs::RigidBody& body = world.rigid_body(e);
    const auto* sphere = std::get_if<ecs::Sphere>(&world.collider(e).shape);
    if (!(body.mass > 0.0f) || !sphere) continue;
    glm::vec3 p = world.transform(e).translation;
    const bool moving = world.has(e, Kind::LinearVel);
    glm::vec3 v = moving ? world.linear_vel(e).velocity : glm::vec3(0.0f);
    for (const Ground& g : planes) {
      // The signed gap between the sphere's surface and the plane. For Drop's ground, with rest_y
      // -0.07 and radius 0.8, d is 0.87, so a centre at y = -0.1 gives -0.1 + 0.87 - 0.8 = -0.03
      // and is lifted by 0.03 to -0.07.
      const float dist = glm::dot(g.normal, p) + g.d - sphere->radius;
      if (!(dist < 0.0f)) continue;
      p = p - g.normal * dist;  // out along the normal to touching distance
      const float vn = glm::dot(v, g.normal);
      // Only a velocity heading into the plane is changed. The ground's friction of 1 removes the
      // tangential part entirely.
      if (vn < 0.0f) v = (1.0f - g.friction) * (v - vn * g.normal) - body.restitution * vn * g.normal;
    }
    world.transform(e).translation = p;
    if (moving) world.linear_vel(e).velocity = v;
  }
}

Drop::Drop(const DropSetup& setup) : setup_(setup) {
  ecs::Transform start;
  start.translation = {0.0f, setup.rest_y + setup.height, 0.0f};
  body_ = world_.spawn({.transform = start,
                        .linear_vel = ecs::LinearVel{},
                        .rigid_body = ecs::RigidBody{1.0f, setup.restitution, 0.6f},
                        .collider = ecs::Collider{ecs::Sphere{setup.radius}}});
  // The ground touches the sphere exactly when its centre is at rest_y.
  ecs::Transform ground;
  ground.translation = {0.0f, setup.rest_y - setup.radius, 0.0f};
  world_.spawn({.transform = ground,
                .rigid_body = ecs::RigidBody{0.0f, 0.0f, 1.0f},
                .collider = ecs::Collider{ecs::Plane{{0.0f, 1.0f, 0.0f}, -(setup.rest_y - setup.radius)}}});
}

float Drop::step() {
  // Collision runs after the move, so the returned offset is taken with the sphere already lifted
  // to touching distance and never lies below the ground.
  integrate(world_, setup_.dt);
  collide(world_);
  return world_.transform(body_).translation.y - setup_.rest_y;
}

std::vector<float> drop_offsets(uint32_t frames, float rest_y, float radius, float height, float restitution,
                                float dt) {
  // The values are passed in DropSetup's field order.
  Drop drop({rest_y, radius, height, restitution, dt});
  std::vector<float> out;
  out.reserve(frames);
  for (uint32_t i = 0; i < frames; ++i) out.push_back(drop.step());
  return out;
}

}  // namespace morvane::physics
