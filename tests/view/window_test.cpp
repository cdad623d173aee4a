// The viewport as a user and a script meet it: a real window on a private
// Xvfb, driven through the control socket and xdotool, checked through its
// title, its log and the exact pixels of its snapshots.
#include <gtest/gtest.h>

#include <csignal>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "output/png.h"
#include "util/json.h"
#include "view/viewer_hud.h"
#include "window_fixture.h"

namespace morvane::testing {
namespace {

uint32_t spp_of(const std::string& ping) {
  auto v = json::parse(ping);
  if (!std::holds_alternative<json::Value>(v)) return 0;
  const json::Value* spp = std::get<json::Value>(v).find("spp");
  return spp ? static_cast<uint32_t>(spp->number().u) : 0;
}

// Saves a scene file the way one save should look to the watch: the new
// text and a time moved on from the old one (so even a file system with
// coarse times shows a change) appear together, by renaming a finished file
// over the old. Writing in place and then moving the time would show two
// changes, and the viewport would rightly open the file twice.
void save_scene(const std::filesystem::path& file, const std::string& text, std::chrono::seconds later) {
  const auto before = std::filesystem::last_write_time(file);
  const std::filesystem::path next = file.string() + ".next";
  std::ofstream(next, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::last_write_time(next, before + later);
  std::filesystem::rename(next, file);
}

// Rewrites one `key=value` line of a scene file in one save.
void edit_scene(const std::filesystem::path& file, const std::string& key, const std::string& value) {
  std::string text = read_text(file);
  text = std::regex_replace(text, std::regex("(^|\n)" + key + "=[^\n]*"), "$1" + key + "=" + value);
  save_scene(file, text, std::chrono::seconds(1));
}

image::Image read_png(const std::filesystem::path& p) {
  auto img = png::read_rgba8(p);
  if (auto* e = std::get_if<std::string>(&img)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<image::Image>(img);
}

// The RGB bytes of an image read back as RGBA.
std::vector<uint8_t> rgb_of(const image::Image& img) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + img.channels <= img.bytes.size(); i += img.channels)
    out.insert(out.end(), img.bytes.begin() + static_cast<std::ptrdiff_t>(i),
               img.bytes.begin() + static_cast<std::ptrdiff_t>(i + 3));
  return out;
}

class ViewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
    process::Options here;
    here.cwd = dir.path().string();
    ASSERT_EQ(run_morvane({"--scene-new", "blank", "work.scene"}, here).status, 0);
    scene = dir.path() / "work.scene";
  }
  // Waits until the viewport has converged at the fast cap.
  void converge(Client& c) {
    ASSERT_TRUE(eventually([&] { return spp_of(c.ask(R"({"cmd":"ping"})")) == 64; })) << view->log();
  }
  std::string snapshot(Client& c, const std::string& name) {
    return c.ask(R"({"cmd":"snapshot","path":")" + (dir.path() / name).string() + "\"}");
  }

  TempDir dir;
  Xvfb xvfb{dir.path()};
  std::filesystem::path scene;
  std::unique_ptr<Viewport> view;
};

TEST_F(ViewWindow, TitleSnapshotPixelsAndCommands) {
  view = std::make_unique<Viewport>(dir, xvfb, std::vector<std::string>{"--view", "work.scene"});
  auto port = view->port();
  ASSERT_TRUE(port) << view->log();
  Client c(*port);
  ASSERT_TRUE(c.connected());
  converge(c);
  EXPECT_EQ(c.ask(R"({"cmd":"ping"})"), R"({"ok":true,"scene":"work.scene","spp":64,"quality":"fast"})");
  // The title follows the image on screen, which trails the samples by up
  // to one refresh.
  EXPECT_TRUE(eventually([&] { return view->title().find(" 64 spp ") != std::string::npos; }));
  EXPECT_EQ(view->title(),
            "morvane — work · ❚❚ paused · 64 spp · fast · d 9.00 · yaw 2.050 · pitch 0.300 · fov 22° · "
            "tgt 0.00,0.80,0.00  [SPACE play/pause · C clay · P snapshot · drag orbit · shift/middle-drag pan · "
            "scroll or pinch zoom · R reload/reset · G quality]");

  // The snapshot has the traced size and the paused bar: the pause mark's
  // columns in the dim colour, the rows above the bar untouched by it.
  const std::string shot = (dir.path() / "shots/a.png").string();
  EXPECT_EQ(c.ask(R"({"cmd":"snapshot","path":")" + shot + "\"}"),
            R"({"ok":true,"path":")" + shot + R"(","spp":64})");
  image::Image img = read_png(shot);
  ASSERT_EQ(img.width, 96u);
  ASSERT_EQ(img.height, 72u);
  auto px = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * img.width + x) * img.channels;
    return std::array<int, 3>{img.bytes[i], img.bytes[i + 1], img.bytes[i + 2]};
  };
  const uint32_t top = 72 - 26;
  for (uint32_t r = 0; r < 7; ++r) {
    EXPECT_EQ(px(8, top + 4 + r), (std::array<int, 3>{150, 165, 170})) << r;
    EXPECT_EQ(px(12, top + 4 + r), (std::array<int, 3>{150, 165, 170})) << r;
  }
  // The rest of the picture is the headless still of the same file, size
  // and samples, bit for bit, and the bar is that still darkened and
  // lettered.
  {
    process::Options here;
    here.cwd = dir.path().string();
    ASSERT_EQ(run_morvane({"--render-scene", "work.scene", "still.png", "64", "96", "72"}, here).status, 0);
    std::vector<uint8_t> expected = rgb_of(read_png(dir.path() / "still.png"));
    ASSERT_EQ(expected.size(), size_t{96} * 72 * 3);
    viewer_hud::stamp({expected, 96, 72}, false, false, 0.0f);
    EXPECT_EQ(rgb_of(img), expected);
  }
  // Without a text path the snapshot goes to its default file.
  for (const char* request : {R"({"cmd":"snapshot"})", R"({"cmd":"snapshot","path":5})"}) {
    EXPECT_EQ(c.ask(request), R"({"ok":true,"path":"renders/view-snapshot.png","spp":64})");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "renders/view-snapshot.png"));
  }

  // Refused snapshot paths, and the quoted error.
  std::filesystem::create_directory(dir.path() / "dir.png");
  EXPECT_EQ(snapshot(c, "x.jpg"),
            R"({"ok":false,"err":"snapshot path must end in .png: )" + (dir.path() / "x.jpg").string() + "\"}");
  EXPECT_TRUE(snapshot(c, "dir.png").starts_with(R"({"ok":false,"err":"snapshot path is not a regular file)"));

  struct Case { const char* request; const char* reply; };
  for (const Case& k : {
           Case{R"({"cmd":"time","t":1.5})", R"({"ok":true})"},
           Case{R"({"cmd":"time","t":"x"})", R"({"ok":true})"},
           Case{R"({"cmd":"clay"})", R"({"ok":true})"},
           Case{R"({"cmd":"clay"})", R"({"ok":true})"},
           Case{R"({"cmd":"play"})", R"({"ok":true})"},
           Case{R"({"cmd":"pause"})", R"({"ok":true})"},
           Case{R"({"cmd":"quality","mode":"GOOD"})", R"({"ok":true})"},
           Case{R"({"cmd":"open"})", R"({"ok":false,"err":"open needs path"})"},
           Case{R"({"cmd":42})", R"j({"ok":false,"err":"unknown cmd (ping|open|quality|snapshot|play|pause|clay|time)"})j"},
           Case{R"({"cmd":"reset"})", R"({"ok":true})"},
       }) {
    SCOPED_TRACE(k.request);
    EXPECT_EQ(c.ask(k.request), k.reply);
  }
  EXPECT_TRUE(c.ask(R"({"cmd":"ping"})").ends_with(R"("quality":"fast"})"));
  // Good quality goes on past the fast cap; fast again cuts the count to it.
  EXPECT_EQ(c.ask(R"({"cmd":"quality","mode":"good"})"), R"({"ok":true})");
  EXPECT_TRUE(eventually([&] { return spp_of(c.ask(R"({"cmd":"ping"})")) > 64; }));
  EXPECT_TRUE(c.ask(R"({"cmd":"ping"})").ends_with(R"("quality":"good"})"));
  EXPECT_EQ(c.ask(R"({"cmd":"quality","mode":"fast"})"), R"({"ok":true})");
  EXPECT_EQ(c.ask(R"({"cmd":"ping"})"), R"({"ok":true,"scene":"work.scene","spp":64,"quality":"fast"})");
  EXPECT_EQ(c.ask(R"({"cmd":"open","path":"missing.scene"})"), R"j({"ok":false,"err":"load failed (see log)"})j");
  EXPECT_EQ(c.ask(R"({"cmd":"ping"})").substr(0, 40), R"({"ok":true,"scene":"missing.scene","spp")");
  EXPECT_EQ(c.ask(R"({"cmd":"open","path":"work.scene"})"), R"({"ok":true})");

  // Hostile and heavy input leaves it answering.
  {
    Client web(*port);
    web.send_text("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(web.line(3000ms), "");
  }
  {
    Client junk(*port);
    EXPECT_TRUE(junk.ask(R"({cmd:"ping"})").starts_with(R"({"ok":false,"err":"bad json: )"));
    EXPECT_EQ(junk.ask("[1,2]"), R"j({"ok":false,"err":"unknown cmd (ping|open|quality|snapshot|play|pause|clay|time)"})j");
    // A line past 1 MiB is answered as bad json, then the connection ends.
    junk.send_text(std::string((1u << 20) + 16, 'x'));
    EXPECT_TRUE(junk.line().starts_with(R"({"ok":false,"err":"bad json: )"));
    EXPECT_EQ(junk.line(3000ms), "");
  }
  std::vector<std::unique_ptr<Client>> crowd;
  for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<Client>(*port));
  crowd.clear();
  EXPECT_EQ(c.ask(R"({"cmd":"ping"})").substr(0, 10), R"({"ok":true)");

  // Keys, each seen in the title or the log; Escape closes with status 0.
  const std::string wid = xdotool({"search", "--sync", "--name", "^morvane"}, xvfb.display());
  const size_t opened = view->count("view: opened");
  struct Key {
    const char* key;
    std::function<bool()> shows;
  };
  auto title_has = [&](const char* text) { return [&, text] { return view->title().find(text) != std::string::npos; }; };
  for (const Key& k : {
           Key{"c", title_has("❚❚ paused · CLAY · ")},
           Key{"g", title_has(" spp · good · ")},
           Key{"space", title_has("▶ playing ")},
           Key{"space", title_has("❚❚ paused · CLAY · ")},
           Key{"r", [&] { return view->count("view: opened") == opened + 1; }},
           Key{"p", [&] { return view->count("view: snapshot renders/view-") == 1; }},
       }) {
    SCOPED_TRACE(k.key);
    xdotool({"key", "--window", wid, k.key}, xvfb.display());
    EXPECT_TRUE(eventually(k.shows, 10000ms)) << view->title();
  }
  // Space switched quality back to fast.
  EXPECT_NE(view->title().find(" spp · fast · "), std::string::npos) << view->title();
  std::smatch m;
  const std::string log = view->log();
  ASSERT_TRUE(std::regex_search(log, m, std::regex("view: snapshot (renders/view-[0-9]+\\.png) at [0-9]+ spp")));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / m[1].str()));
  xdotool({"key", "--window", wid, "Escape"}, xvfb.display());
  EXPECT_EQ(view->child().wait_exit(20000ms), 0);
}

// The guided denoise of the shown image: the socket command and the D key
// turn it on and off, and a snapshot saves what is shown, which is the
// headless guided still of the same file, size and samples, with the bar.
TEST_F(ViewWindow, DenoiseShowsTheGuidedDenoiseOfTheConvergedImage) {
  view = std::make_unique<Viewport>(dir, xvfb, std::vector<std::string>{"--view", "work.scene"});
  auto port = view->port();
  ASSERT_TRUE(port) << view->log();
  Client c(*port);
  ASSERT_TRUE(c.connected());
  converge(c);
  EXPECT_EQ(c.ask(R"({"cmd":"denoise"})"), R"({"ok":true,"denoise":true})");
  EXPECT_TRUE(eventually([&] { return view->title().find(" · DENOISED · 64 spp ") != std::string::npos; }))
      << view->title();
  converge(c);
  const std::string shot = (dir.path() / "denoised.png").string();
  EXPECT_EQ(c.ask(R"({"cmd":"snapshot","path":")" + shot + "\"}"), R"({"ok":true,"path":")" + shot + R"(","spp":64})");
  {
    process::Options here;
    here.cwd = dir.path().string();
    here.env = {{"MORVANE_DENOISE", "guided"}};
    ASSERT_EQ(run_morvane({"--render-scene", "work.scene", "still.png", "64", "96", "72"}, here).status, 0);
    std::vector<uint8_t> expected = rgb_of(read_png(dir.path() / "still.png"));
    viewer_hud::stamp({expected, 96, 72}, false, false, 0.0f);
    EXPECT_EQ(rgb_of(read_png(shot)), expected);
  }
  struct Case { const char* request; const char* reply; };
  for (const Case& k : {
           Case{R"({"cmd":"denoise","on":true})", R"({"ok":true,"denoise":true})"},
           Case{R"({"cmd":"denoise","on":false})", R"({"ok":true,"denoise":false})"},
           Case{R"({"cmd":"denoise","on":1})", R"({"ok":false,"err":"denoise: on must be true or false"})"},
           Case{R"({"cmd":"denoise"})", R"({"ok":true,"denoise":true})"},
       }) {
    SCOPED_TRACE(k.request);
    EXPECT_EQ(c.ask(k.request), k.reply);
  }
  const std::string wid = xdotool({"search", "--sync", "--name", "^morvane"}, xvfb.display());
  xdotool({"key", "--window", wid, "d"}, xvfb.display());
  EXPECT_TRUE(eventually([&] { return view->title().find("DENOISED") == std::string::npos; }, 10000ms))
      << view->title();
  xdotool({"key", "--window", wid, "d"}, xvfb.display());
  EXPECT_TRUE(eventually([&] { return view->title().find(" · DENOISED · ") != std::string::npos; }, 10000ms))
      << view->title();
  xdotool({"key", "--window", wid, "Escape"}, xvfb.display());
  EXPECT_EQ(view->child().wait_exit(20000ms), 0);
}

TEST_F(ViewWindow, HotReloadKeepsTheMeshForCameraEditsAndTheImageForGarbage) {
  view = std::make_unique<Viewport>(dir, xvfb, std::vector<std::string>{"--view", "work.scene"});
  auto port = view->port();
  ASSERT_TRUE(port) << view->log();
  Client c(*port);
  converge(c);
  ASSERT_EQ(view->count("view: mesh rebuilt"), 1u);
  snapshot(c, "before.png");

  // A camera-only save: the picture changes, the mesh stays.
  edit_scene(scene, "camera.yaw", "2.4");
  ASSERT_TRUE(eventually([&] { return view->count("view: opened") == 2; })) << view->log();
  converge(c);
  snapshot(c, "camera.png");
  EXPECT_NE(read_png(dir.path() / "camera.png").bytes, read_png(dir.path() / "before.png").bytes);
  EXPECT_EQ(view->count("view: mesh rebuilt"), 1u);

  // A grade-only save changes the picture without new samples.
  edit_scene(scene, "grade.exposure", "0.4");
  ASSERT_TRUE(eventually([&] { return view->count("view: opened") == 3; })) << view->log();
  converge(c);

  // A geometry save rebuilds.
  edit_scene(scene, "params.seed", "11");
  ASSERT_TRUE(eventually([&] { return view->count("view: mesh rebuilt") == 2; })) << view->log();
  converge(c);
  snapshot(c, "seed.png");

  // Garbage keeps the last scene and image, and says why in the log.
  save_scene(scene, "recipe=no-such-recipe\n", std::chrono::seconds(5));
  ASSERT_TRUE(eventually([&] { return view->count("view: open work.scene: ") == 1; })) << view->log();
  EXPECT_EQ(spp_of(c.ask(R"({"cmd":"ping"})")), 64u);
  snapshot(c, "garbage.png");
  EXPECT_EQ(read_png(dir.path() / "garbage.png").bytes, read_png(dir.path() / "seed.png").bytes);
}

TEST(ViewPort, TakenExplicitPortExitsWithStatusTwoBeforeAnyWindow) {
  TempDir dir;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  // No display at all: a window attempt would fail differently.
  process::Options o;
  o.env = {{"MORVANE_VIEW_PORT", port}, {"DISPLAY", std::nullopt}};
  process::Finished r = run_morvane({"--view"}, o);
  close(fd);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("view: MORVANE_VIEW_PORT=" + port + " is taken; exiting rather than running unreachable"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace morvane::testing

namespace morvane::testing {
namespace {

TEST_F(ViewWindow, OpenShowsTheDocumentsShotFromAPrivateFolder) {
  std::ofstream(dir.path() / "film.morv")
      << R"({"meta":{"name":"demo","fps":24},"model":{"builtin":"blank"},"shots":[{"id":"a","camera":{"keys":[{"yaw":1.2,"t":0}]}},)"
      << R"({"id":"b","camera":{"keys":[{"yaw":0.5,"t":0}]}}]})";
  view = std::make_unique<Viewport>(dir, xvfb, std::vector<std::string>{"--open", "film.morv"},
                                    std::vector<std::string>{"MORVANE_SHOT=b"});
  auto port = view->port();
  ASSERT_TRUE(port) << view->log();
  Client c(*port);
  converge(c);
  auto v = json::parse(c.ask(R"({"cmd":"ping"})"));
  ASSERT_TRUE(std::holds_alternative<json::Value>(v));
  const std::filesystem::path scene_file = std::get<json::Value>(v).find("scene")->str();
  EXPECT_EQ(scene_file.filename(), "film.scene");
  EXPECT_EQ(std::filesystem::status(scene_file.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_NE(read_text(scene_file).find("camera.yaw=0.5\n"), std::string::npos);
  EXPECT_NE(view->log().find("open: film.morv :: shot 'b' -> " + scene_file.string()), std::string::npos);
  EXPECT_TRUE(snapshot(c, "doc.png").starts_with(R"({"ok":true)"));
  // Paths from the socket stay inside the viewport's working folder.
  for (const char* outside : {"../doc.png", "/tmp/doc.png"})
    EXPECT_NE(snapshot(c, outside).find("outside the viewport's working folder"), std::string::npos) << outside;
  EXPECT_NE(c.ask(R"({"cmd":"open","path":"/etc/passwd"})").find("outside the viewport's working folder"),
            std::string::npos);
  // A signal that ends the viewport still removes the private folder.
  ASSERT_EQ(::kill(view->child().pid(), SIGTERM), 0);
  EXPECT_EQ(view->child().wait_exit(10s), 128 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(scene_file.parent_path())) << "the private folder was left behind";
  std::filesystem::remove_all(scene_file.parent_path());
}

TEST(ViewOpen, DocumentProblemsArePrintedWithoutAWindow) {
  TempDir dir;
  std::ofstream(dir.path() / "empty.morv") << R"({"meta":{"name":"demo","fps":24},"model":{"builtin":"blank"},"shots":[]})";
  process::Options here;
  here.cwd = dir.path().string();
  here.env = {{"DISPLAY", std::nullopt}};
  process::Finished r = run_morvane({"--open", "empty.morv"}, here);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "open: empty.morv has no shots\n");
  // A document that opens, without a display: the window cannot start, and
  // the private folder the document was written to is removed.
  std::ofstream(dir.path() / "film.morv") << R"({"meta":{"name":"demo"},"model":{"ops":[{"Cube":{"size":1,"mat":0}}]},)"
                                          << R"("shots":[{"id":"a","camera":{"keys":[]}}]})";
  std::filesystem::create_directory(dir.path() / "tmp");
  here.env.push_back({"TMPDIR", (dir.path() / "tmp").string()});
  process::Finished headless = run_morvane({"--open", "film.morv"}, here);
  EXPECT_NE(headless.err.find("open: film.morv :: shot 'a'"), std::string::npos) << headless.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "tmp")) << "the private folder was left behind";
  process::Finished missing = run_morvane({"--open", "missing.morv"}, here);
  EXPECT_EQ(missing.status, 0);
  EXPECT_TRUE(missing.err.starts_with("open: ")) << missing.err;
}

}  // namespace
}  // namespace morvane::testing

namespace morvane::testing {
namespace {

// The camera part of the title, from " · d " to the key reminder.
std::string title_camera(const std::string& title) {
  const size_t from = title.find(" · d ");
  const size_t to = title.find("  [");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return title.substr(from, to - from);
}

// Left drag orbits, Shift+left and middle drags pan; each edit shows in the
// title's camera at once and in the picture once converged again.
TEST_F(ViewWindow, MouseDragsOrbitAndPanTheCamera) {
  view = std::make_unique<Viewport>(dir, xvfb, std::vector<std::string>{"--view", "work.scene"});
  auto port = view->port();
  ASSERT_TRUE(port) << view->log();
  Client c(*port);
  converge(c);
  snapshot(c, "still.png");
  const std::string wid = xdotool({"search", "--sync", "--name", "^morvane"}, xvfb.display());
  auto drag = [&](const std::string& button, std::pair<int, int> from, std::pair<int, int> to) {
    xdotool({"mousemove", "--window", wid, std::to_string(from.first), std::to_string(from.second)}, xvfb.display());
    xdotool({"mousedown", button}, xvfb.display());
    xdotool({"mousemove", "--window", wid, std::to_string(to.first), std::to_string(to.second)}, xvfb.display());
    xdotool({"mouseup", button}, xvfb.display());
  };
  auto camera_becomes = [&](const std::string& camera) {
    return eventually([&] { return title_camera(view->title()) == camera; }, 10000ms);
  };

  drag("1", {20, 20}, {60, 40});  // dx 40, dy 20
  EXPECT_TRUE(camera_becomes(" · d 9.00 · yaw 2.250 · pitch 0.400 · fov 22° · tgt 0.00,0.80,0.00")) << view->title();
  converge(c);
  snapshot(c, "orbit.png");
  EXPECT_NE(read_png(dir.path() / "orbit.png").bytes, read_png(dir.path() / "still.png").bytes);

  // Pan: k = 9 x 0.0016 along the right vector (sin yaw, 0, -cos yaw) and up.
  xdotool({"keydown", "shift"}, xvfb.display());
  drag("1", {20, 20}, {30, 30});
  xdotool({"keyup", "shift"}, xvfb.display());
  EXPECT_TRUE(camera_becomes(" · d 9.00 · yaw 2.250 · pitch 0.400 · fov 22° · tgt -0.11,0.94,-0.09"))
      << view->title();
  // A release forgets the cursor, so the next drag starts from a move.
  drag("2", {32, 30}, {12, 35});
  EXPECT_TRUE(camera_becomes(" · d 9.00 · yaw 2.250 · pitch 0.400 · fov 22° · tgt 0.11,1.02,0.09")) << view->title();
  converge(c);
  snapshot(c, "pan.png");
  EXPECT_NE(read_png(dir.path() / "pan.png").bytes, read_png(dir.path() / "orbit.png").bytes);
  // One wheel line up zooms in by a tenth, and the title follows as soon as
  // the viewport has taken the line, even when the new image converges
  // before the next refresh is due. On a loaded machine a synthetic click is
  // now and then lost, so one the viewport never logged is sent again; each
  // line it takes must then zoom by exactly a tenth.
  const std::string zoom_line = "view: zoom to distance";
  for (int attempt = 0; attempt < 3 && view->count(zoom_line) == 0; ++attempt) {
    xdotool({"click", "--window", wid, "4"}, xvfb.display());
    eventually([&] { return view->count(zoom_line) > 0; }, 5000ms);
  }
  const std::array<const char*, 3> distance_after_lines = {"8.10", "7.29", "6.56"};
  auto title_shows_every_line = [&] {
    const size_t lines = view->count(zoom_line);
    if (lines == 0 || lines > distance_after_lines.size()) return false;
    return title_camera(view->title()) == std::string(" · d ") + distance_after_lines[lines - 1] +
                                              " · yaw 2.250 · pitch 0.400 · fov 22° · tgt 0.11,1.02,0.09";
  };
  EXPECT_TRUE(eventually(title_shows_every_line, 10000ms)) << view->title() << "\n" << view->log();
  // The mouse edits the viewport's copy only; the file keeps its camera.
  EXPECT_NE(read_text(scene).find("camera.yaw=2.05\n"), std::string::npos);
  EXPECT_EQ(view->count("view: mesh rebuilt"), 1u);
}

// A resize rebuilds the tracer at the new size: the long side at most 900,
// neither side below 64, and the bar's height and scale follow the width.
TEST_F(ViewWindow, ResizeRetracesAtTheNewSizeAndSnapshotsFollowIt) {
  view = std::make_unique<Viewport>(dir, xvfb, std::vector<std::string>{"--view", "work.scene"});
  auto port = view->port();
  ASSERT_TRUE(port) << view->log();
  Client c(*port);
  converge(c);
  const std::string wid = xdotool({"search", "--sync", "--name", "^morvane"}, xvfb.display());
  struct Case {
    int w, h;
    uint32_t traced_w, traced_h, bar, scale;
  };
  for (const Case& k : {Case{50, 40, 64, 64, 26, 1}, Case{1000, 500, 900, 450, 42, 2}}) {
    SCOPED_TRACE(k.w);
    xdotool({"windowsize", wid, std::to_string(k.w), std::to_string(k.h)}, xvfb.display());
    image::Image img;
    ASSERT_TRUE(eventually([&] {
      if (!snapshot(c, "sized.png").starts_with(R"({"ok":true)")) return false;
      img = read_png(dir.path() / "sized.png");
      return img.width == k.traced_w && img.height == k.traced_h;
    })) << img.width << "x" << img.height << "\n" << view->log();
    // The pause mark: two lit columns of s x s blocks at x = 8s and 11s,
    // seven blocks tall from the bar's top + 4, in the dim colour.
    const uint32_t top = k.traced_h - k.bar, s = k.scale;
    for (uint32_t r = 0; r < 7 * s; ++r) {
      for (uint32_t x : {8 * s, 8 * s + 2 * s - 1, 11 * s, 11 * s + 2 * s - 1}) {
        const size_t i = (size_t{top + 4 + r} * img.width + x) * img.channels;
        EXPECT_EQ((std::array<int, 3>{img.bytes[i], img.bytes[i + 1], img.bytes[i + 2]}),
                  (std::array<int, 3>{150, 165, 170}))
            << x << "," << r;
      }
    }
  }
  // Still answering at the new size, with a new tracer behind it.
  EXPECT_EQ(c.ask(R"({"cmd":"ping"})").substr(0, 10), R"({"ok":true)");
}

}  // namespace
}  // namespace morvane::testing

namespace morvane::testing {
namespace {

// The avatar as a rigged GLB, and a motion that raises its right arm over
// one second.
void write_rig_fixtures(const TempDir& dir) {
  process::Options here;
  here.cwd = dir.path().string();
  ASSERT_EQ(run_morvane({"--avatar-export", "av.glb"}, here).status, 0);
  std::ofstream(dir.path() / "wave.anim")
      << R"({"name":"wave","tracks":{"upperarm_r":[{"t":0,"rotate":[0,0,0]},{"t":1,"rotate":[0,0,80]}]}})";
  std::ofstream(dir.path() / "bad.anim") << R"({"tracks":{"no_such_bone":[{"t":0,"rotate":[0,0,0]}]}})";
}

TEST_F(ViewWindow, RigViewerScrubsAndPlaysTheMotionsClip) {
  write_rig_fixtures(dir);
  view = std::make_unique<Viewport>(dir, xvfb, std::vector<std::string>{"--view", "av.glb", "--motion", "wave.anim"});
  auto port = view->port();
  ASSERT_TRUE(port) << view->log();
  Client c(*port);
  converge(c);
  // No scene file is open: the hero studio from distance 7 frames the rig,
  // and the title names the clip.
  EXPECT_EQ(c.ask(R"({"cmd":"ping"})"), R"({"ok":true,"scene":"","spp":64,"quality":"fast"})");
  EXPECT_EQ(c.ask(R"({"cmd":"reset"})"), R"({"ok":false,"err":"nothing open"})");
  EXPECT_TRUE(eventually([&] { return view->title().starts_with("morvane — wave · ❚❚ paused · 64 spp · fast · d 7.00 · "); }))
      << view->title();

  // Scrubbing poses the clip; the same time gives the same bits again.
  snapshot(c, "t0.png");
  EXPECT_EQ(c.ask(R"({"cmd":"time","t":0.5})"), R"({"ok":true})");
  converge(c);
  snapshot(c, "half.png");
  EXPECT_EQ(c.ask(R"({"cmd":"time","t":0})"), R"({"ok":true})");
  converge(c);
  snapshot(c, "again.png");
  const image::Image t0 = read_png(dir.path() / "t0.png");
  EXPECT_NE(read_png(dir.path() / "half.png").bytes, t0.bytes);
  EXPECT_EQ(read_png(dir.path() / "again.png").bytes, t0.bytes);

  // Playing: the title and the bar say so; the play mark is the accent
  // triangle ">" at (8, top + 4), one more lit column per row to the
  // middle row.
  EXPECT_EQ(c.ask(R"({"cmd":"play"})"), R"({"ok":true})");
  EXPECT_TRUE(eventually([&] { return view->title().starts_with("morvane — wave · ▶ playing "); })) << view->title();
  ASSERT_TRUE(snapshot(c, "play.png").starts_with(R"({"ok":true)"));
  const image::Image img = read_png(dir.path() / "play.png");
  ASSERT_EQ(img.width, 96u);
  const uint32_t top = 72 - 26;
  for (uint32_t r = 0; r < 7; ++r) {
    const uint32_t lit = r < 4 ? r + 1 : 7 - r;
    for (uint32_t k = 0; k < 5; ++k) {
      const size_t i = (size_t{top + 4 + r} * img.width + 8 + k) * img.channels;
      const std::array<int, 3> px{img.bytes[i], img.bytes[i + 1], img.bytes[i + 2]};
      EXPECT_EQ(px == (std::array<int, 3>{205, 240, 250}), k < lit) << r << "," << k;
    }
  }
  EXPECT_EQ(c.ask(R"({"cmd":"pause"})"), R"({"ok":true})");
  EXPECT_TRUE(eventually([&] { return view->title().starts_with("morvane — wave · ❚❚ paused · "); })) << view->title();
}

TEST_F(ViewWindow, RigViewerPicksTheClipAfterThePath) {
  write_rig_fixtures(dir);
  struct Case {
    const char* selector;
    const char* clip;
  };
  for (const Case& k : {Case{"Walk", "Walk"}, Case{"99", "Idle"}}) {
    SCOPED_TRACE(k.selector);
    Viewport v(dir, xvfb, {"--view", "av.glb", k.selector});
    EXPECT_TRUE(eventually([&] { return v.title().starts_with(std::string("morvane — ") + k.clip + " · "); }))
        << v.title() << "\n" << v.log();
  }
}

// A rig with one clip that moves one node, and no mesh at all.
void write_bones_only_rig(const std::filesystem::path& path) {
  std::string bin(32, '\0');
  const float data[8] = {0, 1, 0, 0, 0, 0, 1, 0};  // key times, then two translations
  std::memcpy(bin.data(), data, sizeof data);
  std::string doc =
      R"({"asset":{"version":"2.0"},"nodes":[{"name":"a"}],"scenes":[{"nodes":[0]}],"scene":0,)"
      R"("buffers":[{"byteLength":32}],"bufferViews":[{"buffer":0,"byteLength":8},)"
      R"({"buffer":0,"byteOffset":8,"byteLength":24}],"accessors":[{"bufferView":0,"componentType":5126,)"
      R"("count":2,"type":"SCALAR","min":[0],"max":[1]},{"bufferView":1,"componentType":5126,"count":2,)"
      R"("type":"VEC3"}],"animations":[{"name":"hop","samplers":[{"input":0,"output":1}],)"
      R"("channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}]}]})";
  doc.resize((doc.size() + 3) / 4 * 4, ' ');
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::ofstream(path, std::ios::binary) << u32(0x46546C67) << u32(2) << u32(static_cast<uint32_t>(28 + doc.size() + 32))
                                        << u32(static_cast<uint32_t>(doc.size())) << u32(0x4E4F534A) << doc
                                        << u32(32) << u32(0x004E4942) << bin;
}

TEST(ViewRig, UnreadableRigsAndMotionsAreFatalBeforeAnyWindow) {
  TempDir dir;
  write_rig_fixtures(dir);
  std::ofstream(dir.path() / "junk.glb") << "not a glb";
  write_bones_only_rig(dir.path() / "bones.glb");
  process::Options here;
  here.cwd = dir.path().string();
  here.env = {{"DISPLAY", std::nullopt}};
  struct Case {
    std::vector<std::string> args;
    std::string starts;
  };
  for (const Case& k : {
           Case{{"--view", "missing.glb"}, "--view: "},
           Case{{"--view", "junk.glb"}, "--view: "},
           Case{{"--view", "av.glb", "--motion", "bad.anim"}, "--view: --motion bad.anim: "},
           Case{{"--view", "av.glb", "--motion", "none.anim"}, "--view: --motion none.anim: "},
           Case{{"--view", "bones.glb"}, "--view: bones.glb: the mesh has no triangles"},
       }) {
    SCOPED_TRACE(k.args.back());
    process::Finished r = run_morvane(k.args, here);
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(r.err.find(k.starts) != std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("window"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace morvane::testing

namespace morvane::testing {
namespace {

// With no file the window keeps its first title and shows only the clear
// colour; a scene opened over the socket then traces.
TEST_F(ViewWindow, StartsEmptyAndOpensASceneOverTheSocket) {
  view = std::make_unique<Viewport>(dir, xvfb, std::vector<std::string>{"--view"});
  auto port = view->port();
  ASSERT_TRUE(port) << view->log();
  Client c(*port);
  EXPECT_EQ(c.ask(R"({"cmd":"ping"})"), R"({"ok":true,"scene":"","spp":0,"quality":"fast"})");
  EXPECT_EQ(view->title(), "morvane view");
  EXPECT_EQ(snapshot(c, "none.png"), R"({"ok":false,"err":"no scene loaded"})");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.png"));
  EXPECT_EQ(c.ask(R"({"cmd":"reset"})"), R"({"ok":false,"err":"nothing open"})");
  EXPECT_EQ(c.ask(R"({"cmd":"open","path":"work.scene"})"), R"({"ok":true})");
  converge(c);
  EXPECT_TRUE(eventually([&] { return view->title().starts_with("morvane — work · "); })) << view->title();
}

}  // namespace
}  // namespace morvane::testing
