// --open: a scene document shown in the viewport through files of its own
// in a private temporary folder.
#include <unistd.h>

#include <cstdio>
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
#include "view/view.h"

namespace morvane::view {
namespace {

void say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// A new folder only this user can enter (mkdtemp makes it 0700).
std::optional<std::filesystem::path> private_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "morvane-open-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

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

  auto folder = private_folder();
  if (!folder) {
    say(fmt::format("open: write {}: {}", std::filesystem::temp_directory_path().string(), std::strerror(errno)));
    return {};
  }
  std::string name = std::filesystem::path(path).stem().string();
  if (name.empty()) name = "doc";

  RunOptions options;
  // The document's own subject: a built-in recipe by name, its op list, or
  // the mesh its model builds (a GLB, instances, the tyre stages).
  scene::Recipe recipe = scene::Recipe::blank;
  std::optional<scene::Recipe> builtin;
  if (doc.model.builtin) builtin = scene::parse_recipe(*doc.model.builtin);
  if (doc.model.ops && !doc.model.instances && !doc.model.glb) {
    const std::string ops_file = (*folder / (name + ".ops.json")).string();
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
  const std::string scene_file = (*folder / (name + ".scene")).string();
  if (auto err = scene::save_preset(recipe, frame.scene, 8, scene_file, 0.0f)) {
    say(fmt::format("open: write {}: {}", scene_file, *err));
    return {};
  }
  log::get("morvane::view")->info("open: {} :: shot '{}' -> {}", path, shot->id, scene_file);
  options.scene_path = scene_file;
  return run(std::move(options));
}

}  // namespace morvane::view
