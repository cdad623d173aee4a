// Packing: a scene document made self-contained, its style's and format's
// front matter copied in as "style_inline" and "format_inline", marked with
// "morv": 1, and written pretty-printed with every object's keys in
// ascending byte order.
#pragma once

#include <optional>
#include <string>

namespace morvane::document {

// What the command prints: standard output and standard error, each line
// ending with a line feed.
struct PackOutput {
  std::string out;
  std::string err;
};

// Packs the document at `path` into `out_path`, or "scene.morv" beside the
// document. Errors ("pack: read ...", "pack: parse ...", "pack: write ...")
// and the warning for a style that yields nothing are on `err`; success is
// "packed {out} (style '{}', format '{}' inlined)" on `out`, with "-" for a
// name the document does not set. Existing "morv", "style_inline" and
// "format_inline" members are replaced, never repeated; a repeated key keeps
// its last value, as every reader of the document takes it. The file is
// written beside its final path and renamed into place.
PackOutput pack(const std::string& path, const std::optional<std::string>& out_path);

// The output path when none is given.
std::string default_pack_path(const std::string& path);

}  // namespace morvane::document
