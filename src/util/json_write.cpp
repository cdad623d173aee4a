/*
 * Serialises Value trees to JSON text, compact or indented by two spaces per level. write_value
 * recurses through arrays and objects. Every string and key passes through write_string, which
 * repairs invalid UTF-8 before escaping. number_text gives each number kind its spelling. describe
 * reuses these to build short labels such as boolean `true` or a quoted string cut at 40 bytes.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "util/json.h"
#include "util/json_utf8.h"
#include "util/text.h"

namespace morvane::json {
namespace {

void write_string(std::string& out, std::string_view s) {
  out += '"';
  // Parsed strings are valid already; only built ones may need repair.
  if (detail::valid_utf8(s)) text::append_json_escaped(out, s);
  else text::append_json_escaped(out, lossy_utf8(s));
  out += '"';
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void write_value(std::string& out, const Value& v, bool pretty, int depth) {
  switch (v.type()) {
    case Type::null: out += "null"; return;
    case Type::boolean: out += v.as_bool() ? "true" : "false"; return;
    case Type::number: out += number_text(v.number()); return;
    case Type::string: write_string(out, v.str()); return;
    case Type::array: {
      // Empty containers are written as "[]" and "{}" even in pretty mode, without a line break
      // between the brackets.
      if (v.items().empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out += ',';
        first = false;
        if (pretty) {
          out += '\n';
          indent(out, depth + 1);
        }
        // The child is indented by depth + 1, and the closing bracket below returns to depth on
        // its own line.
        write_value(out, item, pretty, depth + 1);
      }
      if (pretty) {
        out += '\n';
        indent(out, depth);
      }
      out += ']';
      return;
    }
    case Type::object: {
      if (v.members().empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const Member& m : v.members()) {
        if (!first) out += ',';
        first = false;
        if (pretty) {
          out += '\n';
          indent(out, depth + 1);
        }
        write_string(out, m.key);
        out += pretty ? ": " : ":";
        write_value(out, m.value, pretty, depth + 1);
      }
      if (pretty) {
        out += '\n';
        indent(out, depth);
      }
      out += '}';
      return;
    }
  }
}

template <typename F>
std::string float_text(F v) {
  // JSON has no spelling for NaN or infinity; null is what readers expect.
  if (!std::isfinite(v)) return "null";
  std::array<char, 64> buf{};
  // to_chars without a precision gives the shortest text that reads back to the same value, so for
  // example 0.1f prints as "0.1".
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  std::string s(buf.data(), ec == std::errc{} ? end : buf.data());
  // A float keeps a float's spelling ("1.0", not "1") so that it reads back
  // as what it was.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string write_compact(const Value& v) {
  std::string out;
  write_value(out, v, false, 0);
  return out;
}

std::string write_pretty(const Value& v) {
  std::string out;
  write_value(out, v, true, 0);
  return out;
}

std::string number_text(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int: return std::to_string(n.u);
    case Number::Kind::negative_int: return std::to_string(n.i);
    case Number::Kind::f32:
      // An infinite f32 is written as a number beyond the f32 range, which
      // reads back as that infinity; only NaN has no spelling.
      if (std::isinf(n.d)) return n.d > 0 ? "1e39" : "-1e39";
      // Narrowing back to float makes to_chars pick the shortest float spelling rather than the
      // double's longer digits.
      return float_text(static_cast<float>(n.d));
    case Number::Kind::f64: return float_text(n.d);
  }
  return "null";
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Type::null: return "null";
    case Type::boolean: return fmt::format("boolean `{}`", v.as_bool() ? "true" : "false");
    case Type::number:
      return fmt::format("{} `{}`", v.number().is_integer() ? "integer" : "floating point", number_text(v.number()));
    case Type::string: {
      std::string quoted;
      // Cutting at 40 bytes can split a multibyte character. write_string then sees invalid UTF-8
      // and replaces the cut tail with U+FFFD.
      write_string(quoted, v.str().size() > 40 ? std::string(v.str().substr(0, 40)) + "..." : std::string(v.str()));
      return "string " + quoted;
    }
    case Type::array: return "array";
    case Type::object: return "object";
  }
  return "value";
}

}  // namespace morvane::json
