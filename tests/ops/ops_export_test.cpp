// The placing, repeating, bending, embossing, cutting, rounding and
// smoothing ops as a user meets them: op files exported with --export-glb
// through the built binary, the solid measured back from the written file
// (volume, area per material, triangle count, bounds), and every file
// checked by the reference glTF validator.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ops/glb_measure.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
constexpr int kFatal = 101;

std::string cube(double size, int mat) { return fmt::format(R"({{"Cube":{{"size":{},"mat":{}}}}})", size, mat); }

std::string moved(double x, double y, double z, const std::string& sub) {
  return fmt::format(R"({{"Transform":{{"translate":[{},{},{}],"rotate":[0,0,0],"scale":1,"sub":[{}]}}}})", x, y, z,
                     sub);
}

std::string boolean(const std::string& op, const std::string& a, const std::string& b) {
  return fmt::format(R"({{"Boolean":{{"op":"{}","a":[{}],"b":[{}]}}}})", op, a, b);
}

// What a case expects of the written solid; unset parts are not checked.
struct Expect {
  std::optional<std::size_t> triangles;
  std::optional<double> volume;
  std::map<std::string, double> area;  // every material present, by name
  std::optional<glm::dvec3> lo;
  std::optional<glm::dvec3> hi;
};

struct Case {
  std::string name;
  std::string ops;  // one op
  Expect expect;
};

class OpsExport : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::vector<fs::path> written_;

  process::Finished export_ops(const std::string& name, const std::string& ops, std::vector<std::string> extra = {}) {
    std::ofstream(dir_.path() / (name + ".json"), std::ios::binary) << ops;
    std::vector<std::string> args = {"--export-glb", name + ".json", name + ".glb", "--in-place"};
    args.insert(args.end(), extra.begin(), extra.end());
    process::Options options;
    options.cwd = dir_.path().string();
    return testing::run_morvane(args, options);
  }

  // Exports the case's op in place and checks the measured solid.
  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    process::Finished r = export_ops(c.name, "[" + c.ops + "]");
    ASSERT_EQ(r.status, 0) << r.err;
    // No zero-area triangle was dropped: every piece has a surface.
    EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;
    const fs::path file = dir_.path() / (c.name + ".glb");
    written_.push_back(file);
    const testing::Measured m = testing::measure(file);
    if (c.expect.triangles) {
      EXPECT_EQ(m.triangles, *c.expect.triangles);
    }
    if (c.expect.volume) {
      EXPECT_NEAR(m.volume, *c.expect.volume, 1e-4);
    }
    if (!c.expect.area.empty()) {
      EXPECT_EQ(m.area.size(), c.expect.area.size());
      for (const auto& [mat, area] : c.expect.area) EXPECT_NEAR(m.area.count(mat) ? m.area.at(mat) : 0.0, area, 1e-4) << mat;
    }
    for (int axis = 0; axis < 3; ++axis) {
      if (c.expect.lo) {
        EXPECT_NEAR(m.lo[axis], (*c.expect.lo)[axis], 1e-5) << "min axis " << axis;
      }
      if (c.expect.hi) {
        EXPECT_NEAR(m.hi[axis], (*c.expect.hi)[axis], 1e-5) << "max axis " << axis;
      }
    }
  }
};

// A 2-cube of material 1 at the origin and a 1-cube of material 2 moved by
// (1, 1, 1): they share the octant [0.5, 1]^3. The 2-cube loses a 0.25
// square on each of three faces, the 1-cube keeps three whole faces and
// three L-shaped ones.
TEST_F(OpsExport, BooleansOfTwoCubesEncloseTheExpectedVolumes) {
  const std::string big = cube(2, 1);
  const std::string small = moved(1, 1, 1, cube(1, 2));
  const std::string far = moved(3, 0, 0, cube(1, 2));
  const glm::dvec3 one(1.0);
  const std::vector<Case> cases = {
      {"union", boolean("union", big, small),
       {{}, 8.875, {{"M_Mat1", 23.25}, {"M_Mat2", 5.25}}, -one, glm::dvec3(1.5)}},
      {"difference", boolean("difference", big, small),
       {{}, 7.875, {{"M_Mat1", 23.25}, {"M_Mat2", 0.75}}, -one, one}},
      {"intersect", boolean("intersect", big, small),
       {{}, 0.125, {{"M_Mat1", 0.75}, {"M_Mat2", 0.75}}, glm::dvec3(0.5), one}},
      // Disjoint solids: the union keeps every surface of both.
      {"disjoint-union", boolean("union", big, far),
       {{}, 9.0, {{"M_Mat1", 24.0}, {"M_Mat2", 6.0}}, -one, glm::dvec3(3.5, 1, 1)}},
      {"disjoint-difference", boolean("difference", big, far), {{}, 8.0, {{"M_Mat1", 24.0}}, -one, one}},
      // The word is matched with its case: "Difference" is a union.
      {"Difference", boolean("Difference", big, far),
       {{}, 9.0, {{"M_Mat1", 24.0}, {"M_Mat2", 6.0}}, -one, glm::dvec3(3.5, 1, 1)}},
      // An empty side: union and difference give the other solid back, an
      // intersection with an empty b gives a unchanged.
      {"union-empty-a", R"({"Boolean":{"op":"union","a":[],"b":[)" + big + "]}}", {12, 8.0, {}, -one, one}},
      {"difference-empty-b", R"({"Boolean":{"op":"difference","a":[)" + big + R"(],"b":[]}})",
       {12, 8.0, {}, -one, one}},
      {"intersect-empty-b", R"({"Boolean":{"op":"intersect","a":[)" + big + R"(],"b":[]}})",
       {12, 8.0, {}, -one, one}},
  };
  // How many pieces the planes cut is the trees' business; the solid is not.
  for (const Case& c : cases) check(c);
  EXPECT_GLTF_VALID(written_);
}

TEST_F(OpsExport, BooleansWithNothingLeftStopWithTheEmptyMeshMessage) {
  for (const std::string& ops : {boolean("intersect", cube(2, 1), moved(5, 0, 0, cube(1, 2))),
                                 std::string(R"({"Boolean":{"op":"difference","a":[],"b":[)") + cube(1, 0) + "]}}",
                                 std::string(R"({"Boolean":{"op":"intersect","a":[],"b":[)") + cube(1, 0) + "]}}"}) {
    SCOPED_TRACE(ops);
    process::Finished r = export_ops("none", "[" + ops + "]");
    EXPECT_EQ(r.status, kFatal);
    EXPECT_EQ(r.err, "the op graph evaluated to an empty mesh\n");
  }
}

// A 2-cube bevelled by 0.1: each face corner moves 0.1 along the face
// diagonal, a = 0.1 / sqrt(2) in from both edges. The solid is the cube
// less a prism of leg a along each edge and all but a corner tetrahedron
// of each a-cube at the corners.
TEST_F(OpsExport, BevelAndSubdivisionOfACube) {
  const double a = 0.1 / std::sqrt(2.0);
  const double bevel_volume = 8 - 12 * (a * a / 2) * 2 * (1 - a) - 8 * (a * a * a * 5 / 6);
  const double bevel_area = 6 * (2 - 2 * a) * (2 - 2 * a) + 12 * 0.1 * 2 * (1 - a) + 8 * std::sqrt(3.0) / 4 * 0.01;
  const glm::dvec3 one(1.0);
  // Subdivided cube: the first level keeps the face points at +-1; the
  // volumes and the second level's bounds come from Catmull-Clark worked
  // out by hand over the six squares.
  const double level2 = 0.8784722222222222;
  const std::vector<Case> cases = {
      {"bevel", R"({"Bevel":{"amount":0.1,"sub":[)" + cube(2, 0) + "]}}",
       {44, bevel_volume, {{"M_Dielectric", bevel_area}}, -one, one}},
      {"subsurf0", R"({"Subsurf":{"iters":0,"sub":[)" + cube(2, 0) + "]}}", {12, 8.0, {}, -one, one}},
      {"subsurf1", R"({"Subsurf":{"iters":1,"sub":[)" + cube(2, 0) + "]}}", {48, 3.3333333333, {}, -one, one}},
      {"subsurf2", R"({"Subsurf":{"iters":2,"sub":[)" + cube(2, 0) + "]}}",
       {192, 2.800937647355113, {}, -glm::dvec3(level2), glm::dvec3(level2)}},
      {"subsurf4", R"({"Subsurf":{"iters":4,"sub":[)" + cube(2, 0) + "]}}", {3072, 2.631410356270774, {}, {}, {}}},
  };
  for (const Case& c : cases) check(c);

  // Levels above four are clamped: the same file, byte for byte.
  for (const char* iters : {"4", "7"}) {
    const std::string ops = R"([{"Subsurf":{"iters":)" + std::string(iters) + R"(,"sub":[)" + cube(2, 0) + "]}}]";
    process::Finished r = export_ops(std::string("named") + iters, ops, {"--name", "cube"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(testing::file_bytes(dir_.path() / "named7.glb"), testing::file_bytes(dir_.path() / "named4.glb"));
  EXPECT_GLTF_VALID(written_);
}

TEST_F(OpsExport, PlacementArraysWrapAndFaceExtrusion) {
  const double d = 3.0 / std::sqrt(2.0);  // corner (2.5, 0.5) turned by 45 degrees
  const double frustum = 0.5 / 3 * (4 + 2.25 + 3);  // base 2 x 2, top 1.5 x 1.5, height 0.5
  const std::vector<Case> cases = {
      {"transform", R"({"Transform":{"translate":[1,0,0],"rotate":[0,0,90],"scale":2,"sub":[)" + cube(1, 3) + "]}}",
       {12, 8.0, {{"M_Mat3", 24.0}}, glm::dvec3(0, -1, -1), glm::dvec3(2, 1, 1)}},
      // A negative scale mirrors and turns the faces inside out.
      {"mirror", R"({"Transform":{"translate":[0,0,0],"rotate":[0,0,0],"scale":-1,"sub":[)" + cube(1, 3) + "]}}",
       {12, -1.0, {}, glm::dvec3(-0.5), glm::dvec3(0.5)}},
      {"radial", R"({"ArrayRadial":{"count":4,"phase":0.125,"sub":[)" + moved(2, 0, 0, cube(1, 0)) + "]}}",
       {48, 4.0, {}, glm::dvec3(-d, -d, -0.5), glm::dvec3(d, d, 0.5)}},
      {"linear", R"({"ArrayLinear":{"count":3,"step":[0,0,2],"sub":[)" + cube(1, 0) + "]}}",
       {36, 3.0, {}, glm::dvec3(-0.5), glm::dvec3(0.5, 0.5, 4.5)}},
      // A unit cube bent around a radius of 2: x becomes an arc of +-0.25
      // radians at radii 1.5 to 2.5, y becomes height. Its faces stay flat
      // and outward: a prism over the quadrilateral of those four corners.
      {"wrap", R"({"Wrap":{"r":2,"sub":[)" + cube(1, 0) + "]}}",
       {12,
        (2.5 * 2.5 - 1.5 * 1.5) / 2 * std::sin(0.5),
        {},
        glm::dvec3(1.5 * std::cos(0.25), -2.5 * std::sin(0.25), -0.5),
        glm::dvec3(2.5 * std::cos(0.25), 2.5 * std::sin(0.25), 0.5)}},
      // The four sides become frustums 0.5 high; top and bottom stay flat.
      {"extrude-normals", R"({"ExtrudeNormals":{"amount":0.5,"inset":0.25,"checker":false,"sub":[)" + cube(2, 5) + "]}}",
       {44, 8 + 4 * frustum, {}, glm::dvec3(-1.5, -1.5, -1), glm::dvec3(1.5, 1.5, 1)}},
      // Checker: the faces at -90 and 90 degrees (ranks 0 and 2) are pushed.
      {"extrude-checker", R"({"ExtrudeNormals":{"amount":0.5,"inset":0.25,"checker":true,"sub":[)" + cube(2, 5) + "]}}",
       {28, 8 + 2 * frustum, {}, glm::dvec3(-1, -1.5, -1), glm::dvec3(1, 1.5, 1)}},
  };
  for (const Case& c : cases) check(c);

  EXPECT_GLTF_VALID(written_);
}

TEST_F(OpsExport, NestedOpsGiveTheSameBytesOnEveryRun) {
  const std::string ops = std::string("[") +
                          R"({"Bevel":{"amount":0.05,"sub":[)" +
                          boolean("difference", cube(2, 1), moved(0.7, 0.6, 0.5, R"({"Rock":{"seed":3,"radius":0.8,"mat":2}})")) +
                          "]}}," + R"({"Subsurf":{"iters":2,"sub":[{"ExtrudeNormals":{"amount":0.2,"inset":0.3,"checker":true,"sub":[)" +
                          R"({"Cylinder":{"sides":12,"rows":3,"radius":1,"height":2,"mat":4}})" + "]}}]}}]";
  process::Finished first = export_ops("first", ops, {"--name", "nested"});
  ASSERT_EQ(first.status, 0) << first.err;
  process::Finished second = export_ops("second", ops, {"--name", "nested"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.out.substr(first.out.find(':')), second.out.substr(second.out.find(':')));
  EXPECT_EQ(testing::file_bytes(dir_.path() / "first.glb"), testing::file_bytes(dir_.path() / "second.glb"));
  written_.push_back(dir_.path() / "first.glb");
  EXPECT_GLTF_VALID(written_);
}

// A sphere of revolution: a half circle of 8 chords turned `radial` times.
std::string sphere(int radial, int mat) {
  std::string profile;
  for (int i = 0; i <= 8; ++i) {
    const double a = -std::numbers::pi / 2 + std::numbers::pi * i / 8;
    const double s = i == 0 || i == 8 ? 0.0 : std::cos(a);
    profile += fmt::format(R"({}{{"s":{},"z":{},"mat":{}}})", i ? "," : "", s, std::sin(a), mat);
  }
  return fmt::format(R"({{"Revolve":{{"profile":[{}],"radial":{}}}}})", profile, radial);
}

TEST_F(OpsExport, ABooleanOfTwoSolidsOfAHundredThousandTrianglesEach) {
  // Two convex spheres of 111360 triangles each: their trees are chains
  // about as deep as they have faces.
  ASSERT_EQ(export_ops("one", "[" + sphere(640, 1) + "]").status, 0);
  const testing::Measured one = testing::measure(dir_.path() / "one.glb");
  ASSERT_EQ(one.triangles, 111360u);
  const std::string moved_sphere =
      R"({"Transform":{"translate":[0.6,0.3,0.2],"rotate":[20,30,40],"scale":1,"sub":[)" + sphere(640, 2) + "]}}";
  process::Finished r = export_ops("bitten", "[" + boolean("difference", sphere(640, 1), moved_sphere) + "]");
  ASSERT_EQ(r.status, 0) << r.err;
  const testing::Measured bitten = testing::measure(dir_.path() / "bitten.glb");
  EXPECT_GT(bitten.volume, 0.5);
  EXPECT_LT(bitten.volume, one.volume - 0.5);
  EXPECT_EQ(bitten.area.size(), 2u);
  written_.push_back(dir_.path() / "bitten.glb");
  EXPECT_GLTF_VALID(written_);
}

TEST_F(OpsExport, RoughAndGlbBringGeometryFromTheirSources) {
  // A 2-cube written, then read back as a Glb op scaled to 4 and re-materialled.
  ASSERT_EQ(export_ops("source", "[" + moved(5, 5, 5, cube(2, 0)) + "]").status, 0);
  const glm::dvec3 two(2.0);
  check({"glb", R"({"Glb":{"path":"source.glb","mat":3,"norm":4}})", {12, 64.0, {{"M_Mat3", 96.0}}, -two, two}});
  // Without norm the file's size is kept, but the positions are centred.
  check({"glb-centred", R"({"Glb":{"path":"source.glb","mat":3}})", {12, 8.0, {}, -glm::dvec3(1.0), glm::dvec3(1.0)}});

  // The rough stone: the generator's 81920 triangles, params.height tall
  // along Y and lifted 0.005 off the floor.
  process::Finished r = export_ops("rough", R"([{"Rough":{"seed":5,"height":1.5,"mat":2}}])");
  ASSERT_EQ(r.status, 0) << r.err;
  const testing::Measured rough = testing::measure(dir_.path() / "rough.glb");
  EXPECT_EQ(rough.area.size(), 1u);
  EXPECT_EQ(rough.area.begin()->first, "M_Mat2");
  EXPECT_GT(rough.triangles, 80000u);
  EXPECT_NEAR(rough.lo.y, 0.005, 1e-5);
  EXPECT_NEAR(rough.hi.y, 1.505, 1e-5);
  EXPECT_GT(rough.volume, 0.0);
  written_.push_back(dir_.path() / "rough.glb");
  EXPECT_GLTF_VALID(written_);
}

TEST_F(OpsExport, FailuresStopWithTheirMessage) {
  const std::string cubes = R"({"ArrayLinear":{"count":20000,"step":[2,2,2],"sub":[)" + cube(1, 0) + "]}}";
  struct Failure {
    std::string ops;
    std::string error;
  };
  const std::vector<Failure> cases = {
      {R"({"Glb":{"path":"missing.glb","mat":0}})", "Glb missing.glb: missing.glb: No such file or directory\n"},
      {R"({"ArrayLinear":{"count":4000000000,"step":[1,0,0],"sub":[)" + cube(1, 0) + "]}}",
       "ArrayLinear: the mesh would have 96000000000 vertices, more than the limit of 16777216\n"},
      {R"({"ArrayRadial":{"count":4000000000,"phase":0,"sub":[)" + cube(1, 0) + "]}}",
       "ArrayRadial: the mesh would have 96000000000 vertices, more than the limit of 16777216\n"},
      // 120000 square faces (no two cubes share a plane), 480000 corners:
      // 30720000 quads after four levels.
      {R"({"Subsurf":{"iters":4,"sub":[)" + cubes + "]}}",
       "Subsurf (4 level(s) over 120000 faces): the mesh would have 122880000 vertices, more than the limit of "
       "16777216\n"},
      // A failure inside a nested list stops the whole graph.
      {R"({"Bevel":{"amount":0.1,"sub":[{"Glb":{"path":"nope.glb","mat":0}}]}})",
       "Glb nope.glb: nope.glb: No such file or directory\n"},
      {R"({"Wheel":{"sides":8,"r_outer":1,"r_inner":0.5,"width":-0.25,"shoulder":0,"mat":0}})",
       "Wheel: the width must be a positive number (it is -0.25)\n"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.ops);
    process::Finished r = export_ops("fail", "[" + cube(1, 0) + "," + c.ops + "]");
    EXPECT_EQ(r.status, kFatal);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_.path() / "fail.glb"));
  }
}

}  // namespace
}  // namespace morvane
