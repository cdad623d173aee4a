// --open: a scene document shown in the viewport through files of its own
// in a private temporary folder.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>

#include <fmt/format.h>

#include "document/document.h"
#include "document/frame.h"
#include "ops/op_json.h"
#include "scene/preset.h"
#include "scene/recipe.h"
#include "util/env.h"
#include "util/files.h"
#include "util/log.h"
#include "util/text.h"
#include "view/view.h"

namespace morvane::view {
namespace {

void say(const std::string& line) { std::fprintf(stderr, "%s\n", text::escape_controls(line).c_str()); }

// A new folder only this user can enter (mkdtemp makes it 0700).
std::optional<std::filesystem::path> private_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "morvane-open-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

// What a signal that ends the viewport must remove: fixed buffers, since a
// signal handler may only call async-signal-safe functions (unlink, rmdir).
struct Leftovers {
  char files[2][4096] = {};
  char folder[4096] = {};
};
Leftovers g_leftovers;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_leftovers_and_end(int sig) {
  for (const char* f : g_leftovers.files)
    if (f[0] != '\0') ::unlink(f);
  if (g_leftovers.folder[0] != '\0') ::rmdir(g_leftovers.folder);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void copy_path(char (&out)[4096], const std::string& path) {
  if (path.size() >= sizeof out) return;  // too long to keep: left to the normal ending
  std::memcpy(out, path.c_str(), path.size() + 1);
}

// The private folder and the files written into it, removed when the
// viewport ends: on every return (window closed, no display, an error) and
// when a signal ends the process.
class OpenFolder {
 public:
  explicit OpenFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    copy_path(g_leftovers.folder, folder_.string());
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      old_[i] = ::signal(kEndingSignals[i], remove_leftovers_and_end);
  }
  ~OpenFolder() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::signal(kEndingSignals[i], old_[i]);
    g_leftovers = Leftovers{};
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // A file about to be written into the folder.
  std::string file(const std::string& name) {
    const std::string path = (folder_ / name).string();
    copy_path(g_leftovers.files[files_++ % 2], path);
    return path;
  }

 private:
  std::filesystem::path folder_;
  sighandler_t old_[std::size(kEndingSignals)] = {};
  int files_ = 0;
};

}  // namespace

ViewEnd open_doc(const std::string& path) {
  auto loaded = document::Scene::load(path);
  if (auto* err = std::get_if<std::string>(&loaded)) {
    say("open: " + *err);
    return {};
  }
  const document::Scene& doc = std::get<document::Scene>(loaded);
  if (doc.shots.empty()) {
    say(fmt::format("open: {} has no shots", path));
    return {};
  }
  const document::Shot* shot = &doc.shots.front();
  if (auto wanted = env::get("MORVANE_SHOT")) {
    if (const document::Shot* s = doc.find_shot(*wanted)) shot = s;
  }
  document::GlbCache glbs;
  auto framed = document::prepare_frame(doc, *shot, 0.0f, document::style_of(doc), glbs);
  if (std::holds_alternative<std::string>(framed)) {
    say(fmt::format("open: cannot build model/shot '{}' from {}", shot->id, path));
    return {};
  }
  document::Frame& frame = std::get<document::Frame>(framed);

  auto made = private_folder();
  if (!made) {
    say(fmt::format("open: write {}: {}", std::filesystem::temp_directory_path().string(), std::strerror(errno)));
    return {};
  }
  OpenFolder folder(*made);
  std::string name = std::filesystem::path(path).stem().string();
  if (name.empty()) name = "doc";

  RunOptions options;
  // The document's own subject: a built-in recipe by name, its op list, or
  // the mesh its model builds (a GLB, instances, the tyre stages).
  scene::Recipe recipe = scene::Recipe::blank;
  std::optional<scene::Recipe> builtin;
  if (doc.model.builtin) builtin = scene::parse_recipe(*doc.model.builtin);
  if (doc.model.ops && !doc.model.instances && !doc.model.glb) {
    const std::string ops_file = folder.file(name + ".ops.json");
    if (auto err = files::write_atomically(ops_file, ops::write_list(*doc.model.ops))) {
      say(fmt::format("open: write {}: {}", ops_file, *err));
      return {};
    }
    options.ops_path = ops_file;
  } else if (builtin && !doc.model.instances && !doc.model.glb && !doc.model.ops) {
    recipe = *builtin;
  } else {
    options.mesh = std::move(frame.mesh);
  }
  const std::string scene_file = folder.file(name + ".scene");
  if (auto err = scene::save_preset(recipe, frame.scene, 8, scene_file, 0.0f)) {
    say(fmt::format("open: write {}: {}", scene_file, *err));
    return {};
  }
  log::get("morvane::view")->info("open: {} :: shot '{}' -> {}", path, shot->id, scene_file);
  options.scene_path = scene_file;
  return run(std::move(options));
}

}  // namespace morvane::view
