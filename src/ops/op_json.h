// Op lists in JSON. An op is an object with one key, the variant name, whose
// value holds the variant's fields, as an object or as an array in declared
// order: {"Cube": {"size": 1.0, "mat": 0}} or {"Cube": [1.0, 0]}. A list is
// an array of ops. Reading goes through the typed decoder (util/json_decode.h)
// and shares its messages ("missing field `mat` at line 3 column 5").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ops/op.h"
#include "util/json_decode.h"

namespace morvane::json {

template <>
struct Codec<ops::Op> {
  static std::optional<Error> decode(const Value& v, ops::Op& out);
  static Value encode(const ops::Op& op);
  static std::string expected();
};

}  // namespace morvane::json

namespace morvane::ops {

// One op, or a list of ops, from a parsed value.
std::variant<Op, json::Error> decode_op(const json::Value& v);
std::variant<OpList, json::Error> decode_list(const json::Value& v);

// An op file: the text of a bare array of ops.
std::variant<OpList, json::Error> parse_list(std::string_view text);

// The list as an op file: pretty-printed with two-space indentation, every
// field present in declared order, ending with a newline. Reading it back
// gives an equal list.
std::string write_list(const OpList& ops);

}  // namespace morvane::ops
