// The tyre and carabiner commands as a user runs them: the binary, its
// files, its log lines. GPU work at tiny sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "ops/eval.h"
#include "ops/glb_measure.h"
#include "ops/op_json.h"
#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"
#include "tire/tire.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::run_morvane;
// Exit status the binary gives for every fatal refusal checked here.
constexpr int kFatal = 101;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes text as bytes, replacing any existing file.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// On a read error it records a non-fatal failure and returns an empty image, so the test goes on
// and the size checks that follow fail.
image::Image read_png(const fs::path& p) {
  auto img = png::read_rgba8(p);
  if (auto* err = std::get_if<std::string>(&img)) {
    ADD_FAILURE() << p << ": " << *err;
    return {};
  }
  return std::get<image::Image>(std::move(img));
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Options that run the binary inside the temp folder, for commands whose default paths are
// relative.
process::Options in(const testing::TempDir& dir) {
  process::Options o;
  o.cwd = dir.path().string();
  return o;
}

TEST(TireOps, WritesTheTwoOpListThatExportsToTheTyre) {
  testing::TempDir dir;
  // The default path, under the working folder, its parent created.
  process::Finished r = run_morvane({"--tire-ops"}, in(dir));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote scenes/tire.ops.json (2 ops)\n");
  const fs::path file = dir.path() / "scenes" / "tire.ops.json";
  auto parsed = ops::parse_list(slurp(file));
  ASSERT_TRUE(std::holds_alternative<ops::OpList>(parsed));
  // The expected list is built in-process from the same scene and arguments, so the file must
  // parse back to it op for op.
  const ops::OpList want = tire::tire_ops_anim(tire::scene(), 1.0f, 1.0f, 0.3f);
  EXPECT_EQ(std::get<ops::OpList>(parsed), want);
  // scenes holds exactly one entry: the ops file, with nothing else beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "scenes"), fs::directory_iterator{}), 1);

  const std::string glb = dir.file("tire.glb");
  process::Finished e = run_morvane({"--export-glb", file.string(), glb});
  ASSERT_EQ(e.status, 0) << e.err;
  const testing::Measured m = testing::measure(fs::path(glb));
  // The exported GLB must have as many triangles as an in-process evaluation of the same ops,
  // 99060, and a positive volume.
  EXPECT_EQ(m.triangles, std::get<ops::Mesh>(ops::eval(want)).tris.size());
  EXPECT_EQ(m.triangles, 99060u);
  EXPECT_GT(m.volume, 0.0);
  EXPECT_GLTF_VALID(std::vector<fs::path>{glb});
}

TEST(TireOps, ReplacesAnOldFileWholeAndRefusesAFolder) {
  testing::TempDir dir;
  const std::string path = dir.file("t.json");
  // A 1 MiB file of x's is overwritten; the result must equal the written list exactly, with none
  // of the old bytes left after it.
  write(path, std::string(1 << 20, 'x'));
  process::Finished r = run_morvane({"--tire-ops", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(path), ops::write_list(tire::tire_ops_anim(tire::scene(), 1.0f, 1.0f, 0.3f)));

  fs::create_directory(dir.file("folder"));
  // A folder as the target fails with status 101 and the ops write message, and the folder stays
  // empty.
  process::Finished f = run_morvane({"--tire-ops", dir.file("folder")});
  EXPECT_EQ(f.status, kFatal);
  EXPECT_EQ(f.err.rfind("write ops json: ", 0), 0u) << f.err;
  EXPECT_TRUE(fs::is_directory(dir.file("folder")));
  EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}

TEST(Ops, RendersAnOpFileInTheTyreStudioOrAScenesStudio) {
  testing::TempDir dir;
  // The same cube as a one-element list and as a lone object; the second case shows the lone
  // object rendering the same way.
  write(dir.file("cube.json"), R"([{"Cube":{"size":1.5,"mat":3}}])");
  write(dir.file("one.json"), R"({"Cube":{"size":1.5,"mat":3}})");
  // A carabiner scene file, so the third case renders the ops in that studio instead of the
  // tyre's.
  ASSERT_EQ(run_morvane({"--scene-new", "carabiner", dir.file("c.scene")}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string tracing;
  };
  const Case cases[] = {
      {{"--ops", dir.file("cube.json"), dir.file("a.png"), "2", "24", "16"}, "tracing 2 samples at 24x16 ..."},
      // One op standing alone is a list of one; --spp beats the positional.
      {{"--ops", dir.file("one.json"), dir.file("b.png"), "2", "24", "16", "--spp", "3", "--smoke", "0.5"},
       "tracing 3 samples at 24x16 ..."},
      {{"--ops", dir.file("cube.json"), dir.file("c.png"), "1", "24", "16", "--scene", dir.file("c.scene")},
       "tracing 1 samples at 24x16 ..."},
  };
  for (const Case& c : cases) {
    process::Finished r = run_morvane(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Every case logs the cube's mesh, 24 verts and 12 tris, under the tire label, whichever
    // studio is used.
    EXPECT_TRUE(has(r.err, "tire: 24 verts, 12 tris")) << r.err;
    EXPECT_TRUE(has(r.err, c.tracing)) << r.err;
    // args[2] is the output PNG in each case.
    const image::Image img = read_png(c.args[2]);
    EXPECT_EQ(img.width, 24u);
    EXPECT_EQ(img.height, 16u);
  }
  // The carabiner studio's blue backdrop against the tyre studio's grey.
  const image::Image grey = read_png(dir.file("a.png")), blue = read_png(dir.file("c.png"));
  // Byte 0 starts the top-left pixel; in RGBA order its blue byte at offset 2 must exceed its red
  // byte.
  const std::size_t corner = 0;
  EXPECT_GT(blue.bytes[corner + 2], blue.bytes[corner]);
  EXPECT_NE(grey.bytes, blue.bytes);
}

TEST(Ops, RefusesWhatItCannotRenderWithAClearMessage) {
  testing::TempDir dir;
  write(dir.file("empty.json"), "[]");
  // Empty text gives an op list of one that evaluates to no triangles; the message counts the ops.
  write(dir.file("nothing.json"), R"([{"Text":{"text":"","font":"ibm-plex-sans","size":1,"z0":0,"z1":0.1,"mat":2}}])");
  write(dir.file("broken.json"), "[{");
  write(dir.file("unknown.json"), R"([{"Frobnicate":{}}])");
  write(dir.file("ok.json"), R"([{"Cube":{"size":1,"mat":3}}])");
  struct Case {
    std::vector<std::string> args;
    std::string starts;
  };
  const std::string out = dir.file("o.png");
  // Each refusal must start with its own message, exit 101, print no GPU line and leave no PNG
  // behind; --scene as the last argument lacks its path.
  const Case cases[] = {
      {{"--ops", dir.file("empty.json"), out}, "--ops: " + dir.file("empty.json") + ": the 0 ops evaluate to no "
                                                   "triangles; nothing to render"},
      {{"--ops", dir.file("nothing.json"), out}, "--ops: " + dir.file("nothing.json") + ": the 1 ops evaluate"},
      {{"--ops", dir.file("missing.json"), out}, "read ops json: "},
      {{"--ops", dir.file("broken.json"), out}, "parse ops json: "},
      {{"--ops", dir.file("unknown.json"), out}, "parse ops json: "},
      {{"--ops", dir.file("ok.json"), out, "--scene"}, "--scene needs a path"},
      {{"--ops", dir.file("ok.json"), out, "--scene", dir.file("none.scene")}, "load --scene: "},
  };
  for (const Case& c : cases) {
    process::Finished r = run_morvane(c.args);
    EXPECT_EQ(r.status, kFatal) << c.args[1];
    EXPECT_EQ(r.err.rfind(c.starts, 0), 0u) << r.err;
    EXPECT_FALSE(has(r.err, "GPU")) << r.err;  // refused before any device work
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(TireStill, TheRecipesTyreWithItsLettering) {
  testing::TempDir dir;
  process::Finished r = run_morvane({"--tire", dir.file("t.png"), "1", "24", "24"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Mesh counts of the recipe tyre with its lettering, whose triangle count matches the ops export
  // above.
  EXPECT_TRUE(has(r.err, "tire: 61440 verts, 99060 tris")) << r.err;
  EXPECT_TRUE(has(r.err, "wrote " + dir.file("t.png"))) << r.err;
  EXPECT_EQ(read_png(dir.file("t.png")).width, 24u);
}

TEST(CarabinerStill, SeedsEqualModuloSevenGiveTheSamePicture) {
  testing::TempDir dir;
  // Seeds 3 and 10 are seven apart, so both runs must log the same mesh and write byte-identical
  // PNGs.
  for (const char* seed : {"3", "10"}) {
    process::Finished r = run_morvane({"--carabiner", dir.file(std::string(seed) + ".png"), "2", "16", "24", seed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "carabiner: 159734 verts, 316496 tris")) << r.err;
  }
  EXPECT_EQ(slurp(dir.file("3.png")), slurp(dir.file("10.png")));
  const image::Image img = read_png(dir.file("3.png"));
  EXPECT_EQ(img.width, 16u);
  EXPECT_EQ(img.height, 24u);
}

TEST(Matball, AnUnknownNameListsTheLibrary) {
  // An unknown name is not fatal: it exits 0 and lists every library entry with its description on
  // stderr, while stdout stays empty.
  process::Finished r = run_morvane({"--matball", "nope"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "unknown material 'nope'. available:\n"
            "  anodized-blue \xC2\xB7 brushed I-beam anodized aluminium \xE2\x80\x94 a tinted conductor under a clear "
            "oxide coat\n"
            "  anodized-black \xC2\xB7 black anodized aluminium \xE2\x80\x94 the screw-lock gate\n"
            "  steel \xC2\xB7 polished steel \xE2\x80\x94 bright neutral metal\n"
            "  gold \xC2\xB7 polished yellow gold \xE2\x80\x94 heavy-chroma metallic F0\n"
            "  rope \xC2\xB7 braided kernmantle nylon \xE2\x80\x94 diagonal weave + flecks\n"
            "  diamond \xC2\xB7 spectral diamond \xE2\x80\x94 real Sellmeier dispersion (fire)\n"
            "  emerald \xC2\xB7 emerald \xE2\x80\x94 beryl dielectric + Beer-Lambert green absorption\n"
            "  sapphire \xC2\xB7 blue sapphire \xE2\x80\x94 coated dielectric, deep body + facet glint\n"
            "  velvet \xC2\xB7 black velvet \xE2\x80\x94 near-black lambertian\n"
            "  concrete \xC2\xB7 scanned chipped concrete \xE2\x80\x94 GGX + NEE over the softboxes\n");
  EXPECT_EQ(r.out, "");
}

// The previews take [spp] [w h] after their own arguments, as the other
// stills do, and draft mode caps them.
TEST(Matball, SamplesAndSizeAfterTheArgumentsAndTheDraftClamp) {
  testing::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    fs::path out;
    uint32_t width, height;
    std::string log;
  };
  const Case cases[] = {
      {{"--matball", "gold", "g.png", "1", "20", "24"}, dir.path() / "g.png", 20, 24, "tracing 1 samples at 20x24"},
      {{"--matball", "gold", "d.png", "100", "40", "48", "--draft"}, dir.path() / "d.png", 20, 24,
       "DRAFT: 64 spp at 20x24"},
      {{"--matlib", "lib", "1", "12", "16"}, dir.path() / "lib" / "velvet.png", 12, 16, "material library: 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Runs in the temp folder so the relative outputs g.png, d.png and lib land there.
    process::Finished r = run_morvane(c.args, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, c.log)) << r.err;
    const image::Image img = read_png(c.out);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
  }
}

TEST(TireFilms, LoopAndConstructionFramesWithTheirLogs) {
  testing::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string folder;
    std::vector<std::string> lines;
  };
  // --tire-build takes a shot number before the frame count, here shot 3 with 2 frames;
  // --tire-loop starts straight at the frame count.
  const Case cases[] = {
      {{"--tire-loop", "loop", "2", "1", "16", "24"},
       "loop",
       {"tire loop GPU: ", "tire loop done: 2 frames in loop"}},
      {{"--tire-build", "build", "3", "2", "1", "16", "24"},
       "build",
       {"tire-build GPU: ", "tire build shot 3 done: 2 frames in build"}},
  };
  for (const Case& c : cases) {
    process::Finished r = run_morvane(c.args, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(r.err, line)) << r.err;
    for (const char* frame : {"frame_0000.png", "frame_0001.png"}) {
      const image::Image img = read_png(dir.path() / c.folder / frame);
      EXPECT_EQ(img.width, 16u) << frame;
      EXPECT_EQ(img.height, 24u) << frame;
    }
    // No third frame exists, so each film writes exactly the frame count it was given.
    EXPECT_FALSE(fs::exists(dir.path() / c.folder / "frame_0002.png"));
  }
  // The loop turns the tyre: its two frames differ.
  EXPECT_NE(slurp(dir.path() / "loop" / "frame_0000.png"), slurp(dir.path() / "loop" / "frame_0001.png"));
}

}  // namespace
}  // namespace morvane
