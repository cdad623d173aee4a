// The viewport's rules that need no window: sizes, title, camera edits,
// snapshot paths and the socket's port plan.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "view/controls.h"
#include "view/socket.h"

namespace morvane::view {
namespace {

// The long side is scaled to 900 and the aspect is kept: 1012x1800 halves to 506x900, and
// 4000x3000 gives 900x675. 1800x100 would give 900x50, so the short side rises to 64. Smaller
// images such as 96x72 are not enlarged.
TEST(ViewSize, TraceSizeKeepsTheLongSideAt900AndSidesAtLeast64) {
  struct Case { uint32_t w, h; TraceSize want; };
  for (const Case c : {Case{1012, 1800, {506, 900}}, Case{50, 40, {64, 64}}, Case{96, 72, {96, 72}},
                       Case{900, 900, {900, 900}}, Case{1800, 100, {900, 64}}, Case{0, 0, {64, 64}},
                       Case{4000, 3000, {900, 675}}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(trace_size(c.w, c.h), c.want);
  }
}

TEST(ViewSize, WindowSidesFromTheEnvironmentAreFiniteAndClamped) {
  struct Case { std::optional<std::string_view> text; double want; };
  // Unset, unparsable, NaN or infinite text falls back to 760. Finite values are clamped to
  // 1..8192, and fractions such as 96.5 are kept.
  for (const Case& c : {Case{std::nullopt, 760}, Case{"506", 506}, Case{"96.5", 96.5}, Case{"abc", 760},
                        Case{"nan", 760}, Case{"inf", 760}, Case{"1e300", 8192}, Case{"-5", 1}, Case{"0", 1}}) {
    SCOPED_TRACE(std::string(c.text.value_or("(unset)")));
    EXPECT_EQ(view_side(c.text), c.want);
  }
}

TEST(ViewTitle, PausedAndPlayingWithAndWithoutCamera) {
  scene::Camera cam;
  cam.distance = 9;
  cam.yaw = 2.05f;
  cam.pitch = 0.3f;
  cam.fov_y = 0.38397244f;
  cam.target = {0, 0.8f, 0};
  // Every title ends with this key help, whatever its state.
  const std::string keys =
      "  [SPACE play/pause · C clay · P snapshot · drag orbit · shift/middle-drag pan · scroll or pinch zoom · "
      "R reload/reset · G quality]";
  // Paused with the camera shown: the fov of 0.38397244 radians prints as 22°, and false in the
  // quality slot reads "fast".
  EXPECT_EQ(title_text({"work", false, 0, false, 64, false, cam}),
            "morvane — work · ❚❚ paused · 64 spp · fast · d 9.00 · yaw 2.050 · pitch 0.300 · fov 22° · "
            "tgt 0.00,0.80,0.00" + keys);
  // Without a camera the camera part is left out, and a progress of 0.25 reads "playing 25%".
  EXPECT_EQ(title_text({"(empty)", true, 0.25f, true, 3, true, std::nullopt}),
            "morvane — (empty) · ▶ playing 25% · CLAY · 3 spp · good" + keys);
  // The guided denoise of the shown image is named beside clay.
  EXPECT_EQ(title_text({"(empty)", true, 0.25f, true, 3, true, std::nullopt, true}),
            "morvane — (empty) · ▶ playing 25% · CLAY · DENOISED · 3 spp · good" + keys);
}

TEST(ViewCamera, OrbitPanAndZoomFollowTheirRules) {
  scene::Camera c;
  c.yaw = 0;
  c.pitch = 1.3f;
  // A 100-pixel drag turns yaw by 0.5. Pitch would pass 1.4 from 1.3, so it stops at 1.4.
  orbit(c, 100, 100);
  EXPECT_FLOAT_EQ(c.yaw, 0.5f);
  EXPECT_FLOAT_EQ(c.pitch, 1.4f);  // clamped
  // At yaw 0 the right vector is (0, 0, -1): a drag to the right moves the
  // target along +z, a drag down raises it.
  c = scene::Camera{};
  c.yaw = 0;
  c.distance = 10;
  c.target = {0, 0, 0};
  // At distance 10 the target moves 0.0016 per pixel per unit of distance: 10 px gives 0.16 along
  // z, and 5 px gives 0.08 up.
  pan(c, 10, 5);
  EXPECT_NEAR(c.target.x, 0, 1e-6);
  EXPECT_NEAR(c.target.z, 0.16f, 1e-6);
  EXPECT_NEAR(c.target.y, 0.08f, 1e-6);
  c.distance = 10;
  // The amount is capped at 0.33, so distance becomes 10 × (1 − 0.33) = 6.7.
  zoom(c, 5);  // clamped to 0.33
  EXPECT_FLOAT_EQ(c.distance, 6.7f);
  c.distance = 0.2f;
  zoom(c, 0.33f);
  // 0.2 × 0.67 would be 0.134, which is below the closest allowed distance of 0.15.
  EXPECT_FLOAT_EQ(c.distance, 0.15f);
  c.distance = 100;
  zoom(c, -0.33f);
  // A negative amount moves the camera out: from 100 it lands at 120.
  EXPECT_FLOAT_EQ(c.distance, 120);
}

// Socket paths stay inside the viewport's working folder; a snapshot
// replaces a file or a link by its name but never a folder, pipe or device.
TEST(ViewSnapshot, PngPathsInsideTheWorkingFolderThatAFileMayReplace) {
  // The outside folder is a target that the symlinks below lead out to.
  testing::TempDir outside;
  testing::TempDir dir;
  const auto p = [&](const char* name) { return (dir.path() / name).string(); };
  std::ofstream(p("old.png")) << "x";
  std::ofstream(outside.path() / "secret.scene") << "recipe=gem";
  std::filesystem::create_directory(p("folder.png"));
  std::filesystem::create_directory(p("renders"));
  std::filesystem::create_symlink(p("old.png"), p("link.png"));
  std::filesystem::create_symlink(outside.path(), p("escape"));
  std::filesystem::create_symlink(outside.path() / "secret.scene", p("secret-link.scene"));
  // A named pipe carrying a .png name checks that a non-regular file is refused for snapshots.
  ASSERT_EQ(mkfifo(p("pipe.png").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool snapshot_ok;
    bool open_ok;
  } cases[] = {
      {"new.png", true, true},
      {"old.png", true, true},
      {"link.png", true, true},  // the link is replaced; it points inside anyway
      {"renders/deeper/new.png", true, true},
      {p("new.png"), true, true},  // absolute, inside
      {"shot.jpg", false, true},
      {"shot.png.txt", false, true},
      {".png", false, true},
      {"folder.png", false, true},
      {"pipe.png", false, true},
      {"../x.png", false, false},
      {"renders/../../x.png", false, false},
      {(outside.path() / "x.png").string(), false, false},
      {"/etc/passwd", false, false},
      {"escape/x.png", false, false},  // a linked folder that leads out
      {"escape/secret.scene", false, false},
      {"secret-link.scene", false, false},  // a linked file that leads out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Snapshots also need a .png name with a stem and a replaceable target. Opening checks only
    // that the resolved path stays inside the folder. A missing subfolder such as renders/deeper
    // is still accepted.
    EXPECT_EQ(refuse_snapshot_path(c.path, dir.path()) == std::nullopt, c.snapshot_ok);
    EXPECT_EQ(refuse_open_path(c.path, dir.path()) == std::nullopt, c.open_ok);
  }
  // The refusal is a message that names the working folder.
  EXPECT_NE(refuse_open_path("../x.scene", dir.path())->find("outside the viewport's working folder"),
            std::string::npos);
  // Key snapshots are named from the time value, and a negative time becomes 0.
  EXPECT_EQ(key_snapshot_path(1700000000), "renders/view-1700000000.png");
  EXPECT_EQ(key_snapshot_path(-5), "renders/view-0.png");
}

TEST(ViewSocketPorts, ExplicitOnlyWhenTheWholeTextIsAPort) {
  struct Case { std::optional<std::string_view> text; uint16_t base; bool explicit_port; };
  // Unset or unparsable text, and out-of-range 65536 or -1, fall back to 7878 as a default. A
  // leading '+' is accepted, a leading space is not, and "0" counts as explicit.
  for (const Case& c : {Case{std::nullopt, 7878, false}, Case{"abc", 7878, false}, Case{"7890", 7890, true},
                        Case{"+7890", 7890, true}, Case{"0", 0, true}, Case{"65536", 7878, false},
                        Case{"-1", 7878, false}, Case{" 7890", 7878, false}}) {
    SCOPED_TRACE(std::string(c.text.value_or("(unset)")));
    PortPlan plan = port_plan(c.text);
    EXPECT_EQ(plan.base, c.base);
    EXPECT_EQ(plan.explicit_port, c.explicit_port);
  }
}

}  // namespace
}  // namespace morvane::view
