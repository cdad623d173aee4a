/*
 * Builds the starting scene record and mesh for one frame of a shot, then layers the shot's
 * camera, burst, style and construction animation on top of it in prepare_frame. The model is
 * drawn from placed GLB instances, a single GLB, an op list, or a built-in tyre stage or recipe.
 * GlbCache keeps each GLB's load result by path, so a job that renders many frames reads each file
 * only once. Errors travel as strings inside the returned variants and are passed up unchanged.
 * mesh_is_static tells callers when the base mesh can be built once instead of once per t.
 */
#include "document/frame.h"

#include <fmt/format.h>

#include "document/keys.h"
#include "recipes/registry.h"
#include "scene/recipe.h"
#include "scene/studios.h"
#include "tire/tire.h"
#include "util/num.h"

namespace morvane::document {
namespace {

// Any other world name, or none at all, gives the hero studio.
scene::GemScene glb_world(const std::optional<std::string>& world) {
  if (world && *world == "battleground") return scene::hero_battleground(kBattlegroundFloorY);
  return scene::hero_scene(0.0f, 0.0f, 6.0f);
}

// Visible instances are appended in document order, each at its placement for t, so if no instance
// is visible the joined mesh has no triangles. The first GLB that fails to load stops the whole
// frame with the loader's error.
std::variant<Frame, std::string> instances_frame(const std::vector<Instance>& instances,
                                                 const std::optional<std::string>& world, float t, GlbCache& glbs) {
  import::Imported joined;
  for (const Instance& instance : instances) {
    if (!instance.visible_at(t)) continue;
    auto model = glbs.get(instance.glb);
    if (auto* err = std::get_if<std::string>(&model)) return std::move(*err);
    const Placement p = instance.at(t);
    joined.append_transformed(*std::get<const import::Imported*>(model), p.rotation, p.translation, p.scale);
  }
  auto mesh = std::move(joined).into_gem_mesh();
  if (auto* err = std::get_if<std::string>(&mesh)) return std::move(*err);
  return Frame{glb_world(world), std::move(std::get<gem::GemMesh>(mesh))};
}

std::variant<Frame, std::string> glb_frame(const std::string& path, const std::optional<std::string>& world,
                                           GlbCache& glbs) {
  auto model = glbs.get(path);
  if (auto* err = std::get_if<std::string>(&model)) return std::move(*err);
  import::Imported copy = *std::get<const import::Imported*>(model);
  // The conversion takes an rvalue, so the model is converted from a copy. The cached entry stays
  // intact for every later frame that uses the same path.
  auto mesh = std::move(copy).into_gem_mesh();
  if (auto* err = std::get_if<std::string>(&mesh)) return std::move(*err);
  return Frame{glb_world(world), std::move(std::get<gem::GemMesh>(mesh))};
}

std::variant<Frame, std::string> builtin_frame(const Model& model, std::string_view shot_id, float t) {
  const std::string& name = *model.builtin;
  if (name == "tire") {
    // The shot id picks the stage: for example, shot "knobs" builds stage 3 at t.
    auto stage = base_shot_index(model, shot_id);
    if (!stage)
      return fmt::format("the tyre film has no stage '{}' (lathe, array, knobs, material, hero)", shot_id);
    auto frame = tire::build_frame(*stage, t);
    if (auto* err = std::get_if<std::string>(&frame)) return std::move(*err);
    auto& built = std::get<tire::Frame>(frame);
    return Frame{built.scene, std::move(built.mesh)};
  }
  // A name that is neither "tire" nor a recipe that parses is refused here, before the registry is
  // asked.
  auto recipe = scene::parse_recipe(name);
  if (!recipe) return fmt::format("unknown built-in model '{}'", name);
  // The registry answers for every recipe, including those whose
  // generators this build does not carry yet ("not available").
  auto mesh = recipes::mesh(*recipe, scene::GemScene{}, 8, t);
  if (auto* err = std::get_if<std::string>(&mesh)) return std::move(*err);
  return Frame{scene::recipe_scene(*recipe), std::move(std::get<gem::GemMesh>(mesh))};
}

std::variant<Frame, std::string> ops_frame(const ops::OpList& ops) {
  auto mesh = tire::mesh_from_ops_plain(ops);
  if (auto* err = std::get_if<std::string>(&mesh)) return std::move(*err);
  return Frame{tire::scene(), std::move(std::get<gem::GemMesh>(mesh))};
}

}  // namespace

// On first use of a path this calls load_glb and stores either the model or its error. A file that
// fails is therefore not retried, and every later call returns the same error text. The returned
// pointer points into the map, and std::map insertions leave existing nodes in place, so pointers
// returned earlier stay valid after other files load.
std::variant<const import::Imported*, std::string> GlbCache::get(const std::string& path) {
  auto it = loaded_.find(path);
  if (it == loaded_.end()) {
    auto loaded = import::load_glb(path);
    std::variant<import::Imported, std::string> entry;
    if (auto* err = std::get_if<std::string>(&loaded)) entry = std::move(*err);
    else entry = std::move(std::get<import::Imported>(loaded));
    it = loaded_.emplace(path, std::move(entry)).first;
  }
  if (const auto* err = std::get_if<std::string>(&it->second)) return *err;
  return &std::get<import::Imported>(it->second);
}

std::optional<uint32_t> base_shot_index(const Model& model, std::string_view shot_id) {
  if (!model.builtin || *model.builtin != "tire") return std::nullopt;
  if (shot_id == "lathe") return 1;
  if (shot_id == "array") return 2;
  if (shot_id == "knobs") return 3;
  if (shot_id == "material") return 4;
  if (shot_id == "hero") return 5;
  return std::nullopt;
}

// The cases are tested in the order instances, glb, ops, builtin. A model that names several uses
// the first one: with both glb and ops set, the GLB is rendered.
std::variant<Frame, std::string> base_frame(const Model& model, const std::optional<std::string>& world,
                                            std::string_view shot_id, float t, GlbCache& glbs) {
  if (model.instances) return instances_frame(*model.instances, world, t, glbs);
  if (model.glb) return glb_frame(*model.glb, world, glbs);
  if (model.ops) return ops_frame(*model.ops);
  if (model.builtin) return builtin_frame(model, shot_id, t);
  return std::string("the model names no instances, glb, ops or builtin");
}

std::variant<Frame, std::string> base_frame(const Model& model, const std::optional<std::string>& world,
                                            std::string_view shot_id, float t) {
  // This cache lives only for this call, so every GLB is read from disk again.
  GlbCache glbs;
  return base_frame(model, world, shot_id, t, glbs);
}

std::variant<gem::GemMesh, std::string> shot_mesh(gem::GemMesh base, scene::GemScene& record, const Shot& shot,
                                                  float t) {
  // Without an animate block the base mesh passes through and the record is left untouched.
  if (!shot.animate) return base;
  const Resolved r = shot.animate->resolve(t);
  scene::GemScene knobs;  // the default geometry knobs, not the record's
  // Lug keys are floats, so the value is rounded and held at 1 or more: 0.3 becomes 1 and 11.6
  // becomes 12.
  if (r.lugs) knobs.params.tire_lugs = std::max<uint32_t>(num::round_cast<uint32_t>(*r.lugs), 1);
  if (r.block_w) knobs.params.tire_block_w = *r.block_w;
  if (r.chamfer) knobs.params.tire_chamfer = *r.chamfer;
  if (r.decal_ink) record.decal_ink = *r.decal_ink;
  // Absent arc, reveal and taper values fall back to 1, 0 and 0.3. An arc at or below zero is
  // raised to 1e-4.
  const float arc = r.arc ? num::max(*r.arc, 1e-4f) : 1.0f;
  const float reveal = r.reveal.value_or(0.0f);
  const float taper = r.taper.value_or(0.3f);
  return tire::mesh_from_ops(tire::tire_ops_anim(knobs, arc, reveal, taper));
}

presets::Style style_of(const Scene& scene) {
  if (scene.style_inline) return presets::style_from_map(*scene.style_inline);
  return presets::load_style(scene.style ? std::string_view(*scene.style) : kDefaultStyle);
}

presets::Format format_of(const Scene& scene) {
  if (scene.format_inline) return presets::format_from_map(*scene.format_inline);
  // With neither an inline map nor a name, the result is a default-constructed Format.
  if (scene.format) return presets::load_format(*scene.format);
  return {};
}

std::variant<Frame, std::string> prepare_frame(const Scene& scene, const Shot& shot, float t,
                                               const presets::Style& style, GlbCache& glbs) {
  auto base = base_frame(scene.model, scene.world, shot.id, t, glbs);
  if (auto* err = std::get_if<std::string>(&base)) return std::move(*err);
  Frame& frame = std::get<Frame>(base);
  // apply_camera sets focus from the camera distance before the style runs. shot_mesh runs last,
  // so an animated decal_ink is the final value written to the record in this function.
  apply_camera(frame.scene, shot, t);
  apply_burst(frame.scene, shot, t);
  presets::Style::apply(style, frame.scene);
  auto mesh = shot_mesh(std::move(frame.mesh), frame.scene, shot, t);
  if (auto* err = std::get_if<std::string>(&mesh)) return std::move(*err);
  frame.mesh = std::move(std::get<gem::GemMesh>(mesh));
  return std::move(frame);
}

bool mesh_is_static(const Model& model) {
  // Instances count as static only if none has animate or vis keys. A builtin is static only if it
  // parses as one of the four listed recipes, so any other builtin name counts as moving.
  if (model.instances) {
    for (const Instance& instance : model.instances.value())
      if (instance.animate || instance.vis) return false;
    return true;
  }
  if (model.glb || model.ops) return true;
  // A model that names nothing has no fixed mesh to reuse.
  if (!model.builtin) return false;
  const auto recipe = scene::parse_recipe(*model.builtin);
  return recipe && (*recipe == scene::Recipe::blank || *recipe == scene::Recipe::petrol ||
                    *recipe == scene::Recipe::emerald || *recipe == scene::Recipe::gem);
}

}  // namespace morvane::document
