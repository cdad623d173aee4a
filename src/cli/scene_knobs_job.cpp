// --scene-knobs file.scene [key=value ...]: a scene file's knobs as the
// loader reads them, as JSON; or edits of them, each checked strictly (an
// unknown key or a value the loader would skip refuses the whole edit) and
// written by replacing the file whole.
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/jobs.h"
#include "scene/preset.h"
#include "util/files.h"
#include "util/text.h"

namespace morvane::cli {
namespace {

using Json = nlohmann::ordered_json;

// Knob values as JSON: numbers where JSON has them, text for the rest.
Json knob_json(float v) {
  if (!std::isfinite(v)) return text::shortest(v);
  return std::stod(text::shortest(v));
}
Json knob_json(uint32_t v) { return v; }
Json knob_json(bool v) { return v; }

void print(const Json& j) {
  const std::string out = j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

JobEnd job_scene_knobs(const Args& args, std::size_t at) {
  const std::string* path = positional(args, at, 1);
  if (!path) return fatal("usage: --scene-knobs <file.scene> [key=value ...]");
  // Every later argument with a "=" is an edit; other flags (--draft) are not.
  std::vector<std::pair<std::string, std::string>> edits;
  for (std::size_t i = at + 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos) {
      if (a.rfind("--", 0) == 0) continue;
      return fatal("--scene-knobs: '" + a + "' is not key=value");
    }
    edits.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  std::string text;
  if (auto err = files::read_whole(*path, files::kSmallTextLimit, text)) return fatal(*path + ": " + *err);

  if (edits.empty()) {
    auto loaded = scene::parse_preset(text, *path);
    if (auto* err = std::get_if<std::string>(&loaded)) return fatal(*err);
    const scene::LoadedScene& file = std::get<scene::LoadedScene>(loaded);
    Json knobs = {{"recipe", scene::recipe_name(file.recipe)}, {"glass", file.scene.glass}};
    scene::visit_fields(file, [&](const scene::Knob& knob, const auto& field) {
      if (!knob.code_only) knobs[std::string(knob.key)] = knob_json(field);
    });
    print(knobs);
    return done();
  }

  auto edited = scene::edit_preset(text, *path, edits);
  if (auto* err = std::get_if<std::string>(&edited)) return fatal(*err);
  const scene::EditedPreset& e = std::get<scene::EditedPreset>(edited);
  if (!e.changes.empty())
    if (auto err = files::write_atomically(*path, e.text)) return fatal("write " + *path + ": " + *err);
  Json changed = Json::array();
  for (const scene::KnobChange& c : e.changes)
    changed.push_back({{"key", c.key}, {"before", c.before}, {"after", c.after}});
  print({{"changed", changed}});
  return done();
}

}  // namespace morvane::cli
