// No input ends in an abort: every kind of file the program reads, given
// noise, wrong shapes, absurd numbers, folders, pipes and oversized files,
// is answered by a message and an allowed exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/hostile_inputs.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::run_morvane;

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// What a crash or a sanitizer report leaves on standard error.
bool crashed(const process::Finished& r) {
  for (const char* sign : {"terminate called", "Aborted", "Segmentation", "AddressSanitizer", "runtime error:"})
    if (r.err.find(sign) != std::string::npos) return true;
  return r.status >= 128 || r.status < 0;
}

// One kind of file and the command that reads it. The file sits at
// `file` inside the run's folder, which is also the working folder.
struct Reader {
  const char* kind;
  const char* file;
  std::vector<std::string> args;  // "{}" stands for the file's path
  std::vector<int> statuses;      // allowed exit statuses
  const char* prefix;             // a file that is then written: the hostile one sits here
};

std::vector<Reader> readers() {
  const std::string rigged = std::string(MORVANE_SOURCE_DIR) + "/tests/gltf/fixtures/rigged.glb";
  return {
      {".scene", "h.scene", {"--render-scene", "{}", "o.png", "1", "8", "8"}, {0, 101}, nullptr},
      {".scene knobs", "h.scene", {"--scene-knobs", "{}"}, {0, 101}, nullptr},
      {".scene edit", "h.scene", {"--scene-knobs", "{}", "camera.yaw=1", "floor_on=false"}, {0, 101}, nullptr},
      {"op JSON", "h.json", {"--export-glb", "{}", "o.glb"}, {0, 101}, nullptr},
      {"document", "d.json", {"--pack", "{}", "o.morv"}, {0}, nullptr},
      {"style file", "styles/s.md", {"--pack", "d.json", "o.morv"}, {0}, "{\"style\":\"s\",\"format\":\"f\"}"},
      {"format file", "formats/f.md", {"--pack", "d.json", "o.morv"}, {0}, "{\"style\":\"s\",\"format\":\"f\"}"},
      {".anim", "m.anim", {"--rig-export", rigged, "o.glb", "--motion", "{}"}, {0, 1, 101}, nullptr},
      {"GLB", "h.glb", {"--rig-info", "{}"}, {0, 1, 101}, nullptr},
  };
}

std::vector<std::string> with_file(std::vector<std::string> args, const std::string& file) {
  for (std::string& a : args)
    if (a == "{}") a = file;
  return args;
}

process::Finished run_in(const testing::TempDir& dir, const std::vector<std::string>& args) {
  return run_morvane(args, process::Options{{{"MORVANE_BATCH", std::nullopt}}, dir.path().string()});
}

void expect_answered(const process::Finished& r, const Reader& reader, const std::vector<int>& statuses) {
  EXPECT_FALSE(crashed(r)) << "status " << r.status << "\n" << r.err;
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), r.status), statuses.end())
      << "status " << r.status << " for " << reader.kind << "\n" << r.err;
  if (r.status != 0) {
    EXPECT_FALSE(r.err.empty()) << "a failure without a message";
  }
}

TEST(HostileInput, EveryReaderAnswersEveryContent) {
  for (const Reader& reader : readers()) {
    for (const testing::HostileContent& content : testing::hostile_contents()) {
      SCOPED_TRACE(std::string(reader.kind) + ", " + content.name);
      testing::TempDir dir;
      if (reader.prefix) write(dir.path() / "d.json", reader.prefix);
      write(dir.path() / reader.file, content.bytes);
      expect_answered(run_in(dir, with_file(reader.args, reader.file)), reader, reader.statuses);
    }
  }
}

// A folder, a named pipe (which would block a plain read for ever) and a
// file past the size limit are refused before reading, naming the file.
TEST(HostileInput, FilesThatAreNotPlainOrTooLargeAreRefusedByName) {
  struct Shape {
    const char* name;
    void (*make)(const fs::path&);
    const char* reason;
  };
  const Shape shapes[] = {
      {"folder", [](const fs::path& p) { fs::create_directories(p); }, "is a folder"},
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"over the limit",
       [](const fs::path& p) {
         std::ofstream(p, std::ios::binary) << "x";
         fs::resize_file(p, (256ull << 20) + 1);  // sparse: past every reader's limit, no disk used
       },
       "more than the"},
  };
  for (const Reader& reader : readers()) {
    if (std::string(reader.kind) == "GLB") continue;  // the GLB reader has tables of its own
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(reader.kind) + ", " + shape.name);
      testing::TempDir dir;
      if (reader.prefix) write(dir.path() / "d.json", reader.prefix);
      fs::create_directories((dir.path() / reader.file).parent_path());
      shape.make(dir.path() / reader.file);
      const process::Finished r = run_in(dir, with_file(reader.args, reader.file));
      expect_answered(r, reader, reader.statuses);
      EXPECT_NE(r.err.find(reader.file), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(shape.reason), std::string::npos) << r.err;
    }
  }
}

// A camera that cannot see is refused before any work, with the file and
// the values that make it so.
TEST(HostileInput, CameraRefusalNamesTheFileAndTheValues) {
  testing::TempDir dir;
  write(dir.path() / "c.scene", "recipe=blank\ncamera.distance=0\ncamera.yaw=0.5\n");
  const process::Finished r = run_in(dir, {"--render-scene", "c.scene", "o.png", "1", "8", "8"});
  EXPECT_EQ(r.status, 101);
  EXPECT_NE(r.err.find("c.scene: the camera has no view direction (camera.distance = 0, camera.yaw = 0.5, "
                       "camera.pitch = 0.3, camera.target = 0 0.8 0)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "o.png"));
}

// Running out of memory is a fatal error with a message, not an abort.
TEST(HostileInput, OutOfMemoryIsAFatalErrorWithAMessage) {
  testing::TempDir dir;
  std::string ops = "[";
  for (int i = 0; i < 400000; ++i) ops += "{\"Rough\":{\"seed\":31,\"height\":2.3,\"mat\":0}},";
  ops += "{\"Rough\":{\"seed\":1,\"height\":1,\"mat\":0}}]";
  write(dir.path() / "big.json", ops);
  // The address space the process may use: enough to start, far too little
  // for the op graph this file asks for.
  const std::vector<std::string> args = {"prlimit", "--as=" + std::to_string(256ull << 20), testing::morvane_bin(),
                                         "--export-glb", "big.json", "o.glb"};
  process::RunResult run = process::run(args, process::Options{{}, dir.path().string()});
  ASSERT_TRUE(run.finished) << run.error;
  const process::Finished& r = *run.finished;
  EXPECT_FALSE(crashed(r)) << r.err;
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace morvane
