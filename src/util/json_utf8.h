// UTF-8 checking shared by the JSON reader (which refuses broken text) and
// the writer (which repairs it).
#pragma once

#include <cstddef>
#include <string_view>

namespace morvane::json::detail {

// Length of the well-formed UTF-8 sequence starting at text[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 when the bytes
// there are not one. `prefix` receives the length of the longest valid
// prefix of a broken sequence (at least 1), which is the stretch one
// replacement character stands for.
std::size_t utf8_length(std::string_view text, std::size_t i, std::size_t* prefix = nullptr);

// True when every byte of the text belongs to a well-formed sequence.
bool valid_utf8(std::string_view text);

}  // namespace morvane::json::detail
