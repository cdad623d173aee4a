/*
 * Packs a scene document by reading it, parsing it as JSON and reducing repeated keys to their
 * last occurrence. It then marks the document with "morv" and copies in the named style's and
 * format's front matter, before writing every object with sorted keys. A read or parse failure
 * returns at once with only `err` set. A style that is not found adds a warning but packing goes
 * on, while a format that is not found is passed over silently. A root that is not an object gets
 * none of the added members.
 */
#include "document/pack.h"

#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "scene/style.h"
#include "util/files.h"
#include "util/json.h"
#include "util/text.h"

namespace morvane::document {
namespace {

// Keeps the last of every repeated key, recursively, where it stood last.
void keep_last_members(json::Value& v) {
  if (v.is_array()) {
    for (json::Value& item : v.items()) keep_last_members(item);
    return;
  }
  if (!v.is_object()) return;
  std::vector<json::Member>& members = v.members();
  std::unordered_map<std::string_view, std::size_t> last;
  // Each key maps to the index of its last occurrence, so a map smaller than the member list means
  // at least one key repeats; with no repeats the members are left untouched.
  for (std::size_t k = 0; k < members.size(); ++k) last[members[k].key] = k;
  if (last.size() < members.size()) {
    // Decide first, move after: the map's keys view the members' strings.
    std::vector<bool> keep(members.size());
    for (std::size_t k = 0; k < members.size(); ++k) keep[k] = last.at(members[k].key) == k;
    last.clear();
    std::vector<json::Member> kept;
    kept.reserve(members.size());
    for (std::size_t k = 0; k < members.size(); ++k)
      if (keep[k]) kept.push_back(std::move(members[k]));
    members = std::move(kept);
  }
  // Recursion runs after the reduction, so only the kept values are visited.
  for (json::Member& m : v.members()) keep_last_members(m.value);
}

void set_member(json::Value& object, const std::string& key, json::Value value) {
  // Every member with the key is removed before the new one is appended, so the key appears
  // exactly once; its position does not matter because sort_keys reorders it later.
  std::erase_if(object.members(), [&](const json::Member& m) { return m.key == key; });
  object.add(key, std::move(value));
}

json::Value map_object(const presets::FrontMatter& map) {
  json::Value v = json::Value::object();
  for (const auto& [key, value] : map) v.add(key, json::Value::string(value));
  return v;
}

std::optional<std::string> string_member(const json::Value& root, std::string_view key) {
  const json::Value* v = root.find(key);
  if (!v || v->type() != json::Type::string) return std::nullopt;
  return std::string(v->str());
}

// Names come from the document: control characters are shown escaped.
std::string shown(const std::optional<std::string>& name) { return name ? text::json_escape(*name) : "-"; }

}  // namespace

std::string default_pack_path(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, giving "scene.morv" in the working directory;
  // "shots/a.json" gives "shots/scene.morv".
  if (parent.empty()) return "scene.morv";
  return (parent / "scene.morv").string();
}

PackOutput pack(const std::string& path, const std::optional<std::string>& out_path) {
  PackOutput result;
  const std::string out = out_path ? *out_path : default_pack_path(path);

  std::string text;
  if (auto err = files::read_whole(path, files::kLargeTextLimit, text)) {
    result.err = fmt::format("pack: read {}: {}\n", text::escape_controls(path), *err);
    return result;
  }
  auto parsed = json::parse(text);
  if (auto* err = std::get_if<json::Error>(&parsed)) {
    result.err = fmt::format("pack: parse {}: {}\n", text::escape_controls(path), text::escape_controls(err->text()));
    return result;
  }
  json::Value root = std::move(std::get<json::Value>(parsed));
  // Duplicates are dropped before "style" and "format" are read, so their last values are the ones
  // used.
  keep_last_members(root);

  // A missing key or a value that is not a string gives nullopt, which shown prints as "-".
  const std::optional<std::string> style = string_member(root, "style");
  const std::optional<std::string> format = string_member(root, "format");
  if (root.is_object()) {
    set_member(root, "morv", json::Value::integer(uint64_t{1}));
    if (style) {
      if (auto map = presets::named_frontmatter("styles", *style))
        set_member(root, "style_inline", map_object(*map));
      else
        result.err += fmt::format("pack: WARNING style '{}' not found; not inlined\n", shown(style));
    }
    if (format)
      if (auto map = presets::named_frontmatter("formats", *format))
        set_member(root, "format_inline", map_object(*map));
  }

  // Sorting after the members are set puts the added members in byte order among the rest.
  json::sort_keys(root);
  if (auto err = files::write_atomically(out, json::write_pretty(root))) {
    result.err += fmt::format("pack: write {}: {}\n", text::escape_controls(out), *err);
    return result;
  }
  result.out = fmt::format("packed {} (style '{}', format '{}' inlined)\n", text::escape_controls(out), shown(style),
                           shown(format));
  return result;
}

}  // namespace morvane::document
