// Styles and formats: named looks and frame shapes kept as small Markdown
// files whose front matter holds one "key: value" per line, in the folders
// "styles" and "formats" of the working directory. A scene document applies
// a style on top of the record its model produced, and its renderers size
// their frames by the format's aspect. Packed documents carry both inline
// as plain key/value maps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "scene/gem_scene.h"

namespace morvane::presets {

// A front-matter map: later duplicate keys replace earlier ones.
using FrontMatter = std::map<std::string, std::string>;

// The entries between the first line that is "---" (trimmed) and the next
// one, or the end of the text when no closing line follows. Each line with
// a colon gives key = text before the first colon, value = text after it,
// both trimmed. Nothing when there is no opening line.
std::optional<FrontMatter> parse_frontmatter(std::string_view text);

// The same for a file; nothing when it cannot be read (missing, a folder,
// larger than the small-text limit) or has no front matter.
std::optional<FrontMatter> frontmatter(const std::string& path);

// A named look. Every field is optional: an unset one leaves the record's
// field alone.
struct Style {
  std::optional<float> exposure;
  std::optional<float> grade_grain;
  std::optional<float> grade_glow;
  std::optional<float> grade_warm;
  std::optional<float> grade_ca;
  std::optional<float> grade_sat;
  std::optional<float> grade_black;
  std::optional<float> grade_vignette;
  std::optional<scene::Vec3> grade_wb;
  std::optional<scene::Vec3> env_tint;
  std::optional<float> back_pow;
  std::optional<float> floor_albedo;
  std::optional<float> floor_gloss;
  std::optional<scene::Vec3> floor_tint;  // set.floor_tint
  std::optional<scene::Vec3> back_lo;
  std::optional<scene::Vec3> back_hi;
  std::optional<float> bg_vertical;
  std::optional<scene::Vec3> gem_absorb;
  std::optional<scene::Vec3> metal_f0;
  std::optional<float> metal_gloss;
  std::optional<scene::Vec3> gem_absorb_hi;  // also switches gem_grad on
  std::optional<float> gem_grad_y0;
  std::optional<float> gem_grad_y1;
  std::optional<float> glass_rough;
  std::optional<float> glass_milk;
  std::optional<float> bg_backlit;
  std::optional<std::string_view> glass;  // a preset name of scene/glass.h
  std::optional<bool> floor_on;
  std::optional<scene::Vec3> light_key;   // light 0 radiance
  std::optional<scene::Vec3> light_fill;  // light 1 radiance
  std::optional<scene::Vec3> light_rim;   // light 2 radiance
  std::optional<scene::Vec3> light_top;   // light 3 radiance
  std::optional<float> light_size;        // factor on every slot's half size

  bool operator==(const Style&) const = default;

  // Writes every set field into the record. The light size factor is
  // applied last, after the light colours.
  static void apply(const Style& style, scene::GemScene& record);
};

// A named frame shape and its delivery settings. Only the aspect sizes
// frames; fps and motion blur are read and carried.
struct Format {
  struct Aspect {
    float w = 0;
    float h = 0;
    bool operator==(const Aspect&) const = default;
  };
  std::optional<Aspect> aspect;
  std::optional<uint32_t> fps;
  std::optional<bool> motion_blur;

  bool operator==(const Format&) const = default;
};

// Values that do not parse leave their field unset: numbers must be finite
// decimals, vectors exactly three of them after the unparsable pieces are
// dropped, switches are true only for "1", "on", "yes" and "true". Keys not
// known are ignored.
Style style_from_map(const FrontMatter& map);
Format format_from_map(const FrontMatter& map);

// A style or format name names a file in its folder, so it must be a plain
// name: letters, digits, '.', '_' and '-', not starting with '.'.
bool is_plain_name(std::string_view name);

// "styles/{name}.md" through style_from_map. A missing file, one without
// front matter, or a name that is not plain logs the warning "style '{}'
// not found; using the builtin look" (target morvane::presets) and gives a
// style with every field unset.
Style load_style(std::string_view name);

// "formats/{name}.md" through format_from_map; otherwise the warning
// "format '{}' not found; using defaults" and a format with every field
// unset.
Format load_format(std::string_view name);

// The front matter a style or format name reads from ("styles" or
// "formats"), or nothing for a name that is not plain or a file without
// front matter. Shared by the loaders and by packing.
std::optional<FrontMatter> named_frontmatter(std::string_view folder, std::string_view name);

}  // namespace morvane::presets
