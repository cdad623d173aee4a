/*
 * Converts parsed JSON values into bool, u32, float, double and string, and builds the error
 * messages that the header's container and record codecs share. Each decoder checks the value's
 * type first. On a mismatch it returns an Error positioned at that value and leaves out untouched;
 * otherwise it writes out and returns an empty optional.
 */
#include "util/json_decode.h"

#include <limits>

#include <fmt/format.h>

namespace morvane::json {

Error invalid_type(const Value& v, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", describe(v), expected), v.pos()};
}

Error missing_field(std::string_view name, Pos at) { return Error{fmt::format("missing field `{}`", name), at}; }

Error duplicate_field(std::string_view name, Pos at) { return Error{fmt::format("duplicate field `{}`", name), at}; }

std::optional<Error> Codec<bool>::decode(const Value& v, bool& out) {
  if (v.type() != Type::boolean) return invalid_type(v, expected());
  out = v.as_bool();
  return std::nullopt;
}

std::optional<Error> Codec<uint32_t>::decode(const Value& v, uint32_t& out) {
  // Only integer literals pass this check, so 1.0 is refused here even though its value is whole.
  if (v.type() != Type::number || !v.number().is_integer()) return invalid_type(v, expected());
  const Number& n = v.number();
  // A negative_int such as -1, or an unsigned value above 4294967295 such as 4294967296, fails
  // with an invalid value error. 4294967295 itself is accepted.
  if (n.kind == Number::Kind::negative_int || n.u > std::numeric_limits<uint32_t>::max())
    return Error{fmt::format("invalid value: {}, expected u32", describe(v)), v.pos()};
  out = static_cast<uint32_t>(n.u);
  return std::nullopt;
}

std::optional<Error> Codec<float>::decode(const Value& v, float& out) {
  if (v.type() != Type::number) return invalid_type(v, expected());
  const Number& n = v.number();
  // Integers convert directly so a large one is rounded once, not twice.
  switch (n.kind) {
    case Number::Kind::unsigned_int: out = static_cast<float>(n.u); break;
    case Number::Kind::negative_int: out = static_cast<float>(n.i); break;
    default: out = static_cast<float>(n.d); break;
  }
  return std::nullopt;
}

std::optional<Error> Codec<double>::decode(const Value& v, double& out) {
  if (v.type() != Type::number) return invalid_type(v, expected());
  out = v.number().d;
  return std::nullopt;
}

std::optional<Error> Codec<std::string>::decode(const Value& v, std::string& out) {
  if (v.type() != Type::string) return invalid_type(v, expected());
  out = v.str();
  return std::nullopt;
}

}  // namespace morvane::json
