// libFuzzer target for the scene-document decoder: any text decodes or
// gives "parse fuzz.json: ..." with its place. A decoded document keeps
// the limits the renderer relies on: every shot lasts at least one frame
// at any frame rate, the reel-size check answers, and shots are found by
// their ids.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "document/document.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using morvane::document::Scene;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = Scene::parse(text, "fuzz.json");
  if (auto* err = std::get_if<std::string>(&parsed)) {
    require(err->rfind("parse fuzz.json: ", 0) == 0);
    return 0;
  }
  const Scene& scene = std::get<Scene>(parsed);
  for (uint32_t fps : {1u, 24u, 60u, 240u}) {
    (void)morvane::document::check_reel_size(scene, fps);
    for (const auto& shot : scene.shots) {
      const uint64_t frames = morvane::document::shot_frames(shot, fps);
      require(frames >= 1);
      (void)morvane::document::check_shot_size(shot, frames);
    }
  }
  if (!scene.shots.empty()) require(scene.find_shot(scene.shots.front().id) == &scene.shots.front());
  return 0;
}
