// The agent server's confinement: every path a tool call names resolves
// inside the workspace or is refused naming it, and outputs move from a
// private staging folder into place.
#include "mcp/workspace.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace morvane::workspace {
namespace {

// Creates the parent folders first so that a nested file can be written in one call.
void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// ws is the workspace and away a folder outside it. The links cover a file outside, a folder
// outside, a target inside and a missing target.
struct Fixture {
  testing::TempDir ws, away;
  fs::path root;
  Fixture() {
    root = std::get<fs::path>(open_root(ws.path().string()));
    touch(root / "scenes/a.scene");
    touch(away.path() / "secret");
    fs::create_symlink(away.path() / "secret", root / "out-link");
    fs::create_symlink(away.path(), root / "out-dir");
    fs::create_symlink(root / "scenes/a.scene", root / "in-link");
    fs::create_symlink(root / "missing", root / "dangling");
  }
};

TEST(Resolve, PathsInsideTheWorkspaceResolveToTheirRealPlace) {
  Fixture f;
  // Relative, dotted and absolute paths inside the workspace and a link to a file inside all
  // resolve to the real file. A path that does not exist yet still resolves, as an output target.
  const std::pair<std::string, fs::path> cases[] = {
      {"scenes/a.scene", f.root / "scenes/a.scene"},
      {"./scenes/../scenes/a.scene", f.root / "scenes/a.scene"},
      {(f.root / "scenes/a.scene").string(), f.root / "scenes/a.scene"},
      {"in-link", f.root / "scenes/a.scene"},
      {"new/folder/b.png", f.root / "new/folder/b.png"},
  };
  for (const auto& [given, want] : cases) {
    auto r = resolve(f.root, given);
    ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << given << ": " << std::get<std::string>(r);
    EXPECT_EQ(std::get<fs::path>(r), want) << given;
  }
}

TEST(Resolve, EscapesAreRefusedNamingThePath) {
  Fixture f;
  // Cases: empty, absolute outside, a parent escape, links that leave the workspace, a dangling
  // link and an embedded NUL.
  const std::string cases[] = {
      "",
      "/etc/passwd",
      (f.away.path() / "secret").string(),
      "../x",
      "scenes/../../x",
      "out-link",
      "out-dir/new.png",
      "dangling",
      std::string("a\0b", 3),
  };
  for (const std::string& given : cases) {
    auto r = resolve(f.root, given);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << given;
    // Empty names and names containing NUL are refused, but their message is not checked for the
    // quoted path.
    if (!given.empty() && given.find('\0') == std::string::npos) {
      EXPECT_NE(std::get<std::string>(r).find("'" + given + "'"), std::string::npos) << std::get<std::string>(r);
    }
  }
}

TEST(Staging, OutputsMoveIntoPlaceAndTheFolderGoesAway) {
  Fixture f;
  fs::path staged_dir;
  {
    auto s = std::get<Staging>(Staging::create(f.root));
    staged_dir = s.dir();
    touch(s.dir() / "still.png", "new");
    touch(f.root / "renders/a.png", "old");
    // commit returns an error text or nothing; a staged file replaces an existing file.
    EXPECT_FALSE(commit(f.root, s.dir() / "still.png", f.root / "renders/a.png"));
    // A range of frames merges into the folder in place; a whole run
    // replaces it, so that no stale frame stays.
    touch(s.dir() / "range/frame_0001.png", "1");
    touch(f.root / "renders/frames/frame_0000.png", "0");
    EXPECT_FALSE(commit(f.root, s.dir() / "range", f.root / "renders/frames", Folder::merge));
    touch(s.dir() / "whole/frame_0000.png", "0");
    touch(f.root / "renders/old/frame_0009.png", "9");
    // Without Folder::merge the folder is replaced, so frame_0009 is gone after the commit.
    EXPECT_FALSE(commit(f.root, s.dir() / "whole", f.root / "renders/old"));
    // A file cannot replace a folder.
    touch(s.dir() / "x.png");
    // Committing a file onto an existing folder is refused, and the error quotes the target.
    auto err = commit(f.root, s.dir() / "x.png", f.root / "renders");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("'renders'"), std::string::npos);
  }
  std::ifstream in(f.root / "renders/a.png");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "new");
  EXPECT_TRUE(fs::exists(f.root / "renders/frames/frame_0000.png"));
  EXPECT_TRUE(fs::exists(f.root / "renders/frames/frame_0001.png"));
  EXPECT_TRUE(fs::exists(f.root / "renders/old/frame_0000.png"));
  EXPECT_FALSE(fs::exists(f.root / "renders/old/frame_0009.png"));
  EXPECT_FALSE(fs::exists(staged_dir));
  // No .morvane-mcp entry remains at the workspace root afterwards.
  EXPECT_FALSE(fs::exists(f.root / ".morvane-mcp"));
}

}  // namespace
}  // namespace morvane::workspace
