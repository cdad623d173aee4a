// --export-glb as a user meets it: the report line, the written file, the
// options and the failures, through the built binary.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gltf/glb_support.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::GlbFile;
using testing::read_glb;

// The exit status every failure case below expects, including a wrong argument count.
constexpr int kFatal = 101;
// Printed when fewer than the two positional arguments are given.
constexpr const char* kUsage = "usage: --export-glb <file.json> <out.glb> [--pick <json-pointer>]\n";

// A unit-square section at s 1..2, z -0.5..0.5, counter-clockwise.
constexpr const char* kSquareProfile =
    R"([{"s":1,"z":-0.5,"mat":1},{"s":2,"z":-0.5,"mat":1},{"s":2,"z":0.5,"mat":1},{"s":1,"z":0.5,"mat":1}])";

// Each test runs the built binary inside its own fresh temporary folder.
class ExportGlb : public ::testing::Test {
 protected:
  testing::TempDir dir_;

  // Writes the raw bytes without creating folders, so names must be directly inside the temporary
  // folder.
  fs::path write_input(const std::string& name, const std::string& text) {
    const fs::path p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // Runs morvane in the temporary folder, so paths in reports stay short.
  process::Finished run_args(const std::vector<std::string>& args) {
    process::Options options;
    options.cwd = dir_.path().string();
    return testing::run_morvane(args, options);
  }

  // The arguments after --export-glb.
  process::Finished run(std::vector<std::string> args) {
    args.insert(args.begin(), "--export-glb");
    return run_args(args);
  }

  // Always writes the ops to in.json, replacing any earlier case's input, and appends the extra
  // options after the two positional paths.
  process::Finished export_text(const std::string& ops, const std::string& out, std::vector<std::string> extra = {}) {
    write_input("in.json", ops);
    std::vector<std::string> args = {"in.json", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
};

// In every report the vertex count is three times the triangle count (12 triangles, 36 vertices).
// The prism in a unit circle spans x from -0.5 to 1 (1.5) and y from -√3/2 to √3/2 (1.7321). An
// arc of 0.5 halves both the triangle count (832 to 416) and the y extent (4 to 2). Two cubes
// report two materials, with the larger cube's bounds.
TEST_F(ExportGlb, EachPrimitiveReportsItsCountsAndBoundsAndPassesTheValidator) {
  struct Case {
    std::string name;
    std::string ops;
    std::string report;  // after "wrote <name>.glb: "
  };
  // The flat extrude loses 8 of its 24 triangles, leaving 16, and prints the note as a second
  // line.
  const std::vector<Case> cases = {
      {"cube", R"([{"Cube":{"size":2,"mat":0}}])",
       "12 triangles, 36 vertices, 1 material(s), bounds 2.0000 x 2.0000 x 2.0000\n"},
      // Three sides and one row: a triangular prism in a unit circle.
      {"cylinder", R"([{"Cylinder":{"sides":2,"rows":0,"radius":1,"height":2,"mat":1}}])",
       "12 triangles, 36 vertices, 1 material(s), bounds 1.5000 x 1.7321 x 2.0000\n"},
      {"cylinder16", R"([{"Cylinder":{"sides":16,"rows":3,"radius":0.5,"height":1,"mat":7}}])",
       "128 triangles, 384 vertices, 1 material(s), bounds 1.0000 x 1.0000 x 1.0000\n"},
      {"revolve", std::string(R"([{"Revolve":{"profile":)") + kSquareProfile + R"(,"radial":4}}])",
       "832 triangles, 2496 vertices, 1 material(s), bounds 4.0000 x 4.0000 x 1.0000\n"},
      {"revolve-half", std::string(R"([{"Revolve":{"profile":)") + kSquareProfile + R"(,"radial":4,"arc":0.5}}])",
       "416 triangles, 1248 vertices, 1 material(s), bounds 4.0000 x 2.0000 x 1.0000\n"},
      {"extrude", R"([{"Extrude":{"poly":[[0,0],[1,0],[1,1],[0,1]],"z0":0,"z1":1,"chamfer":0.25,"mat":2}}])",
       "24 triangles, 72 vertices, 1 material(s), bounds 1.0000 x 1.0000 x 1.0000\n"},
      // Without a chamfer the bevel rows collapse: two of each side's six
      // triangles have no area.
      {"extrude-flat", R"([{"Extrude":{"poly":[[0,0],[1,0],[1,1],[0,1]],"z0":0,"z1":1,"chamfer":0,"mat":2}}])",
       "16 triangles, 48 vertices, 1 material(s), bounds 1.0000 x 1.0000 x 1.0000\n"
       "  note: 8 zero-area triangle(s) dropped, the shell is not watertight\n"},
      {"two-mats", R"([{"Cube":{"size":1,"mat":4}},{"Cube":{"size":3,"mat":0}}])",
       "24 triangles, 72 vertices, 2 material(s), bounds 3.0000 x 3.0000 x 3.0000\n"},
  };
  // Collects every output so that one validator call covers all of them after the loop.
  std::vector<fs::path> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = c.name + ".glb";
    process::Finished r = export_text(c.ops, out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + out + ": " + c.report);
    EXPECT_EQ(r.err, "");
    written.push_back(dir_.path() / out);
  }

  // The rock's noise is checked elsewhere; here its counts, and bounds
  // within what the noise and the axis stretch allow.
  process::Finished r = export_text(R"([{"Rock":{"seed":1,"radius":1,"mat":3}}])", "rock.glb");
  EXPECT_EQ(r.status, 0) << r.err;
  std::smatch m;
  // The rock's bounds depend on its noise, so only the counts are fixed and the three sizes are
  // captured for the range check below.
  ASSERT_TRUE(std::regex_match(r.out, m,
                               std::regex("wrote rock\\.glb: 5120 triangles, 15360 vertices, 1 material\\(s\\), "
                                          "bounds ([0-9.]+) x ([0-9.]+) x ([0-9.]+)\n")))
      << r.out;
  // Each size must lie within 30% of 2 × radius × stretch. For x that is 2.36, so between 1.652
  // and 3.068.
  const double stretch[3] = {1.18, 0.8, 1.02};
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_GT(std::stod(m[axis + 1]), 2 * stretch[axis] * 0.7);
    EXPECT_LT(std::stod(m[axis + 1]), 2 * stretch[axis] * 1.3);
  }
  written.push_back(dir_.path() / "rock.glb");

  EXPECT_GLTF_VALID(written);
}

// Three spellings of one graph. The first uses named fields. The second uses positional arrays in
// field order (profile points as s, z, mat). The third reorders the fields, adds keys the decoder
// does not use ("id", "comment", "extra", "rough": null, "smooth") and writes 0.5 as 5e-1. All
// three must give byte-identical files.
TEST_F(ExportGlb, ObjectsPositionalArraysAndExtraKeysGiveByteIdenticalFiles) {
  const std::vector<std::string> inputs = {
      std::string(R"([{"Revolve":{"profile":)") + kSquareProfile + R"(,"radial":6,"arc":0.7}},
        {"Cylinder":{"sides":9,"rows":2,"radius":0.4,"height":1.5,"mat":2}},
        {"Extrude":{"poly":[[0,0],[2,0],[1,1.5]],"z0":-1,"z1":0.5,"chamfer":0.1,"mat":4}},
        {"Rock":{"seed":12,"radius":0.8,"mat":0}},
        {"Cube":{"size":0.5,"mat":9}}])",
      R"([{"Revolve":[[[1,-0.5,1],[2,-0.5,1],[2,0.5,1],[1,0.5,1]],6,0.7]},
        {"Cylinder":[9,2,0.4,1.5,2]},
        {"Extrude":[[[0,0],[2,0],[1,1.5]],-1,0.5,0.1,4]},
        {"Rock":[12,0.8,0]},
        {"Cube":[0.5,9]}])",
      R"([{"Revolve":{"arc":0.7,"radial":6,"smooth":true,
          "profile":[[1,-0.5,1],{"mat":1,"z":-0.5,"s":2,"id":"p1"},[2,0.5,1],{"z":0.5,"s":1,"mat":1}]}},
        {"Cylinder":{"mat":2,"height":1.5,"radius":0.4,"rows":2,"sides":9,"comment":"shaft"}},
        {"Extrude":{"z1":0.5,"z0":-1,"poly":[[0,0],[2,0],[1,1.5]],"mat":4,"chamfer":0.1,"extra":[1,2]}},
        {"Rock":{"radius":0.8,"seed":12,"mat":0,"rough":null}},
        {"Cube":{"mat":9,"size":5e-1}}])",
  };
  std::vector<std::vector<uint8_t>> files;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    // Each output goes in its own subfolder under the same file name. The asset name is taken from
    // the output stem, so different file names would change the bytes.
    const std::string out = "form" + std::to_string(k) + "/model.glb";
    process::Finished r = export_text(inputs[k], out);
    ASSERT_EQ(r.status, 0) << r.err;
    files.push_back(testing::file_bytes(dir_.path() / out));
  }
  // Ensures the equality checks are not comparing two empty reads.
  ASSERT_FALSE(files[0].empty());
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[2], files[0]);
}

// The prefix shows where decoding failed. "not a list of ops" appears for a top-level array, "not
// an op" for a single object, and the file name for a JSON syntax error. Each message carries a
// line and column, and no output is written.
TEST_F(ExportGlb, DecoderMessagesReachTheUser) {
  struct Case {
    std::string input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"([{"Rock":{"seed":1,"radius":1}}])", "--export-glb: not a list of ops: missing field `mat` at line 1 column 10\n"},
      {"[\n  {\"Cube\": {\"size\": 1, \"mat\": 0, \"size\": 2}}\n]",
       "--export-glb: not a list of ops: duplicate field `size` at line 2 column 34\n"},
      {R"([{"Cylinder":{"sides":8.5,"rows":1,"radius":1,"height":1,"mat":0}}])",
       "--export-glb: not a list of ops: invalid type: floating point `8.5`, expected u32 at line 1 column 23\n"},
      {R"([{"Cube":{"size":true,"mat":0}}])",
       "--export-glb: not a list of ops: invalid type: boolean `true`, expected f32 at line 1 column 18\n"},
      {R"({"Cube":{"size":1}})", "--export-glb: not an op: missing field `mat` at line 1 column 9\n"},
      {R"({"Sphere":{"r":1}})",
       "--export-glb: not an op: unknown variant `Sphere`, expected one of `Revolve`, `Cube`, `Rough`, `Rock`, `Glb`, "
       "`Cylinder`, `Wheel`, `Extrude`, `Text`, `Transform`, `Bevel`, `ExtrudeNormals`, `Subsurf`, `Boolean`, "
       "`ArrayRadial`, `ArrayLinear`, `Wrap`, `Tread` at line 1 column 2\n"},
      {"[\n  {\"Cube\": [1, 0]}\n  {\"Cube\": [1, 0]}\n]", "--export-glb: in.json: expected `,` or `]` at line 3 column 3\n"},
  };
  // Every case reuses in.json and out.glb, so the existence check only passes if no failing case
  // wrote out.glb.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    process::Finished r = export_text(c.input, "out.glb");
    EXPECT_EQ(r.status, kFatal);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_.path() / "out.glb"));
  }
}

// Only failures before the input is decoded carry the "--export-glb:" prefix. Failures from
// evaluation and writing print their own message alone, and none of them writes to stdout.
TEST_F(ExportGlb, FailuresStopWithTheirMessage) {
  write_input("cube.json", R"([{"Cube":{"size":1,"mat":0}}])");
  write_input("empty.json", "[]");
  write_input("flat.json", R"([{"Cube":{"size":0,"mat":0}}])");
  // The Cube is valid; the Tread's block_h of 0 stops the whole graph with the Tread's message.
  write_input("failing.json",
              R"([{"Cube":{"size":1,"mat":0}},{"Tread":{"lugs":4,"vcs":[0.5],"block_w":0.5,"block_h":0,"chamfer":0,"r_floor":1,"crown_f":0,"r_top":1.1,"crown_t":0,"hw":0.2,"mat":0}}])");
  // 4000000000 sides and rows are refused against the 16777216 vertex limit, with the limit named
  // in the message.
  write_input("huge.json", R"([{"Cylinder":{"sides":4000000000,"rows":4000000000,"radius":1,"height":1,"mat":0}}])");
  // A plain file named blocker, so blocker/ cannot be created as a folder for the output.
  write_input("blocker", "a file where a folder should be");
  // A folder named like an output file. It serves both as an input that cannot be read and as an
  // output that cannot be written.
  fs::create_directory(dir_.path() / "taken.glb");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, kUsage},
      {{"cube.json"}, kUsage},
      {{"missing.json", "out.glb"}, "--export-glb: read missing.json: No such file or directory\n"},
      {{"taken.glb", "out.glb"}, "--export-glb: read taken.glb: is a folder, not a file\n"},
      {{"empty.json", "out.glb"}, "the op graph evaluated to an empty mesh\n"},
      {{"flat.json", "out.glb"},
       "the op graph evaluated to 12 triangle(s), all of zero area: there is no surface to export\n"},
      {{"failing.json", "out.glb"}, "Tread: block_h must be a positive number (it is 0)\n"},
      {{"huge.json", "out.glb"},
       "Cylinder: the mesh would have more vertices than the limit of 16777216\n"},
      {{"cube.json", "out.glb", "--norm", "inf"},
       "the exported positions leave the 32-bit float range (norm size inf)\n"},
      {{"cube.json", "blocker/out.glb"}, "create output directory: blocker: Not a directory\n"},
      {{"cube.json", "taken.glb"}, "write GLB: taken.glb: is a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    process::Finished r = run(c.args);
    EXPECT_EQ(r.status, kFatal);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }
  // No failure leaves out.glb, nor any ".partial" entry from an interrupted write.
  EXPECT_FALSE(fs::exists(dir_.path() / "out.glb"));
  // Nothing half-written is left behind.
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

// Every missing level of the output's folder path is created.
TEST_F(ExportGlb, OutputFoldersAreCreated) {
  process::Finished r = export_text(R"([{"Cube":{"size":1,"mat":0}}])", "deep/er/still/cube.glb");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "deep/er/still/cube.glb"));
}

// A graph with ops nested inside its first op.
constexpr const char* kNested = R"([
  {"Transform": {"translate": [0, 0, 0], "rotate": [0, 0, 0], "scale": 1,
                 "sub": [{"Cube": {"size": 1, "mat": 0}}, {"Cylinder": [5, 1, 1, 3, 2]}]}},
  {"Cube": {"size": 2, "mat": 1}},
  {"Rock": {"seed": 2, "radius": 1, "mat": 3}}
])";

// The whole graph is 12 + 20 + 12 + 5120 = 5164 triangles. /0/Transform/sub is a list of two ops,
// 12 + 20 = 32. For a scene document the pointer starts at model.ops, so /2 is the rock, with
// 5120.
TEST_F(ExportGlb, PickSelectsInsideTheOpList) {
  write_input("ops.json", kNested);
  write_input("scene.json", std::string(R"({"meta":{"name":"demo"},"model":{"ops":)") + kNested +
                                R"(},"shots":[]})");
  struct Case {
    std::vector<std::string> args;
    std::string report;  // the start of the report after "wrote out.glb: "
  };
  const std::vector<Case> cases = {
      {{"ops.json", "out.glb"}, "5164 triangles"},  // the whole graph
      {{"ops.json", "out.glb", "--pick", "/1"}, "12 triangles"},
      {{"ops.json", "out.glb", "--pick", "/0/Transform/sub/1"}, "20 triangles"},
      {{"ops.json", "out.glb", "--pick", "/0/Transform/sub"}, "32 triangles"},
      // A scene document: the pointer starts at its op list.
      {{"scene.json", "out.glb", "--pick", "/2"}, "5120 triangles"},
      {{"scene.json", "out.glb", "--pick", "/0/Transform/sub/0"}, "12 triangles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    process::Finished r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind at position 0 tests for a prefix. The trailing comma stops "12 triangles" from
    // matching "128 triangles".
    EXPECT_EQ(r.out.rfind("wrote out.glb: " + c.report + ",", 0), 0u) << r.out;
  }
  // Options are found anywhere, also before the command flag.
  process::Finished r = run_args({"--pick", "/0/Transform/sub/1", "--export-glb", "ops.json", "out.glb"});
  // --pick is accepted before --export-glb as well as after it.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("wrote out.glb: 20 triangles,", 0), 0u) << r.out;
}

// "1" lacks the leading slash and matches nothing. /model/ops does not exist in a bare op list.
// /1/Cube selects the Cube's field object, which has 2 keys, and decodes it as an op.
// /0/Transform/rotate is decoded as a list of ops and fails at its first 0. Line and column point
// into the original ops.json text, not into the selected part.
TEST_F(ExportGlb, PickFailures) {
  write_input("ops.json", kNested);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"ops.json", "out.glb", "--pick"}, "--pick needs a JSON pointer\n"},
      {{"ops.json", "out.glb", "--pick", "/9"}, "--export-glb: --pick /9 matched nothing in ops.json\n"},
      {{"ops.json", "out.glb", "--pick", "1"}, "--export-glb: --pick 1 matched nothing in ops.json\n"},
      {{"ops.json", "out.glb", "--pick", "/model/ops"}, "--export-glb: --pick /model/ops matched nothing in ops.json\n"},
      {{"ops.json", "out.glb", "--pick", "/1/Cube"},
       "--export-glb: not an op: expected an object with exactly one key, the op name, found 2 keys at line 4 column 12\n"},
      {{"ops.json", "out.glb", "--pick", "/0/Transform/rotate"},
       "--export-glb: not a list of ops: invalid type: integer `0`, expected an op (an object with one key naming "
       "it) at line 2 column 53\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    process::Finished r = run(c.args);
    EXPECT_EQ(r.status, kFatal);
    EXPECT_EQ(r.err, c.error);
  }
  // No failing --pick writes an output file.
  EXPECT_FALSE(fs::exists(dir_.path() / "out.glb"));
}

// Returns the scene's name after checking that node 0 and mesh 0 carry the same one.
std::string asset_name(const GlbFile& g) {
  const std::string scene(g.doc.pointer("/scenes/0/name")->str());
  EXPECT_EQ(g.doc.pointer("/nodes/0/name")->str(), scene);
  EXPECT_EQ(g.doc.pointer("/meshes/0/name")->str(), scene);
  return scene;
}

// --name wins, even with quotes in it, and combines with --in-place and --norm. Otherwise the
// output stem is used, dropping only the last extension (part.v2). --name with no value also falls
// back to the stem.
TEST_F(ExportGlb, NameComesFromTheOptionOrTheOutputStem) {
  write_input("cube.json", R"([{"Cube":{"size":1,"mat":0}}])");
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string name;
  };
  // The lone byte 0xE9 is not valid UTF-8 and becomes EF BF BD, the replacement character. A file
  // named ".glb" is a dot-file whose stem is ".glb" itself.
  const std::vector<Case> cases = {
      {{"cube.json", "a.glb", "--name", "Hero \"Gem\""}, "a.glb", "Hero \"Gem\""},
      {{"cube.json", "b.glb", "--in-place", "--name", "Front", "--norm", "2"}, "b.glb", "Front"},
      {{"cube.json", "part.v2.glb"}, "part.v2.glb", "part.v2"},
      {{"cube.json", "c.glb", "--name"}, "c.glb", "c"},  // --name without a value
      {{"cube.json", "caf\xE9.glb"}, "caf\xE9.glb", "caf\xEF\xBF\xBD"},  // not UTF-8: replaced
      {{"cube.json", "sub/.glb"}, "sub/.glb", ".glb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    process::Finished r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(asset_name(read_glb(dir_.path() / c.file)), c.name);
  }
}

// The accessor bounds, as written.
std::vector<double> bounds(const GlbFile& g) {
  // Six numbers: accessor 0's min x, y, z, then its max x, y, z.
  std::vector<double> b = testing::numbers(*g.doc.pointer("/accessors/0/min"));
  const std::vector<double> max = testing::numbers(*g.doc.pointer("/accessors/0/max"));
  b.insert(b.end(), max.begin(), max.end());
  return b;
}

// By default the bounding box is centred on the origin. --norm N scales so that the largest extent
// equals N: norm 4 doubles the 2-long z extent, giving 2 x 2 x 4. With --in-place the scale is
// about the origin: norm 1 halves everything. A --norm of 0, -3, "abc", "nan" or no value is
// ignored.
TEST_F(ExportGlb, CentringAndNormalisation) {
  // A prism over [0, 1] x [0, 1] x [0, 2].
  write_input("prism.json", R"([{"Extrude":{"poly":[[0,0],[1,0],[1,1],[0,1]],"z0":0,"z1":2,"chamfer":0.1,"mat":0}}])");
  struct Case {
    std::vector<std::string> options;
    std::vector<double> bounds;  // min x y z, max x y z
    std::string sizes;
  };
  const std::vector<Case> cases = {
      {{}, {-0.5, -0.5, -1, 0.5, 0.5, 1}, "1.0000 x 1.0000 x 2.0000"},
      {{"--in-place"}, {0, 0, 0, 1, 1, 2}, "1.0000 x 1.0000 x 2.0000"},
      {{"--norm", "4"}, {-1, -1, -2, 1, 1, 2}, "2.0000 x 2.0000 x 4.0000"},
      // Without centring the scale is about the origin.
      {{"--in-place", "--norm", "1"}, {0, 0, 0, 0.5, 0.5, 1}, "0.5000 x 0.5000 x 1.0000"},
      {{"--norm", "0"}, {-0.5, -0.5, -1, 0.5, 0.5, 1}, "1.0000 x 1.0000 x 2.0000"},
      {{"--norm", "-3"}, {-0.5, -0.5, -1, 0.5, 0.5, 1}, "1.0000 x 1.0000 x 2.0000"},
      {{"--norm", "abc"}, {-0.5, -0.5, -1, 0.5, 0.5, 1}, "1.0000 x 1.0000 x 2.0000"},
      {{"--norm", "nan"}, {-0.5, -0.5, -1, 0.5, 0.5, 1}, "1.0000 x 1.0000 x 2.0000"},
      {{"--norm"}, {-0.5, -0.5, -1, 0.5, 0.5, 1}, "1.0000 x 1.0000 x 2.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"prism.json", "out.glb"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    process::Finished r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The chamfered prism always reports 24 triangles; only the sizes follow the options.
    EXPECT_EQ(r.out, "wrote out.glb: 24 triangles, 72 vertices, 1 material(s), bounds " + c.sizes + "\n");
    const GlbFile g = read_glb(dir_.path() / "out.glb");
    // Exact comparison is possible because every expected bound is exactly representable in both
    // float and double.
    EXPECT_EQ(bounds(g), c.bounds);
  }
}

// With --in-place and no --norm, the positions are the evaluated floats, untouched.
TEST_F(ExportGlb, InPlaceWritesPositionsExactlyAsEvaluated) {
  process::Finished r = export_text(R"([{"Cube":{"size":0.1,"mat":0}}])", "out.glb", {"--in-place"});
  ASSERT_EQ(r.status, 0) << r.err;
  const GlbFile g = read_glb(dir_.path() / "out.glb");
  // Flattened x, y, z triples, so the first nine floats are the first triangle.
  const std::vector<float> p = testing::accessor_floats(g, 0, 3);
  ASSERT_EQ(p.size(), 36u * 3u);
  // The first triangle of the +Z face: (-h, -h, h), (h, -h, h), (h, h, h).
  const float h = 0.1f * 0.5f;
  // h is computed in float, as 0.1f × 0.5f, to match the stored float bits.
  EXPECT_EQ(std::vector<float>(p.begin(), p.begin() + 9), (std::vector<float>{-h, -h, h, h, -h, h, h, h, h}));
  // Bounds are the f32 values widened to double.
  EXPECT_NE(g.json_chunk.find("\"max\":[0.05000000074505806,0.05000000074505806,0.05000000074505806]"),
            std::string::npos);
}

}  // namespace
}  // namespace morvane
