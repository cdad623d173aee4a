/*
 * Thin wrappers over util/parse, plus lookups on the raw argument vector that every command uses.
 * A flag is found by exact whole-string match, and positional arguments are counted from that
 * flag's index. The *_at readers return their fallback when an argument is absent or does not
 * parse. Nothing is consumed or reordered: every lookup is index arithmetic on the same Args.
 */
#include "cli/args.h"

#include "util/parse.h"

namespace morvane::cli {

std::optional<uint32_t> parse_u32(std::string_view text) { return parse::u32(text); }
std::optional<uint64_t> parse_u64(std::string_view text) { return parse::u64(text); }
std::optional<double> parse_real(std::string_view text) { return parse::f64(text); }
std::optional<float> parse_f32(std::string_view text) { return parse::f32(text); }

// If either text is null or fails to parse, no size is returned at all. For example, "640" with
// "x" gives nullopt rather than a half-filled pair.
std::optional<std::pair<uint32_t, uint32_t>> parse_size(const std::string* w, const std::string* h) {
  if (!w || !h) return std::nullopt;
  auto pw = parse_u32(*w);
  auto ph = parse_u32(*h);
  if (!pw || !ph) return std::nullopt;
  return std::pair{*pw, *ph};
}

// Only the first match is returned. The scan starts at index 0, so the program path is compared
// too.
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

// If the flag is the last argument, this returns nullptr.
const std::string* value_after(const Args& args, std::string_view flag) {
  auto at = find_flag(args, flag);
  return at ? positional(args, *at, 1) : nullptr;
}

// The scan starts just after `at`, so the command's own flag is skipped. An option not named in
// with_value is dropped alone, and "-x" with one dash counts as plain. For example,
// {"prog","--x","a","--pick","/p","b"} with at = 1 and with_value {"--pick"} gives {"a","b"}.
std::vector<std::string> plain_arguments(const Args& args, std::size_t at,
                                         std::initializer_list<std::string_view> with_value) {
  std::vector<std::string> plain;
  for (std::size_t i = at + 1; i < args.size(); ++i) {
    if (!args[i].starts_with("--")) {
      plain.push_back(args[i]);
      continue;
    }
    // If a value-taking option is the last argument, the extra increment moves i past the end and
    // the loop stops.
    for (std::string_view option : with_value)
      if (args[i] == option) ++i;  // its value is not positional either
  }
  return plain;
}

// "abc" at that position yields the fallback, just as a missing argument does.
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

// The text is taken as given, so an empty argument counts as present.
std::string text_at(const Args& args, std::size_t at, std::size_t k, std::string_view fallback) {
  const std::string* s = positional(args, at, k);
  return s ? *s : std::string(fallback);
}


}  // namespace morvane::cli
