/*
 * Reads, writes and edits scene text files made of key=value lines with # comments. Loading splits
 * the text into a map and requires a known recipe. It starts from that recipe's scene, applies the
 * named glass, then lets visit_fields pull each file knob's value from the map. Saving writes a
 * header, the recipe and glass lines, then every file knob in walk order, so a saved file reloads
 * to the same fields. Editing validates each pair through check_knob, rewrites the last line of
 * each key or appends one, reports before/after pairs and re-parses the result.
 */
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
  // All-whitespace input gives an empty view; otherwise the span from the first to the last
  // non-space character, so "  a=b \r" gives "a=b".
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

// The map's keys and values are views into text, so the caller's buffer must outlive the map;
// lines without '=' or starting with '#' after trimming are skipped.
KeyValues split_lines(std::string_view text) {
  // Editors on Windows may start the file with a byte-order mark.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  KeyValues kv;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack a newline; npos empties text and ends the loop after it.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the first '=' splits, so a value may contain '='; both sides are trimmed, so "a = 1"
    // and "a=1" both store "a" to "1", and a repeated key keeps its later value.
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
  // Only the exact words true and false count; "1", "True" or anything else leaves the field
  // unchanged.
  if (text == "true") field = true;
  else if (text == "false") field = false;
}

// The writers matching read_value; check_knob also uses them to put a value in the form a save
// would print.
std::string value_text(float v) { return text::shortest(v); }
std::string value_text(uint32_t v) { return std::to_string(v); }
std::string value_text(bool v) { return v ? "true" : "false"; }

}  // namespace

// Keys the file omits keep the recipe's defaults, chip_t and cube_mat start at 0 and 8, and
// unknown keys are ignored; path only labels error messages.
LoadResult parse_preset(std::string_view text, std::string_view path) {
  const KeyValues kv = split_lines(text);

  std::optional<Recipe> recipe;
  if (auto it = kv.find("recipe"); it != kv.end()) recipe = parse_recipe(it->second);
  // An absent recipe line and an unparsable name both fail here.
  if (!recipe) return with_path(path, "missing/unknown recipe");

  // Starting from the recipe's own record means a file needs only the keys that differ from it.
  LoadedScene loaded{*recipe, recipe_scene(*recipe), 0.0f, 8};

  // Glass is applied before the walk, and the walk never overwrites sell_b and sell_c because they
  // are code only.
  if (auto it = kv.find("glass"); it != kv.end()) {
    auto glass = glass_named(it->second);
    if (!glass) return with_path(path, "unknown glass '" + std::string(it->second) + "'");
    set_glass(loaded.scene, *glass);
  }

  visit_fields(loaded, [&](const Knob& knob, auto& field) {
    // Code-only fields are never read from a file, even when a line carries a matching name such
    // as "metal_gloss".
    if (knob.code_only) return;
    if (auto it = kv.find(knob.key); it != kv.end()) read_value(it->second, field);
  });
  return loaded;
}

LoadResult load_preset(const std::string& path) {
  std::string text;
  if (auto err = files::read_whole(path, files::kSmallTextLimit, text)) return with_path(path, *err);
  // text outlives the map of views, which dies inside parse_preset; LoadedScene holds copied
  // values.
  return parse_preset(text, path);
}

// Wraps the arguments in a LoadedScene so the walk that loads also writes; only the glass name is
// saved, and loading re-derives the coefficients from it.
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
  // A bare file name has an empty parent, meaning the current directory, so no directory is
  // created.
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return with_path(dir.string(), ec.message());
  }
  if (auto err = files::write_atomically(path, preset_text(recipe, scene, cube_mat, chip_t))) return with_path(path, *err);
  return std::nullopt;
}

// Validates one pair as the loader would read it and returns the value's text in saved form.
// Recipe and glass are checked against their lists; any other key is found by walking a default
// LoadedScene and parsed to that field's type. Code-only fields count as unknown.
std::variant<KnobValue, std::string> check_knob(std::string_view key, std::string_view value) {
  const std::string named = "'" + std::string(key) + "'";
  const std::string bad = "bad value '" + std::string(value) + "' for " + named;
  if (key == "recipe") {
    if (!parse_recipe(value)) return bad + " (recipes: " + std::string(kRecipeList) + ")";
    return KnobValue{std::string(value)};
  }
  if (key == "glass") {
    if (!glass_named(value)) {
      std::string names;
      for (const Glass& g : kGlasses) names += (names.empty() ? "" : " ") + std::string(g.name);
      return bad + " (glasses: " + names + ")";
    }
    return KnobValue{std::string(value)};
  }
  std::optional<std::variant<KnobValue, std::string>> found;
  LoadedScene probe;
  visit_fields(probe, [&](const Knob& knob, auto& field) {
    // Once found is set, the rest of the walk does nothing.
    if (found || knob.code_only || knob.key != key) return;
    using Field = std::remove_cvref_t<decltype(field)>;
    Field parsed{};
    bool ok = false;
    if constexpr (std::is_same_v<Field, bool>) {
      ok = value == "true" || value == "false";
      // parsed is assigned even on failure but is used only when ok is true.
      parsed = value == "true";
    } else if constexpr (std::is_same_v<Field, float>) {
      auto v = parse::f32(value);
      ok = v.has_value();
      if (ok) parsed = *v;
    } else {
      auto v = parse::u32(value);
      ok = v.has_value();
      if (ok) parsed = *v;
    }
    if (!ok) {
      const char* kind = std::is_same_v<Field, bool>    ? " (true or false)"
                         : std::is_same_v<Field, float> ? " (a decimal number)"
                                                        : " (a whole number from 0 to 4294967295)";
      found = bad + kind;
    } else {
      // The value returned is the writer's text of the parsed field, so an edited line matches
      // what a save would produce.
      found = KnobValue{value_text(parsed)};
    }
  });
  if (!found) return "unknown knob " + named;
  return *found;
}

namespace {

// The value the loader reads for every key a file may set.
std::unordered_map<std::string, std::string> loaded_values(const LoadedScene& loaded) {
  // Holds every file key plus recipe and glass, so edit_preset's at() finds any key that passed
  // check_knob.
  std::unordered_map<std::string, std::string> out;
  out["recipe"] = std::string(recipe_name(loaded.recipe));
  out["glass"] = loaded.scene.glass;
  visit_fields(loaded, [&](const Knob& knob, const auto& field) {
    if (!knob.code_only) out[std::string(knob.key)] = value_text(field);
  });
  return out;
}

}  // namespace

// The original text must load, and every edit is validated before any line changes, so one bad
// edit returns its error and nothing else.
std::variant<EditedPreset, std::string> edit_preset(std::string_view text, std::string_view path,
                                                    const std::vector<std::pair<std::string, std::string>>& edits) {
  LoadResult before = parse_preset(text, path);
  if (auto* err = std::get_if<std::string>(&before)) return *err;
  const auto old_values = loaded_values(std::get<LoadedScene>(before));

  std::vector<std::pair<std::string, std::string>> checked;
  for (const auto& [key, value] : edits) {
    auto v = check_knob(key, value);
    if (auto* err = std::get_if<std::string>(&v)) return *err;
    checked.emplace_back(key, std::get<KnobValue>(v).text);
  }

  // The lines as they stand, and the last line of each key.
  std::vector<std::string> lines;
  std::unordered_map<std::string, std::size_t> last_line;
  // Follows split_lines' rules, so the line recorded for each key is the one the loader's
  // later-wins map reads.
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trim(line);
    const std::size_t eq = trimmed.find('=');
    if (!trimmed.empty() && trimmed.front() != '#' && eq != std::string_view::npos)
      last_line[std::string(trim(trimmed.substr(0, eq)))] = lines.size();
    // Every line, blanks and comments included, is kept as written apart from a trailing CR, so
    // the file's layout survives.
    lines.emplace_back(line);
  }

  EditedPreset edited;
  for (const auto& [key, value] : checked) {
    const std::string line = key + "=" + value;
    // Rewriting only the last occurrence is enough because earlier duplicates are overridden on
    // load.
    if (auto it = last_line.find(key); it != last_line.end()) {
      lines[it->second] = line;
    } else {
      last_line[key] = lines.size();
      lines.push_back(line);
    }
    const std::string& old = old_values.at(key);
    auto change = std::find_if(edited.changes.begin(), edited.changes.end(),
                               [&](const KnobChange& c) { return c.key == key; });
    // Editing a key twice keeps one entry: before is the file's value, after is the last edit.
    if (change != edited.changes.end()) change->after = value;
    else edited.changes.push_back({key, old, value});
  }
  // Edits that end at the current text are left out of the report but still rewrite their line.
  std::erase_if(edited.changes, [](const KnobChange& c) { return c.before == c.after; });
  // The result always ends in a newline and uses \n even when the input used \r\n.
  for (const std::string& line : lines) {
    edited.text += line;
    edited.text += '\n';
  }
  // The edited file must load like any other (a recipe change included).
  LoadResult after = parse_preset(edited.text, path);
  if (auto* err = std::get_if<std::string>(&after)) return *err;
  return edited;
}

GemScene with_final_samples(GemScene scene) {
  // A count below kStartingSamples is raised to it; a higher count stays.
  scene.render.samples = std::max(scene.render.samples, kStartingSamples);
  return scene;
}

std::optional<std::string> save_recipe_preset(std::string_view name, const std::string& path) {
  const std::optional<Recipe> recipe = parse_recipe(name);
  if (!recipe)
    return "unknown recipe: '" + std::string(name) + "' (recipes: " + std::string(kRecipeList) + ")";
  const GemScene scene = with_final_samples(recipe_scene(*recipe));
  // cube_mat 8 and chip_t 0 match the loader's starting values.
  if (auto err = save_preset(*recipe, scene, 8, path, 0.0f)) return "write preset: " + *err;
  log::get("morvane::scene")->info("wrote {}", path);
  return std::nullopt;
}

}  // namespace morvane::scene
