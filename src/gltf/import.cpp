// The GLB reader's scene walk: the default scene's node tree flattened into
// world-space triangles, the file's normals repaired where missing, and the
// joining of imported meshes.
#include "gltf/import.h"

#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "util/log.h"

namespace morvane::import {
namespace {

// Squared length 0.5 means a length of about 0.707. repair_normals replaces any shorter normal,
// including the zero normals emit writes for missing ones.
constexpr float kUsableNormal2 = 0.5f;  // squared length a shipped normal needs to be kept

// v scaled to unit length, or zero when 1 / length is not a positive finite
// number (zero, denormal-small, infinite or NaN vectors).
glm::vec3 unit_or_zero(glm::vec3 v) {
  // A zero vector gives an infinite inverse and a NaN vector gives NaN, and both fail the test.
  // For (3, 4, 0) the length is 5, the inverse is 0.2 and the result is (0.6, 0.8, 0).
  const float inverse = 1.0f / glm::length(v);
  return inverse > 0.0f && std::isfinite(inverse) ? v * inverse : glm::vec3(0.0f);
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A primitive as read once per mesh, so that a mesh instanced by many nodes
// is decoded only once.
struct ReadPrimitive {
  // Vertex indices stay local to the primitive; emit offsets them when it copies the primitive
  // into the output.
  Primitive prim;
  uint32_t material = 0;
};

// Walks the scene depth-first with an explicit stack whose entries carry their parent's world
// matrix. Each mesh is decoded on first use and cached for later instances, and reach records each
// node's parent. Call run, then take once.
class Walk {
 public:
  Walk(const Glb& glb, Budget budget) : glb_(glb), budget_(budget) {
    // A document without nodes or meshes leaves the pointers null, which gives a node count of 0
    // and an empty mesh cache.
    if (const auto* nodes = array_of(glb.doc, "nodes")) nodes_ = nodes;
    if (const auto* meshes = array_of(glb.doc, "meshes")) meshes_ = meshes;
    meshes_read_.resize(meshes_ ? meshes_->size() : 0);
    state_.assign(node_count(), Unseen);
    reached_from_.assign(node_count(), kNone);
  }

  std::optional<std::string> run() {
    const json::Value& doc = glb_.doc;
    // A missing or non-index "scene" selects scene 0.
    const uint64_t scene = index_of(doc.find("scene")).value_or(0);
    const auto* scenes = array_of(doc, "scenes");
    // A file without a usable scene or root list imports as empty rather than failing.
    if (!scenes || scene >= scenes->size()) return std::nullopt;
    const auto* roots = array_of((*scenes)[scene], "nodes");
    if (!roots) return std::nullopt;

    std::vector<Entry> stack;
    // Non-index entries are skipped, but an index past the node list is an error.
    for (const json::Value& entry : *roots) {
      const auto root = index_of(&entry);
      if (!root) continue;
      if (*root >= node_count()) return fmt::format("scene {}: root {} is not a node", scene, *root);
      // Roots also go through reach, so a node listed twice among the roots is refused.
      if (auto err = reach(*root, kNone)) return err;
      stack.push_back({*root, glm::mat4(1.0f)});
    }
    while (!stack.empty()) {
      // top is copied before pop_back destroys it. The stack is LIFO, so the last-listed root and
      // child are emitted first, and output vertex order follows that.
      const Entry top = stack.back();
      stack.pop_back();
      const json::Value& node = (*nodes_)[top.node];
      auto local = node_local(node);
      if (auto* err = std::get_if<std::string>(&local)) return fmt::format("node {}: {}", top.node, *err);
      // The parent is on the left, so each node's local transform applies before its ancestors'.
      const glm::mat4 world = top.parent_world * std::get<glm::mat4>(local);
      if (const auto* children = array_of(node, "children")) {
        for (const json::Value& entry : *children) {
          const auto child = index_of(&entry);
          if (!child) continue;
          if (*child >= node_count()) return fmt::format("node {}: child {} is not a node", top.node, *child);
          if (auto err = reach(*child, top.node)) return err;
          stack.push_back({*child, world});
        }
      }
      // A mesh index past the meshes array is skipped silently, because meshes_read_ has exactly
      // one slot per mesh.
      if (const auto mesh = index_of(node.find("mesh")); mesh && *mesh < meshes_read_.size())
        if (auto err = emit_mesh(top.node, *mesh, world)) return err;
    }
    return std::nullopt;
  }

  Imported take() {
    // The materials live in the table until now; take moves both out, so it is meant to be called
    // once.
    out_.mats = std::move(materials_.mats);
    return std::move(out_);
  }

 private:
  // No node index can equal UINT64_MAX, so it serves as the parent of the roots.
  static constexpr uint64_t kNone = UINT64_MAX;
  enum State : uint8_t { Unseen, Reached };
  struct Entry {
    uint64_t node;
    glm::mat4 parent_world;
  };

  uint64_t node_count() const { return nodes_ ? nodes_->size() : 0; }

  // Marks a node as reached from `parent`. The walk copies a subtree once
  // for every path to it, so a cycle would never end and a shared node
  // could multiply the work exponentially: both are refused.
  std::optional<std::string> reach(uint64_t node, uint64_t parent) {
    if (state_[node] == Unseen) {
      state_[node] = Reached;
      reached_from_[node] = parent;
      return std::nullopt;
    }
    // Each node is reached at most once, so the chain of recorded parents is finite and ends at a
    // root's kNone. For A -> B -> A, reach(A, B) walks up from B, meets A and reports a cycle.
    for (uint64_t up = parent; up != kNone; up = reached_from_[up])
      if (up == node) return fmt::format("node {} is its own ancestor (a cycle in the node tree)", node);
    return fmt::format("node {} is reached twice (it has two parents or is listed twice)", node);
  }

  std::optional<std::string> read_mesh(uint64_t mesh) {
    std::vector<ReadPrimitive> read;
    if (const auto* prims = array_of((*meshes_)[mesh], "primitives")) {
      for (uint64_t p = 0; p < prims->size(); ++p) {
        const json::Value& prim = (*prims)[p];
        // Primitives that are not triangles are dropped here and never appear in the cache.
        if (!is_triangle_primitive(prim)) continue;
        const PrimitiveRef ref{mesh, p};
        auto vertices = read_vertices(glb_, prim, ref, budget_);
        if (auto* err = std::get_if<std::string>(&vertices)) return std::move(*err);
        // Any error abandons the whole read, because run returns it straight away.
        auto id = materials_.id_for(glb_.doc, index_of(prim.find("material")));
        if (auto* err = std::get_if<std::string>(&id)) return std::move(*err);
        ReadPrimitive r{std::move(std::get<Primitive>(vertices)), std::get<uint32_t>(id)};
        if (auto err = read_triangles(glb_, prim, ref, r.prim, budget_)) return err;
        read.push_back(std::move(r));
      }
    }
    // A mesh with no triangle primitives stores an empty list, which still counts as read, so
    // later instances do not decode it again.
    meshes_read_[mesh] = std::move(read);
    return std::nullopt;
  }

  std::optional<std::string> emit_mesh(uint64_t node, uint64_t mesh, const glm::mat4& world) {
    if (!meshes_read_[mesh])
      if (auto err = read_mesh(mesh)) return err;
    // The inverse transpose keeps normals perpendicular to surfaces under non-uniform scale. A
    // singular world matrix gives non-finite normals, which unit_or_zero turns into zero and
    // repair_normals then rebuilds.
    const glm::mat3 normal_matrix = glm::mat3(glm::transpose(glm::inverse(world)));
    for (const ReadPrimitive& r : *meshes_read_[mesh])
      if (auto err = emit(node, r, world, normal_matrix)) return err;
    return std::nullopt;
  }

  std::optional<std::string> emit(uint64_t node, const ReadPrimitive& r, const glm::mat4& world,
                                  const glm::mat3& normal_matrix) {
    const Primitive& prim = r.prim;
    const uint64_t base = out_.positions.size();
    // The check comes before anything is appended. Every primitive index is below
    // positions.size(), so b + index then fits 32 bits.
    if (base + prim.positions.size() > UINT32_MAX)
      return std::string("the scene has more vertices than 32-bit indices reach");
    // The budget is charged before the output grows, once per instance, because instanced meshes
    // are copied each time.
    if (auto err = budget_.take(prim.positions.size() * kVertexBytes + prim.tris.size() * kTriangleBytes)) return err;
    for (std::size_t i = 0; i < prim.positions.size(); ++i) {
      const glm::vec3 p = glm::vec3(world * glm::vec4(prim.positions[i], 1.0f));
      if (!finite(p)) return fmt::format("node {}: world-space position {} is not finite", node, i);
      out_.positions.push_back(p);
      // read_vertices ensures NORMAL and TEXCOORD_0, when present, have at least as many entries
      // as POSITION, so index i is in range.
      out_.normals.push_back(prim.normals.empty() ? glm::vec3(0.0f) : unit_or_zero(normal_matrix * prim.normals[i]));
      out_.uvs.push_back(prim.uvs.empty() ? glm::vec2(0.0f) : prim.uvs[i]);
    }
    const auto b = static_cast<uint32_t>(base);
    // The material id rides in the fourth lane of each triangle.
    for (const glm::uvec3& t : prim.tris) out_.tris.emplace_back(b + t.x, b + t.y, b + t.z, r.material);
    return std::nullopt;
  }

  const Glb& glb_;
  Budget budget_;
  const std::vector<json::Value>* nodes_ = nullptr;
  const std::vector<json::Value>* meshes_ = nullptr;
  // nullopt means the mesh has not been read yet; an empty vector means it was read and has no
  // triangles.
  std::vector<std::optional<std::vector<ReadPrimitive>>> meshes_read_;
  std::vector<State> state_;
  std::vector<uint64_t> reached_from_;  // the node whose children list led here
  MaterialTable materials_;
  Imported out_;
};

// Vertices without a usable normal get the area-weighted average of their
// triangles' face normals; shipped normals are kept as they are.
void repair_normals(Imported& m) {
  // The first pass only checks whether anything needs repair, so meshes whose normals are all
  // usable skip the face sums.
  auto unusable = [](glm::vec3 n) { return glm::dot(n, n) < kUsableNormal2; };
  bool any = false;
  for (const glm::vec3& n : m.normals) any = any || unusable(n);
  if (!any) return;
  std::vector<glm::vec3> sum(m.positions.size(), glm::vec3(0.0f));
  for (const glm::uvec4& t : m.tris) {
    const glm::vec3 p0 = m.positions[t.x], p1 = m.positions[t.y], p2 = m.positions[t.z];
    // The cross product's length is twice the triangle's area, so summing the raw vectors weights
    // each face by its area. The winding order sets the direction.
    const glm::vec3 face = glm::cross(p1 - p0, p2 - p0);
    sum[t.x] += face;
    sum[t.y] += face;
    sum[t.z] += face;
  }
  for (std::size_t i = 0; i < m.normals.size(); ++i)
    if (unusable(m.normals[i])) m.normals[i] = unit_or_zero(sum[i]);
}

// rotate(q, v) = v (w² − |q.xyz|²) + 2 q.xyz (q.xyz · v) + 2 w (q.xyz × v)
glm::vec3 rotate(glm::quat q, glm::vec3 v) {
  const glm::vec3 u(q.x, q.y, q.z);
  // q is not normalised here: a quaternion of length s also scales the result by s².
  return v * (q.w * q.w - glm::dot(u, u)) + u * (2.0f * glm::dot(u, v)) + glm::cross(u, v) * (2.0f * q.w);
}

}  // namespace

std::variant<Imported, std::string> read_glb(std::span<const uint8_t> bytes, std::string_view label) {
  // The budget scales with this file's size through budget_for.
  return read_glb(bytes, label, budget_for(bytes.size()));
}

std::variant<Imported, std::string> read_glb(std::span<const uint8_t> bytes, std::string_view label, Budget budget) {
  auto split = split_glb(bytes);
  if (auto* err = std::get_if<std::string>(&split)) return std::move(*err);
  const Glb& glb = std::get<Glb>(split);
  Walk walk(glb, budget);
  // On error the partly built walk output is discarded with walk.
  if (auto err = walk.run()) return std::move(*err);
  Imported out = walk.take();
  // Repair runs after the walk, so face normals come from world-space positions.
  repair_normals(out);
  out.faces_minus_z = carries_avatar_role(glb.doc);
  log::get("morvane::import")
      ->info("glb: {} verts, {} tris, {} materials from {}", out.positions.size(), out.tris.size(), out.mats.size(),
             label);
  return out;
}

bool carries_avatar_role(const json::Value& doc) {
  const auto* nodes = array_of(doc, "nodes");
  if (!nodes) return false;
  for (const json::Value& node : *nodes) {
    const json::Value* extras = node.find("extras");
    const json::Value* role = extras ? extras->find("farholdRole") : nullptr;
    if (role && role->str() == "avatar") return true;
  }
  return false;
}

void turn_half_about_y(Imported& m) {
  // Negating x and z is exact, so applying the turn twice restores every value.
  for (glm::vec3& p : m.positions) p = {-p.x, p.y, -p.z};
  for (glm::vec3& n : m.normals) n = {-n.x, n.y, -n.z};
}

std::variant<Imported, std::string> load_glb(const std::string& path) {
  auto bytes = read_file(path);
  if (auto* err = std::get_if<std::string>(&bytes)) return std::move(*err);
  return read_glb(std::get<std::vector<uint8_t>>(bytes), path);
}

Imported::Range Imported::append(Imported other) {
  // Both bases are taken before the inserts grow the vectors.
  const auto first = static_cast<uint32_t>(positions.size());
  const auto material_base = static_cast<uint32_t>(mats.size());
  const Range range{first, static_cast<uint32_t>(other.positions.size())};
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  normals.insert(normals.end(), other.normals.begin(), other.normals.end());
  uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
  tris.reserve(tris.size() + other.tris.size());
  for (const glm::uvec4& t : other.tris)
    tris.emplace_back(t.x + first, t.y + first, t.z + first, t.w + material_base);
  mats.insert(mats.end(), other.mats.begin(), other.mats.end());
  return range;
}

Imported::Range Imported::append_transformed(const Imported& other, glm::quat rotation, glm::vec3 translation,
                                             float scale) {
  // other is const, so the transform works on a copy that append then takes by move.
  Imported copy = other;
  // Scale first, then rotate, then translate.
  for (glm::vec3& p : copy.positions) p = translation + rotate(rotation, p * scale);
  // Normals are only rotated: a uniform scale and a translation do not change their direction.
  for (glm::vec3& n : copy.normals) n = rotate(rotation, n);
  return append(std::move(copy));
}

}  // namespace morvane::import
