#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::TempDir;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ReadWhole, ReadsRegularFilesUpToTheLimit) {
  TempDir dir;
  const std::string text(1000, 'x');
  std::ofstream(dir.file("a.txt"), std::ios::binary) << text;
  std::string out = "stale";
  EXPECT_EQ(files::read_whole(dir.file("a.txt"), 1000, out), std::nullopt);
  EXPECT_EQ(out, text);

  std::ofstream(dir.file("empty.txt"), std::ios::binary);
  EXPECT_EQ(files::read_whole(dir.file("empty.txt"), 0, out), std::nullopt);
  EXPECT_EQ(out, "");
}

TEST(ReadWhole, RefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  std::ofstream(dir.file("big.txt"), std::ios::binary) << std::string(1001, 'x');
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string says;
  } cases[] = {
      {dir.file("big.txt"), "more than the 1000 bytes allowed"},
      {dir.path().string(), "folder"},
      {dir.file("pipe"), "not a regular file"},  // must not block on the pipe
      {"/dev/zero", "not a regular file"},
      {dir.file("missing.txt"), "No such file"},
  };
  for (const Case& c : cases) {
    std::string out;
    auto err = files::read_whole(c.path, 1000, out);
    ASSERT_TRUE(err) << c.path;
    EXPECT_NE(err->find(c.says), std::string::npos) << c.path << ": " << *err;
  }
}

TEST(WriteAtomically, ReplacesCreatesAndLeavesNoTemporary) {
  TempDir dir;
  const auto target = dir.path() / "sub" / "deeper" / "out.txt";
  ASSERT_EQ(files::write_atomically(target, "first"), std::nullopt);
  ASSERT_EQ(files::write_atomically(target, "second"), std::nullopt);
  EXPECT_EQ(slurp(target), "second");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(target.parent_path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

// The name itself is replaced: a link by that name becomes the new file and
// whatever it pointed at (a file, a missing file, a folder) is left as it
// was; what cannot be replaced by a file is refused and left in place.
TEST(WriteAtomically, ReplacesLinksNeverFollowsThemAndRefusesWhatIsNotAFile) {
  TempDir dir;
  std::ofstream(dir.file("victim.txt")) << "old";
  std::filesystem::create_directory(dir.file("victim-folder"));
  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* link_to;  // nullptr: `name` is made by the set-up above
    const char* refusal;  // nullptr: written
  } cases[] = {
      {"link.txt", "victim.txt", nullptr},
      {"dangling.txt", "nowhere/new.txt", nullptr},
      {"to-folder.txt", "victim-folder", nullptr},
      {"folder", nullptr, "is a folder"},
      {"pipe", nullptr, "pipe, device or socket"},  // must not block either
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.link_to) std::filesystem::create_symlink(dir.file(c.link_to), dir.file(c.name));
    const auto err = files::write_atomically(dir.file(c.name), "new");
    if (c.refusal) {
      ASSERT_TRUE(err);
      EXPECT_NE(err->find(c.refusal), std::string::npos) << *err;
      continue;
    }
    ASSERT_EQ(err, std::nullopt);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file(c.name)));
    EXPECT_EQ(slurp(dir.file(c.name)), "new");
  }
  EXPECT_EQ(slurp(dir.file("victim.txt")), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("victim-folder")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A killed writer's temporary is removed by the next job; a live
// process's, a fresh one and names that only look alike are not.
TEST(StaleTemporaries, OnlyOldOnesOfGoneProcesses) {
  TempDir dir;
  // A process id that is certainly gone: a child that has been reaped.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string gone = std::to_string(child);
  const std::string alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool old;
    bool stale;
  } cases[] = {
      {"frame_0001.png.tmp-" + gone, true, true},
      {"out.glb.tmp-" + gone, true, true},
      {"frame_0002.png.tmp-" + gone, false, false},  // might be a live job elsewhere
      {"frame_0003.png.tmp-" + alive, true, false},
      {"frame_0004.png.tmp-" + gone + "x", true, false},
      {"frame_0005.png", true, false},
      {".tmp-" + gone, true, false},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.file(c.name)) << "x";
    if (c.old)
      std::filesystem::last_write_time(dir.file(c.name),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const auto stale = files::stale_temporaries(dir.path());
  for (const Case& c : cases) {
    const bool listed = std::find(stale.begin(), stale.end(), dir.path() / c.name) != stale.end();
    EXPECT_EQ(listed, c.stale) << c.name;
  }
}

TEST(WriteAtomically, ANonFolderParentIsAnErrorNotAnAbort) {
  TempDir dir;
  std::ofstream(dir.file("plain")) << "x";
  auto err = files::write_atomically(dir.path() / "plain" / "out.txt", "y");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("cannot create folder"), std::string::npos) << *err;
}

}  // namespace
}  // namespace morvane
