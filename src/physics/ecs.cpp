/*
 * Implements World's storage and lookup. spawn hands out ids from a counter and copies each
 * present component into the ordered map of its kind. has and ids_of both switch on the kind to
 * reach the matching map. query walks the ids of the first kind asked for and keeps those that
 * carry every other kind, so results come out ascending.
 */
#include "physics/ecs.h"

namespace morvane::ecs {
namespace {

template <class T>
std::vector<Entity> keys(const std::map<Entity, T>& m) {
  std::vector<Entity> out;
  out.reserve(m.size());
  for (const auto& [id, value] : m) out.push_back(id);
  return out;
}

}  // namespace

Entity World::spawn(const Components& parts) {
  // The counter starts at 0 and is incremented after each use, so every spawn gets a new id.
  const Entity e = next_++;
  live_.insert(e);
  if (parts.transform) transforms_.insert_or_assign(e, *parts.transform);
  if (parts.linear_vel) linear_vels_.insert_or_assign(e, *parts.linear_vel);
  if (parts.angular_vel) angular_vels_.insert_or_assign(e, *parts.angular_vel);
  if (parts.rigid_body) rigid_bodies_.insert_or_assign(e, *parts.rigid_body);
  if (parts.collider) colliders_.insert_or_assign(e, *parts.collider);
  return e;
}

bool World::has(Entity e, Kind kind) const {
  switch (kind) {
    case Kind::Transform: return transforms_.contains(e);
    case Kind::LinearVel: return linear_vels_.contains(e);
    case Kind::AngularVel: return angular_vels_.contains(e);
    case Kind::RigidBody: return rigid_bodies_.contains(e);
    case Kind::Collider: return colliders_.contains(e);
  }
  return false;
}

std::vector<Entity> World::ids_of(Kind kind) const {
  switch (kind) {
    case Kind::Transform: return keys(transforms_);
    case Kind::LinearVel: return keys(linear_vels_);
    case Kind::AngularVel: return keys(angular_vels_);
    case Kind::RigidBody: return keys(rigid_bodies_);
    case Kind::Collider: return keys(colliders_);
  }
  return {};
}

std::vector<Entity> World::query(std::initializer_list<Kind> kinds) const {
  if (kinds.size() == 0) return {live_.begin(), live_.end()};
  std::vector<Entity> out;
  // The first kind only decides which map is walked, not the result. For example, Drop's
  // query({Collider, RigidBody}) walks ids 0 and 1, finds both have rigid bodies, and returns {0,
  // 1}.
  for (Entity e : ids_of(*kinds.begin())) {
    bool all = true;
    // The check stops at the first kind the entity lacks.
    for (auto k = kinds.begin() + 1; k != kinds.end() && all; ++k) all = has(e, *k);
    if (all) out.push_back(e);
  }
  return out;
}

}  // namespace morvane::ecs
