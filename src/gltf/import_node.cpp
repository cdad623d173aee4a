// Node matrices and materials: the document-level routines the mesh and rig
// readers share.
#include "gltf/import.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>

#include "util/env.h"

namespace morvane::import {
namespace {

// A double beyond the f32 range does not fit the narrowing to float, so callers check the results
// with all_finite and report such values as beyond the f32 range.
bool finite(float v) { return std::isfinite(v); }

// The number narrowed to f32, or `fallback` for a value that is not a
// number.
float number_or(const json::Value* v, float fallback) {
  if (!v || v->type() != json::Type::number) return fallback;
  return static_cast<float>(v->number().d);
}

// Entries of the array under key, non-numbers reading `fallback`; nothing
// when the key is missing or not an array.
std::optional<std::vector<float>> numbers_of(const json::Value& object, std::string_view key, float fallback) {
  // A missing key or a non-array value gives nullopt, which lets callers choose their own default
  // array.
  const auto* items = array_of(object, key);
  if (!items) return std::nullopt;
  std::vector<float> out;
  out.reserve(items->size());
  // Every entry keeps its slot, so the length of the result is the length of the JSON array and
  // callers still have to check it.
  for (const json::Value& item : *items) out.push_back(number_or(&item, fallback));
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Each byte is passed to std::tolower as unsigned char, because a negative char value would be
  // outside tolower's domain; only single-byte letters change.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The rotation of a node: four zeros mean the identity, anything else is
// normalised. The length is taken in f64 so that large components do not
// overflow it.
glm::quat unit_rotation(const std::vector<float>& r) {
  // node_local's default rotation is four zeros, so a node without "rotation" lands here.
  // Otherwise the four values are scaled to unit length: [0, 0, 0, 2] has length 2 and gives w =
  // 1, the identity. glm::quat takes w first. The caller has already checked for four entries that
  // are all finite.
  if (r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.0f && r[3] == 0.0f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  const double x = r[0], y = r[1], z = r[2], w = r[3];
  const double length = std::sqrt(x * x + y * y + z * z + w * w);
  return glm::quat(static_cast<float>(w / length), static_cast<float>(x / length), static_cast<float>(y / length),
                   static_cast<float>(z / length));
}

bool all_finite(const std::vector<float>& values) { return std::all_of(values.begin(), values.end(), finite); }

}  // namespace

// Both a missing key (n ones) and non-number entries read as 1. An array shorter than n comes back
// as it is, so callers check its size.
std::vector<float> get_vec(const json::Value& object, std::string_view key, std::size_t n) {
  return numbers_of(object, key, 1.0f).value_or(std::vector<float>(n, 1.0f));
}

// A 16-entry "matrix" wins, and glm::make_mat4 reads it column by column, the order glTF stores it
// in. A "matrix" of any other size is ignored and the node is built from translation, rotation and
// scale.
std::variant<glm::mat4, std::string> node_local(const json::Value& node) {
  if (const auto* m = array_of(node, "matrix"); m && m->size() == 16) {
    // The dereference holds because array_of has just found the array; non-number entries read as
    // 0.
    const std::vector<float> values = *numbers_of(node, "matrix", 0.0f);
    if (!all_finite(values)) return std::string("matrix holds a number beyond the f32 range");
    return glm::make_mat4(values.data());
  }
  const std::vector<float> t = numbers_of(node, "translation", 0.0f).value_or(std::vector<float>(3, 0.0f));
  const std::vector<float> r = numbers_of(node, "rotation", 0.0f).value_or(std::vector<float>(4, 0.0f));
  const std::vector<float> s = get_vec(node, "scale", 3);
  // Sizes are checked before any indexing; entries past the first three or four are ignored.
  if (t.size() < 3) return std::string("translation needs 3 numbers");
  if (r.size() < 4) return std::string("rotation needs 4 numbers");
  if (s.size() < 3) return std::string("scale needs 3 numbers");
  if (!all_finite(t) || !all_finite(r) || !all_finite(s))
    return std::string("translation, rotation or scale holds a number beyond the f32 range");

  // Builds T·R·S directly: each rotation column is scaled by its own scale component and the
  // translation fills column 3. With the identity rotation and s = (2, 1, 1), column 0 becomes (2,
  // 0, 0, 0).
  const glm::mat3 rotation = glm::mat3_cast(unit_rotation(r));
  glm::mat4 m(1.0f);
  for (int j = 0; j < 3; ++j) m[j] = glm::vec4(rotation[j] * s[static_cast<std::size_t>(j)], 0.0f);
  m[3] = glm::vec4(t[0], t[1], t[2], 1.0f);
  return m;
}

std::variant<PbrMat, std::string> material(const json::Value& doc, std::optional<uint64_t> key) {
  PbrMat mat = kDefaultMaterial;
  const auto* materials = array_of(doc, "materials");
  // No key, no "materials" array or an index past its end all give the default material rather
  // than an error.
  if (!key || !materials || *key >= materials->size()) return mat;
  const json::Value& m = (*materials)[*key];
  auto fail = [&](std::string_view what) { return fmt::format("material {}: {}", *key, what); };

  // Without "pbrMetallicRoughness" the albedo, metalness and roughness keep their kDefaultMaterial
  // values. A missing baseColorFactor reads as four ones, and its alpha is never used.
  if (const json::Value* pbr = m.find("pbrMetallicRoughness")) {
    const std::vector<float> base = get_vec(*pbr, "baseColorFactor", 4);
    if (base.size() < 3) return fail("baseColorFactor needs 3 numbers");
    mat.albedo_metal = glm::vec4(base[0], base[1], base[2], number_or(pbr->find("metallicFactor"), 1.0f));
    mat.emis_rough.w = number_or(pbr->find("roughnessFactor"), 1.0f);
    // Only the presence of a base colour texture is recorded, not which texture it is.
    mat.tex_flags.x = pbr->find("baseColorTexture") ? 1.0f : 0.0f;
  }

  const std::vector<float> emissive_factor =
      numbers_of(m, "emissiveFactor", 0.0f).value_or(std::vector<float>(3, 0.0f));
  if (emissive_factor.size() < 3) return fail("emissiveFactor needs 3 numbers");
  glm::vec3 emissive(emissive_factor[0], emissive_factor[1], emissive_factor[2]);

  // A stage light's colour can be set from outside for materials named
  // after LEDs.
  if (const json::Value* name = m.find("name"); name && name->type() == json::Type::string &&
                                                 lower(name->str()).find("led") != std::string::npos) {
    // The match ignores case and looks anywhere in the name. The override replaces emissiveFactor
    // before the strength is applied, so emissiveStrength still scales it.
    if (auto rgb = env::vec3_of("OPAL_LED_RGB")) emissive = glm::vec3((*rgb)[0], (*rgb)[1], (*rgb)[2]);
  }

  const json::Value* extensions = m.find("extensions");
  const json::Value* strength_ext = extensions ? extensions->find("KHR_materials_emissive_strength") : nullptr;
  // A missing extension or a non-number strength gives 1, which leaves emissive as it is.
  const float strength = number_or(strength_ext ? strength_ext->find("emissiveStrength") : nullptr, 1.0f);
  mat.emis_rough = glm::vec4(emissive * strength, mat.emis_rough.w);

  // The check comes after emissive is multiplied by strength, because a product of two finite
  // factors can still overflow.
  const glm::vec4* lanes[] = {&mat.albedo_metal, &mat.emis_rough};
  for (const glm::vec4* lane : lanes)
    if (!finite(lane->x) || !finite(lane->y) || !finite(lane->z) || !finite(lane->w))
      return fail("a factor is beyond the f32 range");
  return mat;
}

std::variant<uint32_t, std::string> MaterialTable::id_for(const json::Value& doc, std::optional<uint64_t> key) {
  // Materials are cached by key, nullopt included, so each distinct key is read once. A material
  // that fails is not cached, and asking for it again fails again.
  if (auto found = ids.find(key); found != ids.end()) return found->second;
  auto mat = material(doc, key);
  if (auto* err = std::get_if<std::string>(&mat)) return std::move(*err);
  // The table is at most as long as the document has primitives.
  const uint32_t id = kFirstImportedMaterial + static_cast<uint32_t>(mats.size());
  ids.emplace(key, id);
  mats.push_back(std::get<PbrMat>(mat));
  return id;
}

}  // namespace morvane::import
