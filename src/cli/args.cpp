#include "cli/args.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace morvane::cli {
namespace {

template <typename U>
std::optional<U> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  U value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<uint32_t> parse_u32(std::string_view text) { return parse_unsigned<uint32_t>(text); }
std::optional<uint64_t> parse_u64(std::string_view text) { return parse_unsigned<uint64_t>(text); }

std::optional<double> parse_real(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignore_case(text, "inf") || equals_ignore_case(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (equals_ignore_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Only digits, one point and an exponent from here on: from_chars would
  // also take "nan(...)" and the spelled-out forms handled above.
  const char first = text.front();
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '.')) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinity, too small is zero, as a float parser rounds.
    bool huge = false;
    if (size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
      auto exp = text.substr(e + 1);
      huge = exp.empty() || exp.front() != '-';
    } else {
      huge = true;
    }
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return sign * value;
}

std::optional<float> parse_f32(std::string_view text) {
  auto v = parse_real(text);
  if (!v) return std::nullopt;
  return static_cast<float>(*v);
}

std::optional<std::pair<uint32_t, uint32_t>> parse_size(const std::string* w, const std::string* h) {
  if (!w || !h) return std::nullopt;
  auto pw = parse_u32(*w);
  auto ph = parse_u32(*h);
  if (!pw || !ph) return std::nullopt;
  return std::pair{*pw, *ph};
}

std::optional<std::size_t> find_flag(const Args& args, std::string_view flag) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == flag) return i;
  return std::nullopt;
}

bool has_flag(const Args& args, std::string_view flag) { return find_flag(args, flag).has_value(); }

const std::string* positional(const Args& args, std::size_t at, std::size_t k) {
  std::size_t i = at + k;
  return i < args.size() ? &args[i] : nullptr;
}

const std::string* value_after(const Args& args, std::string_view flag) {
  auto at = find_flag(args, flag);
  return at ? positional(args, *at, 1) : nullptr;
}

uint32_t u32_at(const Args& args, std::size_t at, std::size_t k, uint32_t fallback) {
  const std::string* s = positional(args, at, k);
  if (!s) return fallback;
  return parse_u32(*s).value_or(fallback);
}

double real_at(const Args& args, std::size_t at, std::size_t k, double fallback) {
  const std::string* s = positional(args, at, k);
  if (!s) return fallback;
  return parse_real(*s).value_or(fallback);
}

std::string text_at(const Args& args, std::size_t at, std::size_t k, std::string_view fallback) {
  const std::string* s = positional(args, at, k);
  return s ? *s : std::string(fallback);
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool env_switch(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

}  // namespace morvane::cli
