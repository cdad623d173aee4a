// The ops that take their geometry from elsewhere: Rough from the gem
// generator, Glb from a GLB file on disk.
#include <gtest/gtest.h>

#include <fstream>

#include "gem/gem.h"
#include "gltf/mesh_export.h"
#include "ops/external.h"
#include "ops/mesh_checks.h"
#include "ops/primitives.h"
#include "support/temp_dir.h"

namespace morvane::ops {
namespace {

TEST(Rough, TheGeneratorsStoneWithTheOpsSeedHeightAndMaterial) {
  // Rough{9, 1.5f, 6} must reproduce gem::generate with seed 9 and height 1.5, other parameters
  // left at their defaults, and tag every triangle with material 6.
  const Mesh m = built(rough_op(Rough{9, 1.5f, 6}));
  scene::Params params;
  params.seed = 9;
  params.height = 1.5f;
  const gem::Stone stone = gem::generate(params);
  // Equal counts, checked index by index below, mean one output vertex per stone vertex, in the
  // same order.
  ASSERT_EQ(m.positions.size(), stone.mesh.verts.size());
  ASSERT_EQ(m.tris.size(), stone.mesh.tris.size());
  for (std::size_t k = 0; k < m.positions.size(); ++k) {
    const glm::vec4 v = stone.mesh.verts[k];
    // Only x, y and z of each vec4 stone vertex are kept, and every uv is zero.
    ASSERT_EQ(m.positions[k], glm::vec3(v.x, v.y, v.z)) << k;
    ASSERT_EQ(m.uvs[k], glm::vec2(0.0f));
  }
  for (std::size_t k = 0; k < m.tris.size(); ++k) {
    const glm::uvec4 t = stone.mesh.tris[k];
    // The fourth index component is replaced by the op's material.
    ASSERT_EQ(m.tris[k], (Tri{t.x, t.y, t.z, 6})) << k;
  }
  // Another seed, another stone.
  EXPECT_NE(built(rough_op(Rough{10, 1.5f, 6})).positions, m.positions);
}

class GlbOp : public ::testing::Test {
 protected:
  testing::TempDir dir_;

  // Writes the ops' mesh as a GLB in place and returns its path.
  std::string write(const std::string& name, const OpList& ops) {
    // Files are written in the fixture's temporary directory, which dir_ holds for the whole test.
    const std::string path = (dir_.path() / name).string();
    auto r = mesh_export::write(ops, path, name, false, 0.0f);
    EXPECT_TRUE(std::holds_alternative<mesh_export::Report>(r));
    return path;
  }
};

TEST_F(GlbOp, ScalesToNormThenCentresOnTheBounds) {
  // A box spanning x in [0, 10], y in [4, 6], z in [-1, 1].
  OpList box = {Op{Transform{{5, 5, 0}, {0, 0, 0}, 1, {Op{Cube{2.0f, 0}}}}}};
  box = {Op{ArrayLinear{6, {1.6f, 0, 0}, box}}};
  const std::string path = write("box.glb", box);
  struct Case {
    float norm;
    glm::vec3 lo, hi;
  };
  for (const Case& c : std::vector<Case>{{2.0f, {-1, -0.2f, -0.2f}, {1, 0.2f, 0.2f}},
                                         {0.0f, {-5, -1, -1}, {5, 1, 1}},
                                         {-3.0f, {-5, -1, -1}, {5, 1, 1}}}) {
    SCOPED_TRACE(c.norm);
    // Traced: the box is 10 x 2 x 2, so norm 2 scales it by 0.2 and centring gives x in [-1, 1]
    // and y, z in [-0.2, 0.2]. Norm 0 or -3 keeps the size and only moves the centre from (5, 5,
    // 0) to the origin.
    const Mesh m = built(glb_op(Glb{path, 7, c.norm}));
    // Six cubes of 12 triangles each.
    ASSERT_EQ(m.tris.size(), 72u);
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const glm::vec3& p : m.positions) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    EXPECT_TRUE(near(lo, c.lo)) << lo.x << " " << lo.y << " " << lo.z;
    EXPECT_TRUE(near(hi, c.hi)) << hi.x << " " << hi.y << " " << hi.z;
    for (const Tri& t : m.tris) EXPECT_EQ(t.mat, 7u);
    // A positive volume shows the triangles still wind outward after the round trip through the
    // file.
    EXPECT_GT(signed_volume(m), 0.0);
  }
}

TEST_F(GlbOp, TextureCoordinatesComeFromTheFile) {
  // A revolve carries u along the turn; the writer stores it per vertex.
  const Revolve ring{{{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}, 8, 1.0f};
  const std::string path = write("ring.glb", {Op{ring}});
  const Mesh m = built(glb_op(Glb{path, 0, 0}));
  ASSERT_EQ(m.uvs.size(), m.positions.size());
  float most = 0;
  for (const glm::vec2& uv : m.uvs) most = std::max(most, uv.x);
  // A u above 0.5 shows the uvs are read from the file, since an op that ignored them would leave
  // zeros, as Rough does.
  EXPECT_GT(most, 0.5f);
}

TEST_F(GlbOp, UnreadableFilesStopWithTheReadersMessage) {
  // The message for a missing file is the op name and path, then the reader's own message, which
  // begins with the path again.
  EXPECT_EQ(error_of(glb_op(Glb{"no/such.glb", 0, 0})), "Glb no/such.glb: no/such.glb: No such file or directory");
  const std::string junk = (dir_.path() / "junk.glb").string();
  std::ofstream(junk) << "not a glb";
  const std::string err = error_of(glb_op(Glb{junk, 0, 0}));
  // For a file that is not a GLB, only the prefix is fixed, leaving the reader's wording free.
  EXPECT_EQ(err.rfind("Glb " + junk + ": ", 0), 0u) << err;
}

}  // namespace
}  // namespace morvane::ops
