// Text forms of numbers that files written by the program rely on.
#pragma once

#include <string>
#include <string_view>

namespace morvane::text {

// The shortest decimal text that reads back to the same f32, never with an
// exponent: 1000000000, 0.0016, 0.38397244, -0, inf, NaN as "NaN".
std::string shortest(float v);

// The same for f64 (double-precision widening of an f32, for JSON output).
std::string shortest(double v);

// The body of a JSON string (no surrounding quotes): backslash, quotation
// mark and control characters escaped; other bytes, UTF-8 included, kept.
std::string json_escape(std::string_view s);
// The same, appended to `out` (the JSON writer's form: no string per value).
void append_json_escaped(std::string& out, std::string_view s);

// User text made safe to quote in a message or log line: control
// characters (C0, DEL and the UTF-8 encoded C1 range) are written as
// escapes (\n, \r, \t, \x1b, \u0085), so a name cannot move the cursor,
// recolour the terminal or forge a line; everything else is kept.
// With `keep_line_feeds` a message of several lines keeps its line feeds
// (the quoted parts must then be escaped where they are quoted).
std::string escape_controls(std::string_view s, bool keep_line_feeds = false);

}  // namespace morvane::text
