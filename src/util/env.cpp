/*
 * Environment overrides that must be finite: a float with a fallback, and an "x,y,z" triple that
 * reuses vec3 by emptying its non-finite pieces first. An unset variable gives no warning, and a
 * set value that is rejected logs one warning under morvane::env.
 */
#include "util/env.h"

#include <cmath>

#include "util/log.h"

namespace morvane::env {
namespace {

auto logger() { return log::get("morvane::env"); }

}  // namespace

float finite_f32_or(const char* name, float fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  if (auto parsed = parse::f32(v); parsed && std::isfinite(*parsed)) return *parsed;
  logger()->warn("{}=\"{}\" is not a finite number; using {}", name, v, fallback);
  return fallback;
}

std::optional<std::array<float, 3>> finite_vec3_of(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  // Non-finite pieces become empty ones, which `vec3` drops.
  std::string text(v), kept;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::string_view trimmed = piece;
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    std::size_t b = trimmed.find_first_not_of(kSpace);
    trimmed = b == std::string_view::npos ? std::string_view{} : trimmed.substr(b, trimmed.find_last_not_of(kSpace) - b + 1);
    // The untrimmed piece is kept or emptied, and the commas are kept. So "1, inf, 2, 3" becomes
    // "1,,2, 3", which still gives three numbers, while "1,nan,2" leaves only two and gives
    // nothing.
    if (auto f = parse::f32(trimmed); f && !std::isfinite(*f)) piece.clear();
    kept += piece;
    if (comma == std::string::npos) break;
    kept += ',';
    start = comma + 1;
  }
  auto out = vec3(kept);
  if (!out) logger()->warn("{}=\"{}\" is not three finite numbers; ignored", name, v);
  return out;
}

}  // namespace morvane::env
