// A small entity-component world: entities are ids handed out from a
// counter, components live in one map per kind, and a query lists the ids
// that carry every kind asked for. The drop sequence's rigid bodies live in
// one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace morvane::ecs {

using Entity = uint32_t;

// Component kinds, numbered in this order.
enum class Kind : uint8_t { Transform = 0, LinearVel = 1, AngularVel = 2, RigidBody = 3, Collider = 4 };

struct Transform {
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z: identity
  glm::vec3 translation{0.0f};
  glm::vec3 scale{1.0f};
};

struct LinearVel {
  glm::vec3 velocity{0.0f};  // units per second
};

struct AngularVel {
  glm::vec3 velocity{0.0f};
};

struct RigidBody {
  float mass = 1.0f;  // 0 or less: static
  float restitution = 0.0f;
  float friction = 0.0f;
};

struct Sphere {
  float radius = 0.0f;
};

// The plane n.p + d = 0 in world space, whatever the entity's transform.
struct Plane {
  glm::vec3 normal{0.0f, 1.0f, 0.0f};  // unit
  float d = 0.0f;
};

struct Collider {
  std::variant<Sphere, Plane> shape;
};

// What a spawned entity carries; absent kinds are left out.
struct Components {
  std::optional<Transform> transform = std::nullopt;
  std::optional<LinearVel> linear_vel = std::nullopt;
  std::optional<AngularVel> angular_vel = std::nullopt;
  std::optional<RigidBody> rigid_body = std::nullopt;
  std::optional<Collider> collider = std::nullopt;
};

class World {
 public:
  // Takes the next id (0, 1, 2, ...), marks it live and stores its
  // components kind by kind.
  Entity spawn(const Components& parts);

  bool has(Entity e, Kind kind) const;
  // The ids carrying every kind in `kinds`, ascending; every live id for an
  // empty list.
  std::vector<Entity> query(std::initializer_list<Kind> kinds) const;

  // Components by id (they must exist: check with `has`).
  Transform& transform(Entity e) { return transforms_.at(e); }
  LinearVel& linear_vel(Entity e) { return linear_vels_.at(e); }
  const RigidBody& rigid_body(Entity e) const { return rigid_bodies_.at(e); }
  const Collider& collider(Entity e) const { return colliders_.at(e); }
  const Transform& transform(Entity e) const { return transforms_.at(e); }
  const LinearVel& linear_vel(Entity e) const { return linear_vels_.at(e); }

 private:
  std::vector<Entity> ids_of(Kind kind) const;

  Entity next_ = 0;
  std::set<Entity> live_;
  // Ordered maps: a query returns its ids in one fixed order.
  std::map<Entity, Transform> transforms_;
  std::map<Entity, LinearVel> linear_vels_;
  std::map<Entity, AngularVel> angular_vels_;
  std::map<Entity, RigidBody> rigid_bodies_;
  std::map<Entity, Collider> colliders_;
};

}  // namespace morvane::ecs
