// Scene-document sequences as a user runs them: --reel with its encode,
// --reel-shot in colour and with alpha, and every scene error a user can
// hit. Documents use the format aspect 1:64, so draft frames are 16 x 540
// (the draft tier's 1920 x 1080: 17 wide, rounded to 16, then halved
// height), on the blank recipe's cube in clay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::run_morvane;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder's entries, its record of what the frames were rendered from
// (.morvane-frames.json, which every document folder holds) aside.
std::vector<std::string> names_in(const fs::path& folder) {
  EXPECT_TRUE(fs::is_regular_file(folder / ".morvane-frames.json")) << folder;
  std::set<std::string> sorted;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != ".morvane-frames.json") sorted.insert(e.path().filename().string());
  return {sorted.begin(), sorted.end()};
}

std::vector<std::string> frame_names(uint32_t n) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back("frame_000" + std::to_string(i) + ".png");
  return out;
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Log lines end with the message; the level and target come first.
bool has_log(const std::string& err, const std::string& message) {
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.ends_with(": " + message) || line == message) return true;
  return false;
}

std::string shot(const std::string& id, const std::string& dur, const std::string& distance = "5") {
  return R"({"id":")" + id + R"(","dur":)" + dur + R"(,"camera":{"keys":[{"t":0,"yaw":0.6,"distance":)" + distance +
         R"(},{"t":1,"yaw":1.1,"distance":)" + distance + "}]}}";
}

// A document in dir/scenes/demo/scene.json (so its reel is renders/demo.mp4).
struct Doc {
  testing::TempDir dir;
  process::Options here;
  std::string path = "scenes/demo/scene.json";

  explicit Doc(const std::string& shots, const std::string& model = R"({"builtin":"blank"})",
               const std::string& extra = "") {
    here.cwd = dir.path().string();
    fs::create_directories(dir.path() / "scenes" / "demo");
    std::ofstream(dir.path() / path) << R"({"meta":{"name":"demo"},"model":)" << model
                                     << R"(,"format_inline":{"aspect":"1:64"})" << extra << R"(,"shots":[)" << shots
                                     << "]}";
  }
  process::Finished run(std::vector<std::string> args, std::vector<std::pair<std::string, std::optional<std::string>>>
                                                           env = {}) const {
    process::Options o = here;
    o.env = std::move(env);
    return run_morvane(std::move(args), o);
  }
  fs::path at(const std::string& rel) const { return dir.path() / rel; }
  std::string telemetry() const { return slurp(at("renders/.telemetry.jsonl")); }
};

image::Image read(const fs::path& p) {
  auto r = png::read_rgba8(p);
  if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
  return std::get<image::Image>(r);
}

// The decoded video's width, height and frame count, from ffprobe.
std::string probe(const fs::path& video) {
  process::RunResult r = process::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                       "-show_entries", "stream=width,height,nb_read_frames", "-of", "csv=p=0",
                                       video.string()});
  if (!r.finished) return "ffprobe not run: " + r.error;
  return r.finished->out;
}

TEST(Reel, TwoShotsNumberedAcrossShotsEncodedAndARerunLeavesNothingStale) {
  Doc doc(shot("a", "0.25") + "," + shot("b", "0.01"));
  // 16 fps: shot a 4 frames, shot b 1.
  process::Finished longer = doc.run({"--reel", doc.path, "--fps", "16", "--clay"});
  ASSERT_EQ(longer.status, 0) << longer.err;
  EXPECT_EQ(names_in(doc.at("renders/demo-frames")), frame_names(5));
  EXPECT_EQ(probe(doc.at("renders/demo.mp4")), "16,540,5\n");

  // 8 fps: shot a 2 frames, shot b 1 (at least one): the longer run's
  // frames 3 and 4 must not reach this reel.
  process::Finished r = doc.run({"--reel", doc.path, "--fps", "8", "--clay"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(doc.at("renders/demo-frames")), frame_names(3));
  EXPECT_EQ(probe(doc.at("renders/demo.mp4")), "16,540,3\n");
  for (const char* line : {"removed 5 stale frames from renders/demo-frames", "reel GPU: llvmpipe",
                           "progress: reel demo (2 shots): frame 1/3", "reel demo: 3 frames -> renders/demo.mp4",
                           "DRAFT: 64 spp at 16x540", "telemetry: reel draft"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  const std::string progress = slurp(doc.at("renders/progress.json"));
  EXPECT_EQ(progress.rfind(R"x({"job":"reel demo (2 shots)","unit":"frame","done":3,"total":3,"pct":100.0,)x", 0), 0u)
      << progress;
  const std::string log = doc.telemetry();
  EXPECT_NE(log.find(R"("cmd":"reel","scene":"scenes/demo/scene.json","tier":"draft","frames":3,)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"("ok":true,"note":""})"), std::string::npos) << log;
  EXPECT_NE(slurp(doc.at("renders/demo-frames/frame_0000.png")), slurp(doc.at("renders/demo-frames/frame_0001.png")))
      << "the camera moves and the noise is salted per frame";
}

TEST(Reel, WithoutTheEncoderTheFramesAndTheOldVideoStayWithAnEncoderItsArguments) {
  Doc doc(shot("a", "0.25"));
  fs::create_directories(doc.at("renders"));
  std::ofstream(doc.at("renders/demo.mp4")) << "an earlier reel";
  fs::create_directories(doc.at("no-bin"));
  // --fps 0 is not given: the draft tier's 12 fps, so 3 frames.
  process::Finished r = doc.run({"--reel", doc.path, "--fps", "0", "--clay"}, {{"PATH", doc.at("no-bin").string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(doc.at("renders/demo-frames")), frame_names(3));
  EXPECT_EQ(slurp(doc.at("renders/demo.mp4")), "an earlier reel") << "a failed encode keeps the last good video";
  std::istringstream lines(r.err);
  bool said = false;
  for (std::string line; std::getline(lines, line);)
    said |= line.starts_with("ffmpeg not run (") && line.ends_with("); frames left in renders/demo-frames");
  EXPECT_TRUE(said) << r.err;
  EXPECT_NE(doc.telemetry().find(R"("frames":3,)"), std::string::npos) << "the frames count";

  // A stand-in encoder records its arguments. The document in the working
  // folder itself: its video is renders/reel.mp4.
  fs::copy_file(doc.at(doc.path), doc.at("scene.json"));
  fs::create_directories(doc.at("bin"));
  std::ofstream(doc.at("bin/ffmpeg"))
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\nfor last; do :; done\necho video > \"$last\"\n";
  fs::permissions(doc.at("bin/ffmpeg"), fs::perms::owner_all);
  process::Finished encoded =
      doc.run({"--reel", "scene.json", "--fps", "4", "--clay"}, {{"PATH", doc.at("bin").string()}});
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  // The encoder writes a temporary beside the video, renamed over it once
  // the encoder has succeeded.
  const std::string args = slurp(doc.at("args.txt"));
  const std::string fixed =
      "-y\n-framerate\n4\n-i\nrenders/demo-frames/frame_%04d.png\n-c:v\nlibx264\n-pix_fmt\nyuv420p\n-crf\n18\n";
  EXPECT_EQ(args.substr(0, fixed.size()), fixed) << args;
  EXPECT_TRUE(args.substr(fixed.size()).starts_with("renders/reel.tmp-") && args.ends_with(".mp4\n")) << args;
  EXPECT_EQ(slurp(doc.at("renders/reel.mp4")), "video\n");
  for (const auto& e : fs::directory_iterator(doc.at("renders")))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  EXPECT_TRUE(has_log(encoded.err, "reel demo: 1 frames -> renders/reel.mp4")) << encoded.err;
  EXPECT_EQ(names_in(doc.at("renders/demo-frames")), frame_names(1));
}

TEST(ReelShot, ColourFramesWithProgressAndTelemetry) {
  Doc doc(shot("a", "1"));
  process::Finished r = doc.run({"--reel-shot", doc.path, "a", "2", "--clay"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(doc.at("renders/scene-a")), frame_names(2));
  for (const char* line : {"scene demo :: a: frame 2/2 (0s left)", "scene demo shot a done: 2 frames in renders/scene-a"})
    EXPECT_TRUE(has_log(r.err, line)) << line << "\n" << r.err;
  EXPECT_NE(r.err.find("morvane::progress: scene demo :: a: frame 1/2 ("), std::string::npos) << r.err;
  const std::string progress = slurp(doc.at("renders/progress.json"));
  EXPECT_EQ(progress.rfind(R"({"job":"scene demo :: a","unit":"frame","done":2,"total":2,"pct":100.0,"eta_s":0,)", 0),
            0u)
      << progress;
  EXPECT_TRUE(progress.ends_with(R"(,"out":"renders/scene-a"})" "\n")) << progress;
  const std::string log = doc.telemetry();
  EXPECT_NE(log.find(R"("cmd":"reel-shot","scene":"scenes/demo/scene.json","tier":"draft","frames":2,)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"("ok":true,"note":"renders/scene-a"})"), std::string::npos) << log;
  const image::Image img = read(doc.at("renders/scene-a/frame_0001.png"));
  EXPECT_EQ(img.width, 16u);
  EXPECT_EQ(img.height, 540u);
}

TEST(ReelShot, AlphaIsZeroWhereverNoSubjectIsWhateverTheVignetteAndCurve) {
  // A strong vignette and a bright exposure: the white backdrop is far
  // from white in the corners and clipped in the middle.
  // The cube seen from afar: a small subject in the middle of the strip.
  Doc doc(shot("a", "1", "40"), R"({"builtin":"blank"})",
          R"(,"style_inline":{"grade_vignette":"0.9","exposure":"2.5"})");
  process::Finished r = doc.run({"--reel-shot", doc.path, "a", "1", "--alpha"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(doc.telemetry().find(R"("cmd":"alpha-shot")"), std::string::npos);
  EXPECT_TRUE(has_log(r.err, "alpha demo shot a done: 1 frames in renders/scene-a")) << r.err;
  const image::Image img = read(doc.at("renders/scene-a/frame_0000.png"));
  ASSERT_EQ(img.width, 16u);
  ASSERT_EQ(img.height, 540u);
  // Colour frames are RGB; alpha frames carry their alpha in the file.
  auto alpha_at = [&](uint32_t x, uint32_t y) { return img.bytes[img.at(x, y) + 3]; };
  uint32_t clear = 0, covered = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      clear += alpha_at(x, y) == 0;
      covered += alpha_at(x, y) > 64;
    }
  // The top and bottom of the strip are backdrop, corners included.
  for (uint32_t y : {0u, 1u, 30u, 509u, 539u})
    for (uint32_t x = 0; x < img.width; ++x) {
      ASSERT_EQ(alpha_at(x, y), 0) << x << ", " << y;
      ASSERT_EQ(img.bytes[img.at(x, y)] | img.bytes[img.at(x, y) + 1] | img.bytes[img.at(x, y) + 2], 0);
    }
  EXPECT_GT(covered, 16u * 40u) << "the cube covers the middle";
  EXPECT_GT(clear, 16u * 100u);
}

TEST(ReelShot, MotionBlurAveragesSubFramesOutsideDraftMode) {
  // A one-frame shot: its two sub-frames sit at t = 0 and t = 0.25 of a
  // fast camera move, so the blurred frame is neither end alone.
  const std::string keys = R"("camera":{"keys":[{"t":0,"yaw":0.0,"distance":5},{"t":1,"yaw":3.0,"distance":5}]})";
  Doc sharp(R"({"id":"a","dur":1,)" + keys + "}");
  Doc blurred(R"({"id":"a","dur":1,"motion_blur":{"shutter":1,"samples":2},)" + keys + "}");
  std::string frames[2];
  const Doc* docs[2] = {&sharp, &blurred};
  for (int i = 0; i < 2; ++i) {
    process::Finished r = docs[i]->run({"--reel-shot", docs[i]->path, "a", "1", "--quality", "preview", "--clay"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("DRAFT"), std::string::npos) << "the preview tier is not a draft";
    frames[i] = slurp(docs[i]->at("renders/scene-a/frame_0000.png"));
  }
  EXPECT_EQ(read(blurred.at("renders/scene-a/frame_0000.png")).height, 720u);
  EXPECT_NE(frames[0], frames[1]);
  // In draft mode the blur is skipped: the frame is the sharp one.
  for (const Doc* d : docs) {
    process::Finished r = d->run({"--reel-shot", d->path, "a", "1", "--clay"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(slurp(sharp.at("renders/scene-a/frame_0000.png")), slurp(blurred.at("renders/scene-a/frame_0000.png")));
}

// A document that cannot be rendered ends with status 1 (nothing of what
// was asked was rendered); the strike refusal stays a refusal (status 0).
TEST(SceneErrors, PrintedWithStatusOneAndAFailedTelemetryLine) {
  Doc doc(shot("a", "1"));
  Doc unknown(shot("a", "1"), R"({"builtin":"nope"})");
  Doc strike(shot("a", "1"), R"({"builtin":"strike"})");
  Doc bad_glb(shot("a", "1"), R"({"glb":"missing.glb"})");
  Doc huge(shot("a", "1"),
           R"({"ops":[{"ArrayLinear":{"count":4000000000,"step":[1,0,0],"sub":[{"Cube":{"size":1,"mat":0}}]}}]})");
  struct Case {
    const Doc* doc;
    std::vector<std::string> args;
    std::string line;    // the line on standard error, up to the reason
    std::string reason;  // the reason carried up after ": ", if any
    int status = 1;
  };
  const std::string path = doc.path;
  const Case cases[] = {
      {&doc, {"--reel-shot", path, "zz", "2"}, "scene error: no shot 'zz' in " + path, ""},
      {&doc, {"--reel-shot", path, "zz", "2", "--alpha"}, "scene error: bad model/shot for " + path + ":zz", ""},
      {&unknown, {"--reel-shot", path, "a", "2"}, "scene error: unknown model 'nope' or shot 'a'", "nope"},
      {&unknown, {"--reel-shot", path, "a", "2", "--alpha"}, "scene error: bad model/shot for " + path + ":a",
       "nope"},
      {&unknown, {"--reel", path}, "scene error: unknown model 'nope' or shot 'a'", "nope"},
      // The missing file is named with the reason, not as "(inline ops)".
      {&bad_glb, {"--reel", path}, "scene error: unknown model 'missing.glb' or shot 'a'",
       "missing.glb: No such file or directory"},
      {&bad_glb, {"--reel-shot", path, "a", "2"}, "scene error: unknown model 'missing.glb' or shot 'a'",
       "missing.glb: No such file or directory"},
      {&strike, {"--reel-shot", path, "a", "2"},
       "this scene wants the strike renderer, an internal recipe absent from a public build", "", 0},
      // An op graph past the mesh limit is one of these, not a success.
      {&huge, {"--reel-shot", path, "a", "2"}, "scene error: unknown model '(inline ops)' or shot 'a'",
       "ArrayLinear: the mesh would have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    process::Finished r = c.doc->run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.reason.empty()) {
      EXPECT_TRUE(has_line(r.err, c.line)) << r.err;
    } else {
      const size_t at = r.err.find(c.line + ": ");
      ASSERT_NE(at, std::string::npos) << r.err;
      const std::string rest = r.err.substr(at, r.err.find('\n', at) - at);
      EXPECT_NE(rest.find(c.reason), std::string::npos) << rest;
    }
    EXPECT_NE(c.doc->telemetry().find(R"("frames":0,"ms":)"), std::string::npos);
    EXPECT_NE(c.doc->telemetry().find(R"("ok":false)"), std::string::npos);
    EXPECT_FALSE(fs::exists(c.doc->at("renders/demo.mp4")));
  }
  // Documents that do not read: the reader's message after "scene error: ".
  Doc broken("");
  std::ofstream(broken.at(broken.path)) << R"({"meta":{"name":"demo"},"shots":[]})";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--reel", "missing.json"}, std::vector<std::string>{"--reel-shot", broken.path}}) {
    process::Finished r = broken.run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("scene error: ", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace morvane
