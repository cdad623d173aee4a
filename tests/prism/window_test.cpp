// The prism window as a user meets it: the real program with no command
// flag in a window on a private Xvfb, driven with xdotool, checked through
// its title, its log, the pixels on screen and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/window_fixture.h"
#include "support/x11_window.h"

namespace morvane::testing {
namespace {

// The raster clear colour (0.02, 0.02, 0.03) on the window's sRGB surface.
const std::array<int, 3> kClearSrgb{39, 39, 48};

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(a[c] - b[c]) > 1) return false;
  return true;
}

class PrismWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb.running()) << "Xvfb did not start"; }

  // Starts the program with no command flag; `env` adds to the window's
  // usual environment.
  void start(std::vector<std::string> env = {}) {
    env.insert(env.end(), {"DISPLAY=" + xvfb.display(), "MORVANE_LOG_STYLE=never",
                           "MORVANE_LOG=info,morvane::prism=debug", "MORVANE_DRAFT=", "MORVANE_FAST="});
    child = std::make_unique<Child>(std::vector<std::string>{morvane_bin()}, env, log_path, dir.path());
    ASSERT_TRUE(child->started());
    window = xdotool({"search", "--sync", "--name", "^morvane — prism"}, xvfb.display());
    ASSERT_FALSE(window.empty()) << log();
  }
  std::string title() const { return xdotool({"getwindowname", window}, xvfb.display()); }
  void key(const std::string& name) const { xdotool({"key", "--window", window, name}, xvfb.display()); }
  std::string log() const { return read_text(log_path); }
  bool logged(const std::string& line) const {
    return eventually([&] { return log().find(line) != std::string::npos; });
  }
  unsigned long id() const { return std::stoul(window); }
  // Closes the window as its close button does and waits for the exit.
  std::optional<int> close() {
    x.request_close(id());
    return child->wait_exit(std::chrono::milliseconds(20000));
  }

  TempDir dir;
  Xvfb xvfb{dir.path(), "1600x1000x24"};
  XConnection x{xvfb.display()};
  std::filesystem::path log_path = dir.path() / "prism.log";
  std::unique_ptr<Child> child;
  std::string window;
};

TEST_F(PrismWindow, RasterWindowShowsTheSolidAndAnswersItsKeys) {
  start();
  ASSERT_TRUE(x.open());
  EXPECT_EQ(title(), "morvane — prism (phase 1)");
  EXPECT_EQ(x.size(id()), (std::array<int, 2>{1280, 800}));
  // The corners are the clear colour; somewhere across the middle the
  // glass is drawn.
  ASSERT_TRUE(eventually([&] { return x.pixel(id(), 2, 2) && near(*x.pixel(id(), 2, 2), kClearSrgb); }))
      << log();
  EXPECT_TRUE(near(*x.pixel(id(), 1277, 797), kClearSrgb));
  bool glass = false;
  for (int px = 0; px < 1280 && !glass; px += 4) glass = !near(*x.pixel(id(), px, 400), kClearSrgb);
  EXPECT_TRUE(glass) << "nothing drawn across the middle row";

  key("g");
  EXPECT_TRUE(logged("glass -> N-BK7")) << log();
  key("t");
  EXPECT_TRUE(logged("shape -> Tetrahedron")) << log();
  key("g");
  EXPECT_TRUE(logged("glass -> N-SF11")) << log();
  key("Tab");
  EXPECT_TRUE(eventually([&] { return title() == "spectral (path traced)"; })) << title();
  EXPECT_TRUE(logged("mode -> Spectral")) << log();
  EXPECT_TRUE(logged("Spectral ")) << "no spectral frame drawn: " << log();
  key("Tab");
  EXPECT_TRUE(eventually([&] { return title() == "raster (fast)"; })) << title();
  EXPECT_TRUE(logged("mode -> Raster")) << log();

  EXPECT_EQ(close(), 0) << log();
  EXPECT_EQ(log().find("error"), std::string::npos) << log();
}

// The columns of the middle row where the glass shows.
std::vector<int> glass_columns(const XConnection& x, unsigned long window) {
  std::vector<int> out;
  for (int px = 0; px < 1280; px += 2)
    if (auto p = x.pixel(window, px, 400); p && !near(*p, kClearSrgb)) out.push_back(px);
  return out;
}

TEST_F(PrismWindow, DragOrbitsAndTheWheelZoomsOut) {
  start();
  ASSERT_TRUE(x.open());
  std::vector<int> before;
  ASSERT_TRUE(eventually([&] { return !(before = glass_columns(x, id())).empty(); })) << log();

  // A drag to the right turns the camera about the bench: the glass moves.
  xdotool({"mousemove", "--window", window, "600", "600"}, xvfb.display());
  xdotool({"mousedown", "1"}, xvfb.display());
  xdotool({"mousemove", "--window", window, "760", "600"}, xvfb.display());
  xdotool({"mouseup", "1"}, xvfb.display());
  std::vector<int> turned;
  ASSERT_TRUE(eventually([&] { return (turned = glass_columns(x, id())) != before; })) << log();

  // Wheel clicks down move the camera out to the farthest distance: the
  // glass shrinks, and clicks past the limit change nothing more.
  for (int i = 0; i < 14; ++i) xdotool({"click", "--window", window, "5"}, xvfb.display());
  std::vector<int> far;
  ASSERT_TRUE(eventually([&] { return (far = glass_columns(x, id())).size() * 2 < turned.size(); }))
      << turned.size() << " columns, then " << far.size();
  for (int i = 0; i < 5; ++i) xdotool({"click", "--window", window, "5"}, xvfb.display());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(glass_columns(x, id()), far);
  EXPECT_EQ(close(), 0) << log();
}

TEST_F(PrismWindow, SpectralStartTracesFirstAndSurvivesAResize) {
  start({"MORVANE_MODE=spectral"});
  ASSERT_TRUE(x.open());
  EXPECT_EQ(title(), "morvane — prism (phase 1)");
  EXPECT_TRUE(logged("Spectral ")) << "no spectral frame drawn: " << log();
  xdotool({"windowsize", window, "320", "200"}, xvfb.display());
  ASSERT_TRUE(eventually([&] { return x.size(id()) == std::array<int, 2>{320, 200}; }));
  key("Tab");
  EXPECT_TRUE(eventually([&] { return title() == "raster (fast)"; })) << title();
  // The raster image follows the new size: its far corner is background.
  EXPECT_TRUE(eventually([&] { return x.pixel(id(), 318, 198) && near(*x.pixel(id(), 318, 198), kClearSrgb); }))
      << log();
  EXPECT_EQ(close(), 0) << log();
}

TEST(PrismNoDisplay, ExitsWithAFatalMessageAndNoWindow) {
  process::Options o;
  o.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  process::Finished r = run_morvane({}, o);
  EXPECT_EQ(r.status, 101);
  EXPECT_NE(r.err.find("window: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace morvane::testing
