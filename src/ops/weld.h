// The flat faces of a triangle soup, shared by ExtrudeNormals, Bevel and
// Subsurf: positions welded on a 1/10000 grid, triangles grouped into flat
// regions by their plane rounded to 1/80, and each region's outline walked
// into one boundary loop.
//
// Every step is a pure function of the mesh's order: welded vertices and
// regions are numbered in order of first appearance, and where the walk
// could start anywhere it starts at the smallest welded index.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "ops/mesh.h"

namespace morvane::ops {

// A triangle over welded vertices.
struct WeldedTri {
  std::array<uint32_t, 3> v{};
  uint32_t mat = 0;
  bool operator==(const WeldedTri&) const = default;
};

struct Welded {
  std::vector<glm::vec3> positions;  // distinct keys, first position seen for each
  std::vector<WeldedTri> tris;       // the mesh's triangles, re-indexed, in order
};

// Welds positions whose coordinates round (half away from zero) to the same
// multiples of 1/10000 on every axis.
Welded weld(const Mesh& mesh);

// normalize((b - a) x (c - a)), or zero when that cross product has zero or
// non-finite length.
glm::vec3 unit_normal(glm::vec3 a, glm::vec3 b, glm::vec3 c);

// A flat region: the welded triangles whose unit normal and plane offset
// (normal . first corner) round to the same multiples of 1/80.
struct Region {
  std::vector<uint32_t> tris;  // indices into Welded::tris, in order
  glm::vec3 normal{0.0f};      // the first triangle's unit normal
  uint32_t mat = 0;            // the first triangle's material
};

// Regions in order of first appearance.
std::vector<Region> group_regions(const Welded& welded);

// The region's outline: directed edges that its triangles use more often
// than their reverse, chained into one loop. Where two boundary edges leave
// one vertex, the later one in triangle order wins; the walk starts at the
// smallest welded index with a successor and stops on returning to it, at a
// vertex without a successor, or after as many steps as there are
// successors. Holes and further loops are lost. Empty for a region without
// boundary edges.
std::vector<uint32_t> boundary_loop(const Welded& welded, const Region& region);

// A flat region as a polygon.
struct Face {
  std::vector<uint32_t> loop;  // welded indices
  glm::vec3 normal{0.0f};      // unit, the region's first triangle's
  glm::vec3 centroid{0.0f};    // plain average of the loop's positions (zero for an empty loop)
  uint32_t mat = 0;
  bool side = false;  // |normal.z| < 0.6: a roughly vertical face
};

struct Faces {
  Welded welded;
  std::vector<Face> faces;  // one per region, in region order
};

// Weld, group, walk and describe every region of the mesh.
Faces extract_faces(const Mesh& mesh);

}  // namespace morvane::ops
