#include "util/text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace morvane::text {
namespace {

template <typename F>
std::string shortest_fixed(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // chars_format::fixed without a precision is the shortest round-trip
  // text in fixed notation; f64 can need over 300 digits before the point.
  std::array<char, 400> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec != std::errc{}) return "NaN";
  return std::string(buf.data(), end);
}

}  // namespace

std::string shortest(float v) { return shortest_fixed(v); }
std::string shortest(double v) { return shortest_fixed(v); }

}  // namespace morvane::text
