// libFuzzer target for the op JSON decoder: any text decodes to an op list
// or gives an error with its place, never a crash or undefined behaviour.
// A decoded list, written out, decodes again to a list that writes the
// same text.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ops/op_json.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = morvane::ops::parse_list(text);
  if (auto* err = std::get_if<morvane::json::Error>(&first)) {
    require(!err->message.empty());
    return 0;
  }
  const std::string once = morvane::ops::write_list(std::get<morvane::ops::OpList>(first));
  auto second = morvane::ops::parse_list(once);
  require(std::holds_alternative<morvane::ops::OpList>(second));
  require(morvane::ops::write_list(std::get<morvane::ops::OpList>(second)) == once);
  return 0;
}
