// libFuzzer target for the GLB reader and the rig reader: any byte string
// must give a result or one error text, never a crash, an out-of-bounds
// access or undefined behaviour (the build adds ASan and UBSan). A result
// is also checked against the invariants the tracer relies on.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gltf/import.h"
#include "gltf/rig_import.h"
#include "util/json.h"

namespace {

using morvane::import::Imported;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void check_imported(const Imported& m) {
  require(m.positions.size() == m.normals.size() && m.positions.size() == m.uvs.size());
  for (const auto& t : m.tris) {
    require(t.x < m.positions.size() && t.y < m.positions.size() && t.z < m.positions.size());
    require(t.w >= morvane::import::kFirstImportedMaterial);
    require(t.w - morvane::import::kFirstImportedMaterial < m.mats.size());
  }
}

void check_mesh(Imported m) {
  check_imported(m);
  const bool empty = m.tris.empty();
  auto mesh = std::move(m).into_gem_mesh();
  require(std::holds_alternative<morvane::gem::GemMesh>(mesh));
  if (!empty) require(!morvane::gem::check(std::get<morvane::gem::GemMesh>(mesh)).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every read logs a line; the fuzzer runs millions.
  setenv("MORVANE_LOG", "off", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  auto imported = morvane::import::read_glb(bytes, "fuzz.glb");
  if (auto* m = std::get_if<Imported>(&imported)) check_mesh(std::move(*m));

  auto rigged = morvane::rig_import::read(bytes, "fuzz.glb", 2.2f);
  if (auto* rig = std::get_if<morvane::rig_import::Rigged>(&rigged)) {
    (void)morvane::rig_import::info_text(*rig);
    (void)morvane::json::write_pretty(morvane::rig_import::rig_info_json(*rig));
    check_mesh(rig->framed(morvane::rig_import::kRestPose, 0.0f));
    for (std::size_t c = 0; c < rig->clips.size() && c < 4; ++c)
      for (float t : {-0.25f, 0.0f, 0.37f, 0.999f}) check_mesh(rig->framed(c, t));
    (void)rig->clip_index("0");
  }
  return 0;
}
