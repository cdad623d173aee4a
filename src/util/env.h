// Reading process-wide overrides from the environment. Each call reads the
// variable afresh, so a changed value takes effect on the next read.
#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "util/parse.h"

namespace morvane::env {

inline std::optional<std::string> get(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// On only when the value is exactly "1".
inline bool on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

// A numeric override: the fallback when absent or not a number.
inline float f32_or(const char* name, float fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  return parse::f32(v).value_or(fallback);
}

// "x,y,z": split at commas, each piece trimmed, pieces that do not parse
// dropped; a value only when exactly three numbers remain.
inline std::optional<std::array<float, 3>> vec3(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  std::array<float, 3> out{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::size_t b = piece.find_first_not_of(kSpace);
    piece = b == std::string_view::npos ? std::string_view{} : piece.substr(b, piece.find_last_not_of(kSpace) - b + 1);
    if (auto v = parse::f32(piece)) {
      if (count == out.size()) return std::nullopt;
      out[count++] = *v;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != out.size()) return std::nullopt;
  return out;
}

inline std::optional<std::array<float, 3>> vec3_of(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return vec3(v);
}

// A studio knob: the fallback when absent. A value that is not a number,
// or is not finite ("nan", "inf", "1e99" beyond the f32 range), also takes
// the fallback and logs one warning naming the variable: a NaN must never
// reach a camera or a float-to-integer conversion.
float finite_f32_or(const char* name, float fallback);

// "x,y,z" as `vec3`, with pieces that are not finite dropped like pieces
// that do not parse. A set variable that does not give three finite numbers
// logs one warning and gives nothing.
std::optional<std::array<float, 3>> finite_vec3_of(const char* name);

}  // namespace morvane::env
