/*
 * Encodes avatar::ExportData as a binary glTF. glb_bytes checks that every vertex is finite, then
 * document fills one glb::Bin with the vertex data, the per-material index lists, the inverse bind
 * matrices and every baked clip, and builds the JSON that refers to them by the indices the add
 * calls return. The bin's views and accessors lists are moved into the document only at the end,
 * after every add. Node 0 is the mesh and joint j is node 1 + j throughout. write builds the
 * export data from a scene, encodes it, writes the file and logs the counts.
 */
#include "avatar/avatar_export.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <glm/matrix.hpp>

#include "gltf/glb.h"
#include "util/files.h"
#include "util/log.h"

namespace morvane::avatar_export {
namespace {

// bytes_of and floats_of copy in-memory values into the buffer unchanged, and glTF reads buffer
// data as little-endian.
static_assert(std::endian::native == std::endian::little, "the GLB buffer is written from memory as little-endian");

// Indexed by avatar material k in Mat order, so Iris is written as "Eyes", Top as "Cloth" and
// Trousers as "Cloth_Dark"; material_name guards the index.
constexpr std::string_view kMaterialNames[avatar::kMaterialCount] = {
    "Skin", "Hair", "Eye_White", "Eyes", "Pupil", "Face_Dark", "Cloth", "Cloth_Dark", "Hair_Dark"};

json::Value text(std::string_view s) { return json::Value::string(std::string(s)); }
json::Value integer(uint64_t u) { return json::Value::integer(u); }
// Widening float to double is exact, so every value keeps its float bits in the JSON.
json::Value number(float f) { return json::Value::f64(static_cast<double>(f)); }

json::Value numbers(std::initializer_list<float> values) {
  json::Value v = json::Value::array();
  for (float f : values) v.push(number(f));
  return v;
}

// A read-only byte view of a vector's storage, its size times sizeof(T). It points into the
// vector, so it must be used before the vector changes or is destroyed. An empty vector gives an
// empty span.
template <class T>
std::span<const uint8_t> bytes_of(const std::vector<T>& v) {
  return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)};
}

template <class V>
std::span<const float> floats_of(const std::vector<V>& v) {
  // Fails the build if V has padding, so an array of glm vectors reads as packed floats: 100 vec3
  // give a span of 300 floats.
  static_assert(sizeof(V) == V::length() * sizeof(float));
  return {reinterpret_cast<const float*>(v.data()), v.size() * V::length()};
}

// Accessor indices shared by every primitive, since all primitives use the one vertex set.
struct VertexAccessors {
  std::size_t position = 0, normal = 0, uv = 0, joints = 0, weights = 0;
};

VertexAccessors vertex_accessors(glb::Bin& bin, const avatar::ExportData& d) {
  VertexAccessors a;
  const std::span<const float> positions = floats_of(d.mesh.positions);
  auto [min, max] = glb::f32_bounds(positions, 3);
  // Only the position accessor gets min and max, which glTF requires for POSITION.
  a.position = glb::add_f32_accessor(bin, positions, 3, "VEC3", std::move(min), std::move(max), glb::kArrayBuffer);
  a.normal = glb::add_f32_accessor(bin, floats_of(d.mesh.normals), 3, "VEC3", std::nullopt, std::nullopt,
                                   glb::kArrayBuffer);
  a.uv = glb::add_f32_accessor(bin, floats_of(d.mesh.uvs), 2, "VEC2", std::nullopt, std::nullopt, glb::kArrayBuffer);
  // Joint indices are u16vec4, so they go through a byte view and a plain unsigned-short accessor
  // whose count is the number of vertices, not of components.
  const std::size_t joint_view = glb::add_view(bin, bytes_of(d.joints), glb::kArrayBuffer);
  a.joints = glb::add_accessor(bin, joint_view, glb::kUnsignedShort, d.joints.size(), "VEC4");
  a.weights = glb::add_f32_accessor(bin, floats_of(d.weights), 4, "VEC4", std::nullopt, std::nullopt,
                                    glb::kArrayBuffer);
  return a;
}

// One primitive per material, its triangles in mesh order. A material
// without triangles gets none: an accessor of no elements is not valid
// glTF. (Every avatar material is used, so none is skipped in practice.)
json::Value primitives(glb::Bin& bin, const avatar::ExportData& d, const VertexAccessors& a) {
  // One index list per table entry; each triangle's w holds its material id, offset by
  // kFirstMaterialId.
  std::vector<std::vector<uint32_t>> lists(d.materials.size());
  for (const glm::uvec4& t : d.mesh.tris) {
    // Unsigned subtraction: an id below kFirstMaterialId wraps to a huge value, so it fails the
    // bound check just like an id past the table, and that triangle is dropped.
    const uint32_t k = t.w - avatar::kFirstMaterialId;
    if (k < lists.size()) lists[k].insert(lists[k].end(), {t.x, t.y, t.z});
  }
  json::Value out = json::Value::array();
  for (std::size_t k = 0; k < lists.size(); ++k) {
    if (lists[k].empty()) continue;
    // Each material's indices get their own element-array view and uint32 accessor, counted in
    // indices, three per triangle.
    const std::size_t view = glb::add_view(bin, bytes_of(lists[k]), glb::kElementArrayBuffer);
    const std::size_t indices = glb::add_accessor(bin, view, glb::kUnsignedInt, lists[k].size(), "SCALAR");
    json::Value prim = json::Value::object();
    json::Value& attributes = prim.add("attributes", json::Value::object());
    attributes.add("POSITION", integer(a.position));
    attributes.add("NORMAL", integer(a.normal));
    attributes.add("TEXCOORD_0", integer(a.uv));
    attributes.add("JOINTS_0", integer(a.joints));
    attributes.add("WEIGHTS_0", integer(a.weights));
    prim.add("indices", integer(indices));
    // The material index is the list's position k, which matches that material's place in the
    // materials array written from the same table.
    prim.add("material", integer(k));
    // glTF mode 4 is TRIANGLES.
    prim.add("mode", integer(4));
    out.push(std::move(prim));
  }
  return out;
}

// One inverse rest world matrix per joint, in joint order, which is also the order of the skin's
// joints list.
std::size_t inverse_bind_matrices(glb::Bin& bin, const avatar_rig::Skeleton& skeleton) {
  std::vector<float> values;
  for (const glm::mat4& world : skeleton.world_matrices(skeleton.rest_pose())) {
    const glm::mat4 inverse = glm::inverse(world);
    // glm indexes [column][row], so this writes column-major, the layout glTF uses for MAT4.
    for (int column = 0; column < 4; ++column)
      for (int row = 0; row < 4; ++row) values.push_back(inverse[column][row]);
  }
  return glb::add_f32_accessor(bin, values, 16, "MAT4");
}

// Node 0 is the mesh carrying the skin; joint j becomes node 1 + j, with its rest transform as the
// node's local transform.
json::Value nodes(const avatar_rig::Skeleton& skeleton) {
  json::Value out = json::Value::array();
  json::Value& avatar = out.push(json::Value::object());
  avatar.add("name", text("FH_Avatar"));
  avatar.add("mesh", integer(0));
  avatar.add("skin", integer(0));
  avatar.add("extras", json::Value::object()).add("farholdRole", text("avatar"));
  for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
    const avatar_rig::Joint& joint = skeleton.joints[j];
    const avatar_rig::Trs& r = joint.rest;
    json::Value node = json::Value::object();
    node.add("name", text(joint.name));
    node.add("translation", numbers({r.translation.x, r.translation.y, r.translation.z}));
    // glTF quaternions are x, y, z, w, so w goes last.
    node.add("rotation", numbers({r.rotation.x, r.rotation.y, r.rotation.z, r.rotation.w}));
    node.add("scale", numbers({r.scale.x, r.scale.y, r.scale.z}));
    json::Value extras = json::Value::object();
    // A joint without sockets still gets an extras object, left empty.
    const std::vector<std::string_view> sockets = avatar_rig::sockets(joint.name);
    if (!sockets.empty()) {
      json::Value& list = extras.add("farholdSockets", json::Value::array());
      for (std::string_view s : sockets) list.push(text(s));
    }
    node.add("extras", std::move(extras));
    json::Value children = json::Value::array();
    // Comparing an empty parent optional with j is false, so a joint without a parent is no node's
    // child and stays a scene root.
    for (std::size_t c = 0; c < skeleton.joints.size(); ++c)
      if (skeleton.joints[c].parent == j) children.push(integer(1 + c));
    // An empty children array is left out.
    if (!children.items().empty()) node.add("children", std::move(children));
    out.push(std::move(node));
  }
  return out;
}

// One clip baked at its key count: a translation and a rotation channel for
// every joint, all sharing one time accessor.
json::Value animation(glb::Bin& bin, const avatar_rig::Skeleton& skeleton, avatar_rig::Clip clip) {
  const avatar_rig::ClipInfo& info = avatar_rig::info(clip);
  const uint32_t keys = info.keys;
  std::vector<float> times(keys);
  std::vector<avatar_rig::Pose> poses(keys);
  for (uint32_t k = 0; k < keys; ++k) {
    // keys - 1 is the divisor, so every clip needs at least two keys; kClips gives 19 or 25. For
    // Walk, 25 keys over 1.0 give t = k/24 and times 0, 0.0417, ..., 1.0.
    const float t = static_cast<float>(k) / static_cast<float>(keys - 1);
    // D * (k / (K - 1)) makes the last key exactly D, the accessor's max.
    times[k] = info.duration * t;
    // sample takes the normalised t in [0, 1], not seconds.
    poses[k] = avatar_rig::sample(clip, skeleton, t);
  }
  // glTF requires min and max on animation input accessors; here they are the clip's first and
  // last time.
  const std::size_t input = glb::add_f32_accessor(bin, times, 1, "SCALAR", numbers({0.0f}), numbers({info.duration}));

  json::Value samplers = json::Value::array(), channels = json::Value::array();
  // Every channel gets its own sampler, so the channel's sampler index is the sampler count after
  // the push, minus one.
  auto add_channel = [&](std::size_t output, std::size_t node, std::string_view path) {
    json::Value sampler = json::Value::object();
    sampler.add("input", integer(input));
    sampler.add("output", integer(output));
    sampler.add("interpolation", text("LINEAR"));
    samplers.push(std::move(sampler));
    json::Value channel = json::Value::object();
    channel.add("sampler", integer(samplers.items().size() - 1));
    json::Value& target = channel.add("target", json::Value::object());
    target.add("node", integer(node));
    target.add("path", text(path));
    channels.push(std::move(channel));
  };
  // Scale is not animated: sample only raises and rotates joints, so scale stays at its rest
  // value.
  for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
    std::vector<float> translations, rotations;
    translations.reserve(3 * keys);
    rotations.reserve(4 * keys);
    for (const avatar_rig::Pose& pose : poses) {
      const avatar_rig::Trs& trs = pose[j];
      translations.insert(translations.end(), {trs.translation.x, trs.translation.y, trs.translation.z});
      rotations.insert(rotations.end(), {trs.rotation.x, trs.rotation.y, trs.rotation.z, trs.rotation.w});
    }
    // Node 1 + j is joint j, as in nodes().
    add_channel(glb::add_f32_accessor(bin, translations, 3, "VEC3"), 1 + j, "translation");
    add_channel(glb::add_f32_accessor(bin, rotations, 4, "VEC4"), 1 + j, "rotation");
  }
  json::Value a = json::Value::object();
  a.add("name", text(info.name));
  a.add("samplers", std::move(samplers));
  a.add("channels", std::move(channels));
  // glTF animations carry no loop flag, so whether the clip loops rides in extras.
  a.add("extras", json::Value::object()).add("loop", json::Value::boolean(info.loops));
  return a;
}

// glTF holds base colour factors to [0, 1]; the tracer's table may carry
// brighter colours, the file carries them clamped.
float unit_factor(float v) { return std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f); }

json::Value materials(const std::vector<gem::PbrMat>& table) {
  json::Value out = json::Value::array();
  for (std::size_t k = 0; k < table.size(); ++k) {
    const gem::PbrMat& m = table[k];
    json::Value mat = json::Value::object();
    // Names come from the shared table; an index of nine or more would get "Material".
    mat.add("name", text(material_name(static_cast<uint32_t>(k))));
    json::Value& pbr = mat.add("pbrMetallicRoughness", json::Value::object());
    // Alpha is always written as 1.
    pbr.add("baseColorFactor", numbers({unit_factor(m.albedo_metal.r), unit_factor(m.albedo_metal.g),
                                        unit_factor(m.albedo_metal.b), 1.0f}));
    // Metalness comes from albedo_metal.a and roughness from emis_rough.w, both through
    // unit_factor: 1.4 becomes 1, while -0.2 and NaN become 0. The other components of emis_rough
    // are not written.
    pbr.add("metallicFactor", number(unit_factor(m.albedo_metal.a)));
    pbr.add("roughnessFactor", number(unit_factor(m.emis_rough.w)));
    out.push(std::move(mat));
  }
  return out;
}

// The bin is filled in a fixed order: vertex accessors, index lists, inverse bind matrices, then
// the clips in index order. All of it is added before the views and accessors lists are moved into
// the document.
json::Value document(const avatar::ExportData& d, glb::Bin& bin) {
  const VertexAccessors vertex = vertex_accessors(bin, d);
  json::Value prims = primitives(bin, d, vertex);
  const std::size_t ibm = inverse_bind_matrices(bin, d.skeleton);
  json::Value anims = json::Value::array();
  for (uint32_t c = 0; c < avatar_rig::kClipCount; ++c)
    anims.push(animation(bin, d.skeleton, avatar_rig::clip_from_index(c)));
  // Pads the buffer to a multiple of four before its length is recorded below, so byteLength
  // counts the padding.
  glb::pad4(bin.bytes);

  json::Value doc = json::Value::object();
  json::Value& asset = doc.add("asset", json::Value::object());
  asset.add("version", text("2.0"));
  asset.add("generator", text("Morvane Farhold avatar pipeline"));
  asset.add("extras", json::Value::object()).add("farholdAvatarVersion", integer(1));
  doc.add("scene", integer(0));
  json::Value& scene = doc.add("scenes", json::Value::array()).push(json::Value::object());
  scene.add("name", text("Farhold Avatar"));
  // The scene's roots are node 0, the mesh, and node 1, the first joint pushed, which is root in
  // farhold_skeleton.
  scene.add("nodes", json::Value::array({integer(0), integer(1)}));
  doc.add("nodes", nodes(d.skeleton));
  json::Value& mesh = doc.add("meshes", json::Value::array()).push(json::Value::object());
  mesh.add("name", text("FH_Avatar_Mesh"));
  mesh.add("primitives", std::move(prims));
  doc.add("materials", materials(d.materials));
  json::Value& skin = doc.add("skins", json::Value::array()).push(json::Value::object());
  skin.add("name", text("FH_Humanoid"));
  skin.add("inverseBindMatrices", integer(ibm));
  // The skin's skeleton root is node 1, the first joint.
  skin.add("skeleton", integer(1));
  json::Value& joints = skin.add("joints", json::Value::array());
  for (std::size_t j = 0; j < d.skeleton.joints.size(); ++j) joints.push(integer(1 + j));
  doc.add("animations", std::move(anims));
  doc.add("buffers", json::Value::array()).push(json::Value::object()).add("byteLength", integer(bin.bytes.size()));
  // The views and accessors are moved out of the bin; bin.bytes stays in place for glb_bytes to
  // assemble.
  doc.add("bufferViews", json::Value::array(std::move(bin.views)));
  doc.add("accessors", json::Value::array(std::move(bin.accessors)));
  // Sorting gives the keys ascending byte order, whatever order the adds above ran in.
  json::sort_keys(doc);
  return doc;
}

}  // namespace

std::string_view material_name(uint32_t k) {
  // Any k of nine or more gets the generic "Material".
  return k < avatar::kMaterialCount ? kMaterialNames[k] : std::string_view("Material");
}

std::variant<std::vector<uint8_t>, std::string> glb_bytes(const avatar::ExportData& data) {
  // A NaN would reach the file as a bound of null or a vertex no reader
  // can place; the builder never makes one, this keeps it so.
  auto finite = [](glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  // Each position must be finite and have a finite normal at the same index. A normals list
  // shorter than the positions fails at its first missing index. The first bad vertex ends the
  // check, and its index goes in the message.
  for (std::size_t i = 0; i < data.mesh.positions.size(); ++i)
    if (!finite(data.mesh.positions[i]) || i >= data.mesh.normals.size() || !finite(data.mesh.normals[i]))
      return fmt::format("avatar vertex {} has no finite position and normal", i);
  glb::Bin bin;
  const json::Value doc = document(data, bin);
  // An empty result from assemble means the file would pass the 4 GiB limit.
  auto file = glb::assemble(json::write_compact(doc), bin.bytes);
  if (!file) return fmt::format("the avatar GLB would be larger than the format's 4 GiB limit ({} bytes of data)",
                                bin.bytes.size());
  return std::move(*file);
}

std::variant<Written, std::string> write(const std::filesystem::path& out, const scene::GemScene& scene) {
  // The steps run as build, encode, write, then log; any error returns before the file is touched
  // or before the log line is written.
  const avatar::ExportData data = avatar::export_data(scene);
  auto bytes = glb_bytes(data);
  if (auto* err = std::get_if<std::string>(&bytes)) return *err;
  const std::vector<uint8_t>& file = std::get<std::vector<uint8_t>>(bytes);
  // The error is prefixed with the target path.
  if (auto err = files::write_atomically(out, std::string_view(reinterpret_cast<const char*>(file.data()), file.size())))
    return fmt::format("{}: {}", out.string(), *err);
  // The counts come from the export data, so vertices is the bind-pose position count.
  const Written w{data.mesh.positions.size(), data.skeleton.joints.size()};
  log::get("morvane::avatar_export")
      ->info("avatar glb: {} verts, {} joints, {} clips -> {}", w.vertices, w.joints, avatar_rig::kClipCount,
             out.string());
  return w;
}

}  // namespace morvane::avatar_export
