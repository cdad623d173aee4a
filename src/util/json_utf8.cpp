/*
 * Checks UTF-8 one sequence at a time. utf8_length either measures the well-formed sequence at a
 * position or reports how many bytes of a broken one to skip. valid_utf8 walks a whole text with
 * it, and lossy_utf8 copies a text with one U+FFFD in place of each broken stretch.
 */
#include "util/json_utf8.h"

#include <string>

#include "util/json.h"

namespace morvane::json {
namespace detail {

std::size_t utf8_length(std::string_view text, std::size_t i, std::size_t* prefix) {
  auto byte = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(text[k]); };
  const unsigned b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // Lead bytes 0xC0, 0xC1 and above 0xF4 fall to the else branch, because they could only start
  // overlong or out-of-range forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    if (prefix) *prefix = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k < need && i + k < text.size(); ++k) {
    const unsigned b = byte(i + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
  }
  // A sequence cut short by the end of the text also fails. For "\xE2\x82" at the end, k stops at
  // 2, so prefix is 2 and one replacement stands for both bytes.
  if (k == need) return need;
  if (prefix) *prefix = k;
  return 0;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace detail

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t prefix = 1;
    const std::size_t n = detail::utf8_length(text, i, &prefix);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += prefix;
    }
  }
  return out;
}

}  // namespace morvane::json
