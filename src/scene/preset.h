// Scene knob files: `key=value` lines naming the recipe, the glass and every
// knob of the record, read on top of the recipe's starting record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "scene/knob_walk.h"

namespace morvane::scene {

// A loaded scene, or the error text (which names the file).
using LoadResult = std::variant<LoadedScene, std::string>;

// Reads a scene file. Errors: "{path}: {reason}" when it cannot be read,
// "{path}: missing/unknown recipe", "{path}: unknown glass '{value}'". Bad
// values and unknown keys are ignored.
LoadResult load_preset(const std::string& path);

// The same for text already in memory; `path` only names it in errors.
LoadResult parse_preset(std::string_view text, std::string_view path);

// One `key=value` checked the way the loader reads it, but strictly: the
// loader skips what it cannot use, an editor must refuse it. "recipe" must
// name a recipe and "glass" a glass preset; every other key must be a file
// knob, and its value must parse as the knob's kind (f32, u32, or exactly
// "true"/"false"). On success, the value as a saved file writes it
// (0.80 becomes 0.8); else an error text naming the key and the value.
struct KnobValue {
  std::string text;
};
std::variant<KnobValue, std::string> check_knob(std::string_view key, std::string_view value);

// A knob whose line an edit changed: its value before (what the loader read,
// the recipe's value when the file had no line for it) and after.
struct KnobChange {
  std::string key;
  std::string before;
  std::string after;
};
struct EditedPreset {
  std::string text;
  std::vector<KnobChange> changes;  // in the order the edits were given
};

// Sets knobs in a scene file's text. Every edit is checked first
// (`check_knob`); one bad key or value refuses the whole edit with its error.
// A key's line is replaced in place (the last one, which the loader reads),
// a key without a line is appended, and every other line, comments
// included, is kept. Edits that leave a value as it was are not changes.
// `path` only names the file in errors (the text must load).
std::variant<EditedPreset, std::string> edit_preset(std::string_view text, std::string_view path,
                                                    const std::vector<std::pair<std::string, std::string>>& edits);

// The file text: a comment line, the recipe, the glass, then one line per
// file knob in walk order (251 lines). f32 values are written in the
// shortest form that reads back to the same bits, never with an exponent.
std::string preset_text(Recipe recipe, const GemScene& scene, uint32_t cube_mat, float chip_t);

// Writes the file, creating its directory with missing parents. The error
// text on failure.
std::optional<std::string> save_preset(Recipe recipe, const GemScene& scene, uint32_t cube_mat,
                                       const std::string& path, float chip_t);

// A scene file's starting samples: at least this many (more stay).
inline constexpr uint32_t kStartingSamples = 4000;
GemScene with_final_samples(GemScene scene);

// `--scene-new`: the recipe's starting record with final-quality samples,
// cube material 8 and phase 0. Errors: "unknown recipe: ..." or
// "write preset: ...". Logs "wrote {path}" on success.
std::optional<std::string> save_recipe_preset(std::string_view recipe_name, const std::string& path);

}  // namespace morvane::scene
