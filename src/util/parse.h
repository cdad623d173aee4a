// Strict number parsers for text read from files and the environment: the
// whole text must be the number, nothing is trimmed.
#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace morvane::parse {

// Decimal digits with an optional leading '+', 0 to U's maximum. "-3",
// "3.0", "3x", "" and overflow give nothing.
template <typename U>
std::optional<U> unsigned_int(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  U value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

inline std::optional<uint32_t> u32(std::string_view text) { return unsigned_int<uint32_t>(text); }
inline std::optional<uint64_t> u64(std::string_view text) { return unsigned_int<uint64_t>(text); }

namespace detail {
inline bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace detail

// A decimal floating-point number rounded once, straight to F: optional
// sign, digits with an optional point, optional exponent ("1e0", ".5",
// "-0.7"); "inf", "infinity" and "nan" in any letter case. Magnitudes beyond
// F's range give infinity, below it zero, as a correctly rounding parser
// does.
template <typename F>
std::optional<F> real(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const F sign = negative ? F(-1) : F(1);
  if (detail::equals_ignore_case(text, "inf") || detail::equals_ignore_case(text, "infinity"))
    return sign * std::numeric_limits<F>::infinity();
  if (detail::equals_ignore_case(text, "nan")) return std::numeric_limits<F>::quiet_NaN();
  // From here only digits, one point and an exponent: from_chars would also
  // take "nan(...)" and a second sign.
  const char first = text.front();
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '.')) return std::nullopt;
  F value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    bool huge = true;
    if (size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
      std::string_view exp = text.substr(e + 1);
      huge = exp.empty() || exp.front() != '-';
    }
    value = huge ? std::numeric_limits<F>::infinity() : F(0);
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return sign * value;
}

inline std::optional<float> f32(std::string_view text) { return real<float>(text); }
inline std::optional<double> f64(std::string_view text) { return real<double>(text); }

}  // namespace morvane::parse
