// libFuzzer target for the scene-file loader: any text loads (unknown or
// malformed lines are skipped, values that do not parse keep their
// defaults) without crashing or undefined behaviour. The loaded scene,
// written back out, must read back to the same text: a saved scene never
// drifts from one save to the next.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "scene/preset.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

std::string saved(const morvane::scene::LoadedScene& s) {
  return morvane::scene::preset_text(s.recipe, s.scene, s.cube_mat, s.chip_t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = morvane::scene::parse_preset(text, "fuzz.scene");
  if (auto* err = std::get_if<std::string>(&first)) {
    require(!err->empty());
    return 0;
  }
  const std::string once = saved(std::get<morvane::scene::LoadedScene>(first));
  auto second = morvane::scene::parse_preset(once, "fuzz.scene");
  require(std::holds_alternative<morvane::scene::LoadedScene>(second));
  require(saved(std::get<morvane::scene::LoadedScene>(second)) == once);
  return 0;
}
