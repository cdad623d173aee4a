// libFuzzer target for the motion compiler: any text must compile to a
// clip or give one error text, never crash, hang or invoke undefined
// behaviour (the build adds ASan and UBSan). A compiled clip must be one
// the rig writer accepts: strictly increasing finite times, finite values
// of the right count, nodes of the rig.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "anim/anim.h"
#include "gltf/rig_export.h"
#include "gltf/rig_import.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// A leg under a hip, an arm, a free goal node, and a bone with zero scale
// (the solver must skip it), named as the seeds name them.
morvane::rig_import::Rigged rig() {
  morvane::rig_import::Rigged r;
  auto node = [&](const char* name, std::optional<uint32_t> parent, glm::vec3 t, glm::vec3 s = glm::vec3(1.0f)) {
    morvane::rig_import::NodeTrs n;
    n.name = name;
    n.parent = parent;
    n.translation = t;
    n.scale = s;
    r.nodes.push_back(n);
  };
  node("root", std::nullopt, {0, 0, 0});
  node("thigh", 0, {0, 2, 0});
  node("shin", 1, {0, -1, 0});
  node("foot", 2, {0, -1, 0});
  node("goal", std::nullopt, {0, 0.5f, 1});
  node("squash", 0, {2, 0, 0}, glm::vec3(0.0f));
  node("stub", 5, {1, 0, 0});
  node("arm", 0, {0.3f, 1.5f, 0});
  node("hand", 7, {0.5f, 0, 0});
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MORVANE_LOG", "off", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const morvane::rig_import::Rigged kRig = rig();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto compiled = morvane::anim::compile_with_warnings(kRig, text);
  if (auto* err = std::get_if<std::string>(&compiled)) {
    require(!err->empty());
    return 0;
  }
  const morvane::rig_import::Clip& clip = std::get<morvane::anim::Compiled>(compiled).clip;
  require(clip.duration >= 0.001f && clip.duration <= 3600.0f);
  require(!morvane::rig_export::check_clip(clip, kRig.nodes.size()).has_value());
  for (const auto& ch : clip.channels)
    for (float t : {0.0f, clip.duration * 0.5f, clip.duration})
      for (float v : morvane::rig_import::sample(ch, morvane::rig_import::components(ch.path), t))
        require(v == v);
  return 0;
}
