#include "scene/preset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "scene/glass.h"
#include "util/files.h"
#include "util/log.h"
#include "util/parse.h"
#include "util/text.h"

namespace morvane::scene {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

std::string with_path(std::string_view path, std::string_view what) {
  std::string out(path);
  out += ": ";
  out += what;
  return out;
}

// key -> value of every `key=value` line; a later line replaces an earlier.
using KeyValues = std::unordered_map<std::string_view, std::string_view>;

KeyValues split_lines(std::string_view text) {
  // Editors on Windows may start the file with a byte-order mark.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  KeyValues kv;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    kv[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return kv;
}

// A value that does not parse leaves the field as it was.
void read_value(std::string_view text, float& field) {
  if (auto v = parse::f32(text)) field = *v;
}
void read_value(std::string_view text, uint32_t& field) {
  if (auto v = parse::u32(text)) field = *v;
}
void read_value(std::string_view text, bool& field) {
  if (text == "true") field = true;
  else if (text == "false") field = false;
}

std::string value_text(float v) { return text::shortest(v); }
std::string value_text(uint32_t v) { return std::to_string(v); }
std::string value_text(bool v) { return v ? "true" : "false"; }

}  // namespace

LoadResult parse_preset(std::string_view text, std::string_view path) {
  const KeyValues kv = split_lines(text);

  std::optional<Recipe> recipe;
  if (auto it = kv.find("recipe"); it != kv.end()) recipe = parse_recipe(it->second);
  if (!recipe) return with_path(path, "missing/unknown recipe");

  LoadedScene loaded{*recipe, recipe_scene(*recipe), 0.0f, 8};

  if (auto it = kv.find("glass"); it != kv.end()) {
    auto glass = glass_named(it->second);
    if (!glass) return with_path(path, "unknown glass '" + std::string(it->second) + "'");
    set_glass(loaded.scene, *glass);
  }

  visit_fields(loaded, [&](const Knob& knob, auto& field) {
    if (knob.code_only) return;
    if (auto it = kv.find(knob.key); it != kv.end()) read_value(it->second, field);
  });
  return loaded;
}

LoadResult load_preset(const std::string& path) {
  std::string text;
  if (auto err = files::read_whole(path, files::kSmallTextLimit, text)) return with_path(path, *err);
  return parse_preset(text, path);
}

std::string preset_text(Recipe recipe, const GemScene& scene, uint32_t cube_mat, float chip_t) {
  const LoadedScene file{recipe, scene, chip_t, cube_mat};
  std::string out = "# morvane studio scene\n";
  out += "recipe=";
  out += recipe_name(recipe);
  out += "\nglass=";
  out += scene.glass;
  out += '\n';
  visit_fields(file, [&](const Knob& knob, const auto& field) {
    if (knob.code_only) return;
    out += knob.key;
    out += '=';
    out += value_text(field);
    out += '\n';
  });
  return out;
}

std::optional<std::string> save_preset(Recipe recipe, const GemScene& scene, uint32_t cube_mat,
                                       const std::string& path, float chip_t) {
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return with_path(dir.string(), ec.message());
  }
  if (auto err = files::write_atomically(path, preset_text(recipe, scene, cube_mat, chip_t))) return with_path(path, *err);
  return std::nullopt;
}

GemScene with_final_samples(GemScene scene) {
  scene.render.samples = std::max(scene.render.samples, kStartingSamples);
  return scene;
}

std::optional<std::string> save_recipe_preset(std::string_view name, const std::string& path) {
  const std::optional<Recipe> recipe = parse_recipe(name);
  if (!recipe)
    return "unknown recipe: '" + std::string(name) + "' (recipes: " + std::string(kRecipeList) + ")";
  const GemScene scene = with_final_samples(recipe_scene(*recipe));
  if (auto err = save_preset(*recipe, scene, 8, path, 0.0f)) return "write preset: " + *err;
  log::get("morvane::scene")->info("wrote {}", path);
  return std::nullopt;
}

}  // namespace morvane::scene
