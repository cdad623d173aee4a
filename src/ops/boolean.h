// CSG booleans: union, difference (a minus b) and intersection of two
// closed, consistently wound solids, by clipping binary space partitioning
// trees of convex polygons against each other. The result is a polygon
// soup, fan-triangulated, each piece keeping the material of the solid it
// came from.
//
// Trees are not balanced: the first polygon of each list picks the
// splitting plane, so a convex solid of n faces becomes a chain n nodes
// deep. Every walk over a tree is iterative (an explicit work stack), and
// nodes live in one array owned by the tree, so neither depth nor dropping
// a tree touches the call stack. Lists move through the trees in bounded
// batches (poly_batch.h) that a plane can send to one side whole, and
// clip_to clips all of a tree's polygons in one pass; the pieces and their
// order are exactly those of a polygon-by-polygon walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "ops/mesh.h"

namespace morvane::ops {

struct Plane {
  glm::vec3 normal{0.0f};  // unit
  float w = 0;             // normal . any point of the plane
};

// Point classes against a plane (t = n . p - w): within 1e-5 of it
// COPLANAR, else FRONT or BACK; a polygon's class is the OR of its
// vertices' classes, SPANNING when it has vertices on both sides.
enum PointClass : uint8_t { kCoplanar = 0, kFront = 1, kBack = 2, kSpanning = 3 };

// How many polygons the trees and lists of one boolean may hold: splitting
// can multiply the input's pieces, and each one costs memory.
struct CutBudget {
  int64_t polys = 0;
  int64_t limit = static_cast<int64_t>(kMaxTriangles);
  bool over() const { return polys > limit; }
};

// Each triangle, in order, as Poly::make of its corners; degenerate
// triangles are dropped.
std::vector<Poly> mesh_to_polys(const Mesh& mesh);

// Sorts the polygon (or its two pieces) into the four lists. A coplanar
// polygon goes to coplanar_front when its normal agrees with the plane's,
// else to coplanar_back. A spanning one is cut at the plane, vertices on the
// plane going to both pieces; pieces Poly::make refuses are dropped.
// Returns how many polygons the split added (-1 to 1).
int split_poly(const Plane& plane, Poly poly, std::vector<Poly>& coplanar_front, std::vector<Poly>& coplanar_back,
               std::vector<Poly>& front, std::vector<Poly>& back);

// One node: the polygons lying in its plane and its children, as indices
// into the tree's node array. A node without a plane is empty.
struct BspNode {
  std::vector<Poly> polys;
  std::optional<uint32_t> front;
  std::optional<uint32_t> back;
  std::optional<Plane> plane;
};

// A tree; nodes[0] is the root, every node is reachable from it.
struct BspTree {
  std::vector<BspNode> nodes = std::vector<BspNode>(1);

  // Adds the polygons: a node without a plane takes its first polygon's
  // (and keeps that polygon, whatever its other corners do), polygons in a
  // node's plane stay there (front-facing first), the rest go down to the
  // front or back child, made when missing. Stops early once the budget is
  // over.
  void build(std::vector<Poly> polys, CutBudget& budget);

  // The polygons outside the solid: what falls behind a leaf's plane
  // (inside) is discarded, the rest is kept, in front-then-back order. An
  // empty tree keeps everything.
  std::vector<Poly> clip_polys(std::vector<Poly> polys, CutBudget& budget) const;

  // Replaces every node's polygons by other.clip_polys of them.
  void clip_to(const BspTree& other, CutBudget& budget);

  // Turns the solid inside out: polygons reversed with their planes,
  // planes negated, front and back children swapped.
  void invert();

  // Every polygon: a node's own, then its front subtree's, then its back
  // subtree's.
  std::vector<Poly> all_polys() const;
};

// The boolean of two meshes: "difference" is a minus b, "intersect" the
// intersection, any other word the union. With an empty side, a union is
// the other side, a difference or intersection with an empty a is empty,
// and one with an empty b is a unchanged (an empty tree clips nothing).
// Errors when the cutting passes the budget or the result the mesh limits.
Built boolean(std::string_view op, const Mesh& a, const Mesh& b, CutBudget budget = {});

}  // namespace morvane::ops
