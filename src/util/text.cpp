/*
 * Produces the program's text forms: shortest round-trip decimals without exponents, JSON string
 * bodies, and text with control characters escaped for messages. Both shortest overloads share one
 * template that rewrites the standard library's scientific digits as fixed notation. json_escape
 * only reserves space and appends through append_json_escaped.
 */
#include "util/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace morvane::text {
namespace {

// Lays the shortest round-trip digits out in fixed notation. The digits come
// from the standard library's shortest scientific form; fixed formatting of
// its own would print the exact binary value of large numbers
// (340282346638528859811704183484516925440 instead of
// 340282350000000000000000000000000000000).
template <typename F>
std::string shortest_fixed(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::array<char, 64> buf{};
  // Scientific without a precision yields the shortest digits that read back exactly, e.g. 0.0016f
  // gives "1.6e-03".
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  if (ec != std::errc{}) return "NaN";
  std::string_view sci(buf.data(), static_cast<size_t>(end - buf.data()));

  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  // For "1.6e-03", digits is "16" and exponent is -3, so point is -2 and the first branch writes
  // "0." then "00" then "16". -0 gives "-" and "0" through the second branch.
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  // The value is 0.d1d2d3... x 10^(exponent + 1).
  int point = exponent + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

std::string json_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_json_escaped(out, s);
  return out;
}

void append_json_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
}

std::string shortest(float v) { return shortest_fixed(v); }
std::string shortest(double v) { return shortest_fixed(v); }

std::string escape_controls(std::string_view s, bool keep_line_feeds) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') out += keep_line_feeds ? "\n" : "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(s[i + 1]) <= 0x9f)
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(s[++i]));
    else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace morvane::text
