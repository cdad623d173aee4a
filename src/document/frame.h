// A shot's frame at a time t: the starting record and mesh of the
// document's model (base_frame) and the mesh actually traced (shot_mesh).
//
// A frame's mesh may have no triangles: a shot whose instances are all
// invisible at t, or an op list that builds nothing. Such a frame shows the
// studio alone; renderers test `mesh.tris.empty()` and trace the world
// without a subject instead of handing the tracer an empty mesh.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "document/document.h"
#include "gltf/import.h"
#include "gpu/gem_mesh.h"
#include "scene/gem_scene.h"
#include "scene/style.h"

namespace morvane::document {

struct Frame {
  scene::GemScene scene;
  gem::GemMesh mesh;  // may be empty: the studio alone
};

// The battleground world's floor height: the plane y = 0 that instance
// positions are authored against.
inline constexpr float kBattlegroundFloorY = 0.0f;

// GLB files read once per job: a path is loaded on first use and its
// result (model or error) kept for every later frame.
class GlbCache {
 public:
  std::variant<const import::Imported*, std::string> get(const std::string& path);

 private:
  std::map<std::string, std::variant<import::Imported, std::string>> loaded_;
};

// The construction stage of a shot of the built-in "tire" model: "lathe" 1,
// "array" 2, "knobs" 3, "material" 4, "hero" 5; nothing for any other id or
// model.
std::optional<uint32_t> base_shot_index(const Model& model, std::string_view shot_id);

// The shot's starting record and mesh at t, first matching case:
//   instances: the visible ones (vis[0] <= t < vis[1]) placed by
//     Instance::at(t), in the battleground world when `world` is
//     "battleground", else the hero studio (0, 0, 6);
//   glb: that file, same worlds;
//   builtin "tire": the construction stage of the shot id at t;
//   builtin recipe: its starting record and its mesh for the default record
//     (cube material 8);
//   ops: the tyre studio and the op mesh smoothed, unturned.
// The error text says why the model cannot be built (no model, unknown
// built-in or stage, a GLB that does not load, an op that fails, a recipe
// this build does not carry). Callers name the model and shot themselves.
std::variant<Frame, std::string> base_frame(const Model& model, const std::optional<std::string>& world,
                                            std::string_view shot_id, float t, GlbCache& glbs);
// The same with the GLB files read afresh.
std::variant<Frame, std::string> base_frame(const Model& model, const std::optional<std::string>& world,
                                            std::string_view shot_id, float t);

// The mesh to trace: the base mesh, or with an `animate` block the tyre
// construction mesh of its values at t (whatever the model), which may set
// the record's decal ink.
std::variant<gem::GemMesh, std::string> shot_mesh(gem::GemMesh base, scene::GemScene& record, const Shot& shot,
                                                  float t);

// The document's look: its style_inline map when present, else the style
// file it names (default "product-studio-grey"; a missing one logs the
// loader's warning and changes nothing).
presets::Style style_of(const Scene& scene);
// Its frame format: format_inline when present, else the named format
// file, else no format at all.
presets::Format format_of(const Scene& scene);

// One frame of a shot prepared in order: base_frame at t, apply_camera,
// apply_burst, the style, then shot_mesh. The error text is base_frame's or
// the construction mesh's.
std::variant<Frame, std::string> prepare_frame(const Scene& scene, const Shot& shot, float t,
                                               const presets::Style& style, GlbCache& glbs);

// Whether base_frame gives the same mesh at every t for this model and
// shot, so a job may build it once: a single GLB, an op list, fixed
// instances, and the recipes whose subject does not move.
bool mesh_is_static(const Model& model);

}  // namespace morvane::document
