// The flat faces behind ExtrudeNormals, Bevel and Subsurf: which positions
// weld, which triangles share a region, and how a region's outline is
// walked into one loop, always in the same order.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "ops/mesh_checks.h"
#include "ops/primitives.h"
#include "ops/weld.h"

namespace morvane::ops {
namespace {

// A mesh of the given corners and triangles (uvs 0).
Mesh mesh_of(const std::vector<glm::vec3>& ps, const std::vector<Tri>& tris) {
  Mesh m;
  for (const glm::vec3& p : ps) m.vertex(p);
  m.tris = tris;
  return m;
}

TEST(Weld, PositionsOnTheSameTenThousandthWeldFirstSeenKept) {
  const Mesh m = mesh_of({{1.00004f, 0, 0}, {0, 1, 0}, {0.99996f, 0, 0}, {1.00006f, 0, 0}, {0, 1, 0}},
                         {{0, 1, 3, 7}, {2, 4, 3, 8}});
  const Welded w = weld(m);
  ASSERT_EQ(w.positions.size(), 3u);
  EXPECT_EQ(w.positions[0], glm::vec3(1.00004f, 0, 0));  // the first of the three near x = 1
  EXPECT_EQ(w.positions[2], glm::vec3(1.00006f, 0, 0));  // rounds to 10001, apart
  ASSERT_EQ(w.tris.size(), 2u);
  EXPECT_EQ(w.tris[0], (WeldedTri{{0, 1, 2}, 7}));
  EXPECT_EQ(w.tris[1], (WeldedTri{{0, 1, 2}, 8}));
}

TEST(Regions, ParallelPlanesSplitOnlyWhenTheirOffsetsRoundApart) {
  auto square_at = [](float z, uint32_t mat) {
    return mesh_of({{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}}, {{0, 1, 2, mat}, {0, 2, 3, mat}});
  };
  Mesh m = square_at(1.0f, 1);
  m.append(square_at(1.004f, 2));  // offset x 80 = 80.32: the same region
  m.append(square_at(1.02f, 3));   // 81.6: a region of its own
  const std::vector<Region> regions = group_regions(weld(m));
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].tris, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(regions[0].mat, 1u);
  EXPECT_EQ(regions[0].normal, glm::vec3(0, 0, 1));
  EXPECT_EQ(regions[1].tris, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(regions[1].mat, 3u);
}

TEST(BoundaryLoop, WalksTheOutlineFromTheSmallestIndex) {
  // A square whose corners were first met in the order 2, 3, 0, 1 around it.
  const Mesh m = mesh_of({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}, {{2, 3, 0, 0}, {2, 0, 1, 0}});
  const Welded w = weld(m);
  const std::vector<Region> regions = group_regions(w);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(boundary_loop(w, regions[0]), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(BoundaryLoop, OfTwoEdgesLeavingOneVertexTheLaterOneIsFollowed) {
  // Two triangles in one plane touching at vertex 0 (a bow tie): the walk
  // from 0 takes the edge of the second triangle and loses the first.
  const Mesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{0, 1, 2, 0}, {0, 3, 4, 0}});
  const Welded w = weld(m);
  const std::vector<Region> regions = group_regions(w);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(boundary_loop(w, regions[0]), (std::vector<uint32_t>{0, 3, 4}));
}

TEST(BoundaryLoop, AHoleIsLostAndAWalkWithoutEndStops) {
  // A square frame: outer square 0-3, inner square 4-7, eight triangles.
  const Mesh frame = mesh_of({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}},
                             {{0, 1, 5, 0}, {0, 5, 4, 0}, {1, 2, 6, 0}, {1, 6, 5, 0},
                              {2, 3, 7, 0}, {2, 7, 6, 0}, {3, 0, 4, 0}, {3, 4, 7, 0}});
  const Faces faces = extract_faces(frame);
  ASSERT_EQ(faces.faces.size(), 1u);
  EXPECT_EQ(faces.faces[0].loop, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(faces.faces[0].centroid, glm::vec3(1.5f, 1.5f, 0));

  // Degenerate triangles share the zero-normal region and cancel out: no
  // boundary, an empty loop, a zero centroid.
  const Faces flat = extract_faces(mesh_of({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1, 4}, {1, 1, 0, 4}}));
  ASSERT_EQ(flat.faces.size(), 1u);
  EXPECT_TRUE(flat.faces[0].loop.empty());
  EXPECT_EQ(flat.faces[0].centroid, glm::vec3(0.0f));
  EXPECT_EQ(flat.faces[0].mat, 4u);
}

TEST(ExtractFaces, ACubeIsSixSquaresFourOfThemSides) {
  const Faces faces = extract_faces(cube(Cube{2.0f, 6}));
  EXPECT_EQ(faces.welded.positions.size(), 8u);
  ASSERT_EQ(faces.faces.size(), 6u);
  const glm::vec3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (std::size_t f = 0; f < 6; ++f) {
    const Face& face = faces.faces[f];
    SCOPED_TRACE(f);
    EXPECT_EQ(face.loop.size(), 4u);
    EXPECT_EQ(face.normal, normals[f]);
    EXPECT_EQ(face.centroid, normals[f]);
    EXPECT_EQ(face.side, f >= 2);
    EXPECT_EQ(face.mat, 6u);
    // The loop runs counter-clockwise seen from outside.
    const glm::vec3 a = faces.welded.positions[face.loop[0]], b = faces.welded.positions[face.loop[1]],
                    c = faces.welded.positions[face.loop[2]];
    EXPECT_GT(glm::dot(glm::cross(b - a, c - a), face.normal), 0.0f);
  }
}

}  // namespace
}  // namespace morvane::ops
