#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(WriteAtomically, WritesThroughLinksAndRefusesFolders) {
  TempDir dir;
  std::ofstream(dir.file("real.txt")) << "old";
  std::filesystem::create_symlink(dir.file("real.txt"), dir.file("link.txt"));
  ASSERT_EQ(files::write_atomically(dir.file("link.txt"), "new"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(slurp(dir.file("real.txt")), "new");

  std::filesystem::create_directory(dir.file("folder"));
  auto err = files::write_atomically(dir.file("folder"), "x");
  ASSERT_TRUE(err);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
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
