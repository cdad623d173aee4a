/*
 * Reads styles and formats from the front matter of small text files and applies a style onto a
 * scene record. Text is split into lines, the block between "---" fences becomes a key-to-value
 * map, and style_from_map or format_from_map turns known keys into optional fields. Style::apply
 * then writes only the fields that were set. The named loaders check that a name is plain before
 * building a "styles/" or "formats/" path. When a file is missing or unusable they log a warning
 * and return an all-unset value, so callers always get a usable result.
 */
#include "scene/style.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "scene/glass.h"
#include "util/files.h"
#include "util/log.h"
#include "util/parse.h"
#include "util/text.h"

namespace morvane::presets {
namespace {

// The six ASCII white-space characters, tested directly rather than through a locale-dependent
// classifier.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at line feeds; a carriage return before one is trimmed with the
// rest of the white space.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Empty text gives no lines, and a final line feed does not add an empty last line: "a\nb\n"
  // gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Only finite values count as numbers: "nan" and overflowing exponents
// would otherwise reach the record.
std::optional<float> number(std::string_view text) {
  // Surrounding white space is trimmed before parsing, so " 1.5 " reads as 1.5.
  auto v = parse::f32(trim(text));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<scene::Vec3> vector3(std::string_view text) {
  // Each comma-separated piece that fails to parse is dropped rather than failing the whole
  // vector: "1, x, 2, 3" keeps 1, 2 and 3 and succeeds, while "1,2" keeps two numbers and gives
  // nothing.
  std::vector<float> kept;
  while (true) {
    const std::size_t comma = text.find(',');
    if (auto v = number(text.substr(0, comma))) kept.push_back(*v);
    // The last piece, after the final comma or the whole text when there is none, is parsed before
    // the loop stops.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (kept.size() != 3) return std::nullopt;
  return scene::Vec3{kept[0], kept[1], kept[2]};
}

bool switch_on(std::string_view text) {
  text = trim(text);
  // The comparison is case-sensitive after trimming, so "On" or "TRUE" read as off.
  return text == "1" || text == "on" || text == "yes" || text == "true";
}

// The style's glass names and the presets they select.
std::optional<std::string_view> glass_preset(std::string_view value) {
  value = trim(value);
  if (value == "bk7") return "N-BK7";
  if (value == "sf11") return "N-SF11";
  // These three style names are passed through as preset names, and the result is the preset's own
  // stored name.
  if (value == "stage" || value == "diamond" || value == "emerald") return scene::glass_named(value)->name;
  return std::nullopt;
}

// Returns a pointer into the map, which is valid only as long as the map is neither changed nor
// destroyed.
const std::string* find(const FrontMatter& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

void read_number(const FrontMatter& map, const char* key, std::optional<float>& field) {
  // A key that is present replaces the field even when its value does not parse, leaving the field
  // unset; an absent key leaves the field as it was.
  if (const std::string* v = find(map, key)) field = number(*v);
}

void read_vector(const FrontMatter& map, const char* key, std::optional<scene::Vec3>& field) {
  if (const std::string* v = find(map, key)) field = vector3(*v);
}

void put(const std::optional<float>& value, float& field) {
  if (value) field = *value;
}

void put(const std::optional<scene::Vec3>& value, scene::Vec3& field) {
  if (value) field = *value;
}

}  // namespace

std::optional<FrontMatter> parse_frontmatter(std::string_view text) {
  // A byte-order mark would hide the opening line and make the closing one
  // open the front matter instead.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string_view> lines = lines_of(text);
  std::size_t k = 0;
  while (k < lines.size() && trim(lines[k]) != "---") ++k;
  if (k == lines.size()) return std::nullopt;
  FrontMatter map;
  // Reading stops at the next "---" line, or at the end of the text when none follows.
  for (++k; k < lines.size() && trim(lines[k]) != "---"; ++k) {
    // Only the first colon splits the line, so "title: a: b" gives key "title" and value "a: b"; a
    // line with no colon inside the block is skipped.
    const std::size_t colon = lines[k].find(':');
    if (colon == std::string_view::npos) continue;
    // insert_or_assign makes a later duplicate key replace an earlier one.
    map.insert_or_assign(std::string(trim(lines[k].substr(0, colon))), std::string(trim(lines[k].substr(colon + 1))));
  }
  return map;
}

std::optional<FrontMatter> frontmatter(const std::string& path) {
  std::string text;
  if (auto err = files::read_whole(path, files::kSmallTextLimit, text)) {
    // A missing file is the caller's "not found"; one that is there but
    // cannot be taken (a folder, too large, unreadable) is said here.
    std::error_code ec;
    // An error from exists() counts as absent, so in that case no warning is logged either.
    if (std::filesystem::exists(path, ec))
      log::get("morvane::presets")->warn("{}: {}; ignored", text::json_escape(path), *err);
    return std::nullopt;
  }
  return parse_frontmatter(text);
}

Style style_from_map(const FrontMatter& map) {
  Style s;
  read_number(map, "exposure", s.exposure);
  read_number(map, "grade_grain", s.grade_grain);
  read_number(map, "grade_glow", s.grade_glow);
  read_number(map, "grade_warm", s.grade_warm);
  read_number(map, "grade_ca", s.grade_ca);
  read_number(map, "grade_sat", s.grade_sat);
  read_number(map, "grade_black", s.grade_black);
  read_number(map, "grade_vignette", s.grade_vignette);
  read_vector(map, "grade_wb", s.grade_wb);
  read_vector(map, "env_tint", s.env_tint);
  read_number(map, "back_pow", s.back_pow);
  read_number(map, "floor_albedo", s.floor_albedo);
  read_number(map, "floor_gloss", s.floor_gloss);
  read_vector(map, "floor_tint", s.floor_tint);
  read_vector(map, "back_lo", s.back_lo);
  read_vector(map, "back_hi", s.back_hi);
  read_number(map, "bg_vertical", s.bg_vertical);
  read_vector(map, "gem_absorb", s.gem_absorb);
  read_vector(map, "metal_f0", s.metal_f0);
  read_number(map, "metal_gloss", s.metal_gloss);
  read_vector(map, "gem_absorb_hi", s.gem_absorb_hi);
  read_number(map, "gem_grad_y0", s.gem_grad_y0);
  read_number(map, "gem_grad_y1", s.gem_grad_y1);
  read_number(map, "glass_rough", s.glass_rough);
  read_number(map, "glass_milk", s.glass_milk);
  read_number(map, "bg_backlit", s.bg_backlit);
  // An unrecognised glass name sets the field to nothing, so that glass line has no effect.
  if (const std::string* v = find(map, "glass")) s.glass = glass_preset(*v);
  if (const std::string* v = find(map, "floor_on")) s.floor_on = switch_on(*v);
  read_vector(map, "light_key", s.light_key);
  read_vector(map, "light_fill", s.light_fill);
  read_vector(map, "light_rim", s.light_rim);
  read_vector(map, "light_top", s.light_top);
  read_number(map, "light_size", s.light_size);
  return s;
}

void Style::apply(const Style& s, scene::GemScene& r) {
  put(s.exposure, r.exposure);
  put(s.grade_grain, r.grade_grain);
  put(s.grade_glow, r.grade_glow);
  put(s.grade_warm, r.grade_warm);
  put(s.grade_ca, r.grade_ca);
  put(s.grade_sat, r.grade_sat);
  put(s.grade_black, r.grade_black);
  put(s.grade_vignette, r.grade_vignette);
  put(s.grade_wb, r.grade_wb);
  put(s.env_tint, r.env_tint);
  put(s.back_pow, r.back_pow);
  put(s.floor_albedo, r.floor_albedo);
  put(s.floor_gloss, r.floor_gloss);
  put(s.floor_tint, r.set.floor_tint);
  put(s.back_lo, r.back_lo);
  put(s.back_hi, r.back_hi);
  put(s.bg_vertical, r.bg_vertical);
  put(s.gem_absorb, r.gem_absorb);
  put(s.metal_f0, r.metal_f0);
  put(s.metal_gloss, r.metal_gloss);
  // Setting the upper absorption also switches the gradient on by forcing gem_grad to 1, which no
  // style key can set directly.
  if (s.gem_absorb_hi) {
    r.gem_absorb_hi = *s.gem_absorb_hi;
    r.gem_grad = 1.0f;
  }
  put(s.gem_grad_y0, r.gem_grad_y0);
  put(s.gem_grad_y1, r.gem_grad_y1);
  put(s.glass_rough, r.glass_rough);
  put(s.glass_milk, r.glass_milk);
  put(s.bg_backlit, r.bg_backlit);
  if (s.glass)
    if (auto glass = scene::glass_named(*s.glass)) scene::set_glass(r, *glass);
  if (s.floor_on) r.floor_on = *s.floor_on;
  put(s.light_key, r.lights[0].radiance);
  put(s.light_fill, r.lights[1].radiance);
  put(s.light_rim, r.lights[2].radiance);
  put(s.light_top, r.lights[3].radiance);
  // The factor multiplies the current half sizes of every light slot, so applying the same style
  // twice compounds it; a light_size of 1.5 turns a half width of 2.1 into 3.15.
  if (s.light_size)
    for (scene::Light& light : r.lights) {
      light.half_w *= *s.light_size;
      light.half_h *= *s.light_size;
    }
}

Format format_from_map(const FrontMatter& map) {
  Format f;
  // The aspect is written "w:h": "16:9" gives w 16 and h 9. Text without a colon, or with either
  // side not a finite number, leaves the aspect unset.
  if (const std::string* v = find(map, "aspect")) {
    const std::string_view text = *v;
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      auto w = number(text.substr(0, colon));
      auto h = number(text.substr(colon + 1));
      if (w && h) f.aspect = Format::Aspect{*w, *h};
    }
  }
  if (const std::string* v = find(map, "fps")) f.fps = parse::u32(trim(*v));
  if (const std::string* v = find(map, "motion_blur")) f.motion_blur = switch_on(*v);
  return f;
}

bool is_plain_name(std::string_view name) {
  // A leading '.' is refused, so ".." and hidden names cannot be used. Since '/' is not among the
  // allowed characters, a name cannot reach outside its folder.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<FrontMatter> named_frontmatter(std::string_view folder, std::string_view name) {
  if (!is_plain_name(name)) return std::nullopt;
  // The folder is joined with '/' and ".md" is appended: style "warm" reads "styles/warm.md"
  // relative to the working directory.
  return frontmatter(std::string(folder) + "/" + std::string(name) + ".md");
}

Style load_style(std::string_view name) {
  // Every failure, whether the name is not plain, the file cannot be read or it has no front
  // matter, ends in the same warning and an all-unset style.
  if (auto map = named_frontmatter("styles", name)) return style_from_map(*map);
  log::get("morvane::presets")->warn("style '{}' not found; using the builtin look", text::json_escape(name));
  return {};
}

Format load_format(std::string_view name) {
  if (auto map = named_frontmatter("formats", name)) return format_from_map(*map);
  log::get("morvane::presets")->warn("format '{}' not found; using defaults", text::json_escape(name));
  return {};
}

}  // namespace morvane::presets
