// The hierarchy the mesh tracer walks: built from a GemMesh when the tracer
// uploads it, and tuned for the walk, not for the mesh record. The mesh's
// own hierarchy (gem::build_bvh, GemMesh.nodes) stays what producers build,
// log and export; this one exists only on the device.
//
// - Binned surface-area-heuristic splits, so a ray visits the few boxes
//   along its way instead of the halves of a median split.
// - Each node holds the boxes of both its children, so one fetch tests
//   both and the walk descends into the nearer one first. The device reads
//   the nodes packed to 32 bytes (gpu/walk_pack.h).
// - Triangles are stored in walk order with their first corner and two
//   edges, so a test reads one 48-byte record instead of an index and three
//   vertices. The record keeps the triangle's index in GemMesh.tris: the
//   walk reports it, and breaks ties between equally near hits by it (the
//   lower index wins), as the walk of the mesh's own hierarchy did.
//
// Build cost: O(n log n), about tens of milliseconds for 80,000 triangles
// (bench/gpu/bvh_bench.cpp).
#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "gpu/gem_mesh.h"

namespace morvane::gem {

// A reference to a child: an internal node's index, or, with kLeafBit set,
// a leaf of WalkTree.tris[first .. first + count - 1] packed as
// kLeafBit | first << 3 | (count - 1).
inline constexpr uint32_t kLeafBit = 0x80000000u;
inline constexpr uint32_t kWalkLeafMax = 8;                     // triangles per leaf, at most
inline constexpr uint32_t kWalkTrisMax = 1u << 28;             // what a leaf reference can address
inline constexpr uint32_t kWalkStack = 48;                     // the shader's stack of pending children

constexpr uint32_t leaf_ref(uint32_t first, uint32_t count) { return kLeafBit | first << 3 | (count - 1); }
constexpr bool is_leaf(uint32_t ref) { return (ref & kLeafBit) != 0; }
constexpr uint32_t leaf_first(uint32_t ref) { return (ref & ~kLeafBit) >> 3; }
constexpr uint32_t leaf_count(uint32_t ref) { return (ref & 7u) + 1; }

// An internal node: the boxes and references of its two children. Node 0
// is the root; the root is always internal.
struct WalkNode {
  glm::vec3 lmin{0.0f};
  uint32_t left = 0;
  glm::vec3 lmax{0.0f};
  uint32_t pad0 = 0;
  glm::vec3 rmin{0.0f};
  uint32_t right = 0;
  glm::vec3 rmax{0.0f};
  uint32_t pad1 = 0;
  bool operator==(const WalkNode&) const = default;
};
static_assert(sizeof(WalkNode) == 64 && std::is_standard_layout_v<WalkNode>);

// A triangle as the walk tests it: corner a, e1 = b - a, e2 = c - a (the
// same differences the hit test would form from the vertices), and its
// index in GemMesh.tris.
struct WalkTri {
  glm::vec3 a{0.0f};
  uint32_t tri = 0;
  glm::vec3 e1{0.0f};
  uint32_t pad0 = 0;
  glm::vec3 e2{0.0f};
  uint32_t pad1 = 0;
  bool operator==(const WalkTri&) const = default;
};
static_assert(sizeof(WalkTri) == 48 && std::is_standard_layout_v<WalkTri>);

struct WalkTree {
  std::vector<WalkNode> nodes;
  std::vector<WalkTri> tris;  // every triangle of the mesh exactly once
  uint32_t depth = 0;         // internal nodes on the longest root-to-leaf path
  // The expected cost of a walk when the tree was built: the summed areas
  // of all child boxes over the root's. Refits keep it, so that a tree
  // stretched by many poses is still judged against its built shape.
  float built_cost = 0.0f;
};

// How far a refit may stretch the boxes, in built_cost, before a new tree
// pays for itself.
inline constexpr float kRefitSlack = 1.5f;

// Builds the walk's hierarchy over the mesh's triangles. Fails on an empty
// mesh, a vertex index out of range, or more triangles than a leaf
// reference can address. Deterministic: the same mesh gives the same tree.
std::variant<WalkTree, std::string> build_walk_tree(const GemMesh& mesh);

// The tree moved onto `mesh`, a mesh of the triangles the tree's records
// index (`built_tris`: the same corners and materials, in any order, since
// a producer's own hierarchy sorts them anew for every pose) whose vertices
// have moved, as a posed rig's do. The records are pointed at the
// triangles' new indices and recomputed from the new corners, every box is
// recomputed, and the shape of the tree is kept. Boxes only decide which
// nodes a ray visits, so the hits are those of a new tree. Empty when the
// triangles differ, a corner is missing, or the boxes have stretched past
// kRefitSlack times the tree's built cost: the caller then builds a new
// tree. O(n log n) for the matching, but many times faster than a build.
std::optional<WalkTree> refit_walk_tree(const WalkTree& tree, std::span<const glm::uvec4> built_tris,
                                        const GemMesh& mesh);

}  // namespace morvane::gem
