// A reel rendered in parts, as the tasks of a cluster job render it: each
// range into the one frame folder, frames already there kept, nothing of
// another range touched, and the encode only of a complete folder. The
// document uses the format aspect 1:64 (draft frames of 16 x 540) on the
// blank recipe's cube in clay: two shots of 2 frames each at 8 fps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string shot(const std::string& id, const std::string& yaw0, const std::string& yaw1) {
  return R"({"id":")" + id + R"(","dur":0.25,"camera":{"keys":[{"t":0,"yaw":)" + yaw0 + R"(,"distance":5},{"t":1,"yaw":)" +
         yaw1 + R"(,"distance":5}]}})";
}

struct Doc {
  testing::TempDir dir;
  std::string path = "scenes/demo/scene.json";

  Doc() {
    fs::create_directories(dir.path() / "scenes" / "demo");
    std::ofstream(dir.path() / path) << R"({"meta":{"name":"demo"},"model":{"builtin":"blank"},)"
                                     << R"("format_inline":{"aspect":"1:64"},"shots":[)" << shot("a", "0.6", "1.1")
                                     << "," << shot("b", "1.1", "2.0") << "]}";
  }
  // --reel with the test's rate and look, then the extra arguments.
  process::Finished reel(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"--reel", path, "--fps", "8", "--clay"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  process::Finished run(std::vector<std::string> args) const {
    process::Options o;
    o.cwd = dir.path().string();
    return run_morvane(std::move(args), o);
  }
  fs::path at(const std::string& rel) const { return dir.path() / rel; }
  fs::path frame(int i) const {
    return at("renders/demo-frames/frame_000" + std::to_string(i) + ".png");
  }
};

// The decoded video's width, height and frame count, from ffprobe.
std::string probe(const fs::path& video) {
  process::RunResult r = process::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                       "-show_entries", "stream=width,height,nb_read_frames", "-of", "csv=p=0",
                                       video.string()});
  if (!r.finished) return "ffprobe not run: " + r.error;
  return r.finished->out;
}

TEST(ReelParts, RangesFillInTheFolderByteForByteAndTheEncodeWaitsForTheWhole) {
  Doc doc;
  ASSERT_EQ(doc.reel({}).status, 0);
  std::map<int, std::string> whole;
  for (int i = 0; i < 4; ++i) whole[i] = slurp(doc.frame(i));
  fs::remove(doc.at("renders/demo.mp4"));

  // Frame 0 is another run's complete frame (a foreign picture, so a
  // re-render would show); frame 1 was cut short; frames 2 and 3 belong to
  // a range not run yet; frame 9 is left from a longer reel.
  image::Image foreign = image::Image::blank(16, 540, 3);  // the reel's size: a whole frame
  foreign.bytes[0] = 255;
  ASSERT_EQ(png::write(doc.frame(0), foreign), std::nullopt);
  const std::string kept = slurp(doc.frame(0));
  fs::resize_file(doc.frame(1), fs::file_size(doc.frame(1)) / 2);
  fs::remove(doc.frame(2));
  fs::remove(doc.frame(3));
  std::ofstream(doc.at("renders/demo-frames/frame_0009.png")) << "a longer reel's";

  process::Finished first = doc.reel({"--frames", "0:2"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("reel demo (2 shots) frames 0:2 done: 1 rendered, 1 already there, in renders/demo-frames"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(slurp(doc.frame(0)), kept) << "a complete frame is not rendered again";
  EXPECT_EQ(slurp(doc.frame(1)), whole[1]) << "the cut frame is rendered again, as the whole reel rendered it";
  EXPECT_FALSE(fs::exists(doc.frame(2)));
  EXPECT_EQ(slurp(doc.at("renders/demo-frames/frame_0009.png")), "a longer reel's") << "a range removes nothing";
  EXPECT_FALSE(fs::exists(doc.at("renders/demo.mp4"))) << "a range does not encode";
  EXPECT_EQ(slurp(doc.at("renders/progress.json"))
                .rfind(R"({"job":"reel demo (2 shots) [0:2]","unit":"frame","done":2,"total":2,"pct":100.0,)", 0),
            0u);
  EXPECT_NE(slurp(doc.at("renders/.telemetry.jsonl")).find(R"("tier":"draft","frames":1,)"), std::string::npos)
      << "the telemetry counts the frames this run rendered";

  // What is missing is named, and the encode refuses with status 1.
  process::Finished check = doc.reel({"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "reel demo: 2 of 4 frames in renders/demo-frames; missing: 2-3; past the reel's end: 9\n");
  process::Finished refused = doc.reel({"--encode-only"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("reel demo: not encoded, 2 of 4 frames missing in renders/demo-frames: 2-3"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(doc.at("renders/demo.mp4")));

  // The second half (part 1 of 2) renders frames 2 and 3 of the second
  // shot as the whole reel did.
  process::Finished second = doc.reel({"--frames", "1/2"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(slurp(doc.frame(2)), whole[2]);
  EXPECT_EQ(slurp(doc.frame(3)), whole[3]);
  EXPECT_EQ(doc.reel({"--frames", "2:4", "--check"}).out, "reel demo [2:4]: 2 of 2 frames in renders/demo-frames\n");

  // Frames past the end would play on after the reel: refused by name.
  fs::remove(doc.frame(0));
  std::ofstream(doc.frame(0), std::ios::binary) << whole[0];
  refused = doc.reel({"--encode-only"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("reel demo: not encoded, renders/demo-frames holds frames past the reel's 4 frames: 9"),
            std::string::npos)
      << refused.err;
  fs::remove(doc.at("renders/demo-frames/frame_0009.png"));

  const std::string telemetry = slurp(doc.at("renders/.telemetry.jsonl"));
  process::Finished encoded = doc.reel({"--encode-only"});
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  EXPECT_NE(encoded.err.find("reel demo: 4 frames -> renders/demo.mp4"), std::string::npos) << encoded.err;
  EXPECT_EQ(encoded.err.find("GPU"), std::string::npos) << "the encode renders nothing";
  EXPECT_EQ(probe(doc.at("renders/demo.mp4")), "16,540,4\n");
  EXPECT_EQ(slurp(doc.at("renders/.telemetry.jsonl")), telemetry) << "the encode rendered no frame to count";
  process::Finished complete = doc.reel({"--check"});
  EXPECT_EQ(complete.status, 0);
  EXPECT_EQ(complete.out, "reel demo: 4 of 4 frames in renders/demo-frames\n");
}

TEST(ReelParts, AShotRangeSkipsWhatIsThereWithoutADevice) {
  Doc doc;
  ASSERT_EQ(doc.run({"--reel-shot", doc.path, "b", "3", "--clay"}).status, 0);
  const std::string middle = slurp(doc.at("renders/scene-b/frame_0001.png"));
  fs::remove(doc.at("renders/scene-b/frame_0001.png"));
  std::ofstream(doc.at("renders/scene-b/frame_0005.png")) << "not this run's";

  process::Finished r = doc.run({"--reel-shot", doc.path, "b", "3", "--clay", "--frames", "1:3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("scene demo :: b frames 1:3 done: 1 rendered, 1 already there, in renders/scene-b"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(doc.at("renders/scene-b/frame_0001.png")), middle);
  EXPECT_TRUE(fs::exists(doc.at("renders/scene-b/frame_0005.png")));

  // Now complete: no device is opened and no telemetry line is added (the
  // run neither rendered nor failed).
  const std::string telemetry = slurp(doc.at("renders/.telemetry.jsonl"));
  process::Finished again = doc.run({"--reel-shot", doc.path, "b", "3", "--clay", "--frames", "0:3"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("frames 0:3 done: 0 rendered, 3 already there"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("GPU"), std::string::npos) << again.err;
  EXPECT_EQ(slurp(doc.at("renders/.telemetry.jsonl")), telemetry);
}

TEST(ReelParts, MistakesAreRefusedBeforeAnyFrame) {
  Doc doc;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"--reel", doc.path, "--fps", "8", "--frames", "3:9"}, 1, "--frames 3:9: the sequence has 4 frames (0:4)\n"},
      {{"--reel", doc.path, "--fps", "8", "--frames"}, 1,
       "--frames : expected A:B (frames A up to B, B not included), A:, :B or k/K (part k of K, from 0)\n"},
      {{"--reel-shot", doc.path, "a", "2", "--frames", "2/2"}, 1,
       "--frames 2/2: part 2 of 2 does not exist (parts count from 0)\n"},
      {{"--reel", doc.path, "--encode-only", "--frames", "0:1"}, 1,
       "--reel --encode-only encodes the whole reel: leave out --frames\n"},
      {{"--reel", "scenes/none.json", "--encode-only"}, 1, "scene error: "},
      {{"--reel", "scenes/none.json", "--check"}, 1, "scene error: "},
  };
  for (const Case& c : cases) {
    process::Finished r = doc.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args.back() << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(doc.at("renders/demo-frames")));
  // A refused range rendered nothing: its telemetry line says it failed.
  const std::string telemetry = slurp(doc.at("renders/.telemetry.jsonl"));
  EXPECT_EQ(count_of(telemetry, R"("frames":0,)"), 3u) << telemetry;
  EXPECT_EQ(count_of(telemetry, R"("ok":false)"), 3u) << telemetry;
}

}  // namespace
}  // namespace morvane
