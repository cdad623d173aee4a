// The argument list and the number parsers every command reads its
// positional arguments with. Flags are whole, case-sensitive arguments;
// numbers that do not parse count as not given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::cli {

// Every process argument, argument 0 (the program path) included.
using Args = std::vector<std::string>;

// Decimal digits with an optional leading '+', 0 to 4294967295. Not trimmed;
// "", "+", "-64", "64x" and overflow give nothing.
std::optional<uint32_t> parse_u32(std::string_view text);
std::optional<uint64_t> parse_u64(std::string_view text);

// Decimal floating-point text with optional sign and exponent; "inf",
// "infinity" and "nan" in any letter case. Not trimmed.
std::optional<double> parse_real(std::string_view text);
std::optional<float> parse_f32(std::string_view text);

// A "w h" pair: only when both parse.
std::optional<std::pair<uint32_t, uint32_t>> parse_size(const std::string* w, const std::string* h);

// Index of the first argument equal to flag.
std::optional<std::size_t> find_flag(const Args& args, std::string_view flag);
bool has_flag(const Args& args, std::string_view flag);

// The k-th argument after index `at` (k = 1 is the one right after), or
// nullptr when the list is shorter.
const std::string* positional(const Args& args, std::size_t at, std::size_t k);

// The argument after the first occurrence of flag, when both exist.
const std::string* value_after(const Args& args, std::string_view flag);

// The arguments after index `at` that are not options, in order: an
// argument that starts with "--" is an option, and one named in
// `with_value` also takes the argument after it. For commands whose options
// may stand between their positional arguments.
std::vector<std::string> plain_arguments(const Args& args, std::size_t at,
                                         std::initializer_list<std::string_view> with_value);

// Positional number readers with a default for "absent or unparsable".
uint32_t u32_at(const Args& args, std::size_t at, std::size_t k, uint32_t fallback);
double real_at(const Args& args, std::size_t at, std::size_t k, double fallback);
std::string text_at(const Args& args, std::size_t at, std::size_t k, std::string_view fallback);

}  // namespace morvane::cli
