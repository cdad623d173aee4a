// Parsing in JSON tests: the value of a text that must parse, or the error
// text of one that must not.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "util/json.h"

namespace morvane::testing {

inline json::Value parse_ok(std::string_view text) {
  auto r = json::parse(text);
  if (auto* err = std::get_if<json::Error>(&r)) {
    ADD_FAILURE() << "parse failed: " << err->text();
    return {};
  }
  return std::get<json::Value>(r);
}

// "(parsed)" when the text parses.
inline std::string parse_error(std::string_view text) {
  auto r = json::parse(text);
  if (auto* err = std::get_if<json::Error>(&r)) return err->text();
  return "(parsed)";
}

}  // namespace morvane::testing
