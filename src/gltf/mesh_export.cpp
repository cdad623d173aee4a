/*
 * Writes an op graph's evaluated mesh as a GLB file. write runs ops::eval, then flatten gives each
 * kept triangle three vertices of its own with its face normal and groups the triangles by
 * material id. normalise optionally recentres and rescales the mesh, and write_glb emits
 * document's JSON followed by the raw blocks. layout, document and write_glb must walk the blocks
 * in one order: positions, normals, uvs, then one index block per group in ascending id. The whole
 * file is built in memory before files::write_atomically puts it on disk.
 */
#include "gltf/mesh_export.h"

#include "gltf/glb.h"
#include "ops/eval.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "util/files.h"

namespace morvane::mesh_export {
namespace {

// write_block copies bytes straight from memory, while the GLB format stores its numbers
// little-endian.
static_assert(std::endian::native == std::endian::little, "the GLB buffer is written from memory as little-endian");
// layout counts 12 and 8 bytes per vertex element, which holds only if the glm vectors carry no
// padding.
static_assert(sizeof(glm::vec3) == 12 && sizeof(glm::vec2) == 8, "vertex arrays must be tightly packed");

// The glTF/OpenGL enum values for ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER, FLOAT, UNSIGNED_INT and
// TRIANGLES.
constexpr uint32_t kArrayBuffer = 34962;
constexpr uint32_t kElementArrayBuffer = 34963;
constexpr uint32_t kFloat = 5126;
constexpr uint32_t kUnsignedInt = 5125;
constexpr uint32_t kTriangles = 4;

// The face normal of a triangle, or zero when it has none. The cross
// product is taken in f32; its length in f64, so that a tiny or huge but
// well-formed triangle still gets a normal of unit length (an f32 length
// would underflow or overflow and leave a non-unit normal in the file).
glm::vec3 face_normal(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
  const glm::vec3 n = glm::cross(b - a, c - a);
  // A cross product that overflows, or that comes from non-finite corners, counts as no normal,
  // and flatten drops the triangle.
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return glm::vec3(0.0f);
  const double x = n.x, y = n.y, z = n.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  // The negated test also catches a NaN length. Collinear corners give a zero cross product, a
  // length of 0, and so a zero normal.
  if (!(length > 0.0)) return glm::vec3(0.0f);
  return glm::vec3(static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length));
}

json::Value numbers(std::initializer_list<double> values) {
  json::Value v = json::Value::array();
  for (double d : values) v.push(json::Value::f64(d));
  return v;
}

json::Value integer(uint64_t u) { return json::Value::integer(u); }

json::Value text(std::string_view s) { return json::Value::string(std::string(s)); }

json::Value buffer_view(uint64_t offset, uint64_t length, uint32_t target) {
  json::Value v = json::Value::object();
  v.add("buffer", integer(0));
  v.add("byteOffset", integer(offset));
  v.add("byteLength", integer(length));
  v.add("target", integer(target));
  return v;
}

json::Value accessor(uint32_t view, uint32_t component, uint64_t count, std::string_view type) {
  json::Value v = json::Value::object();
  v.add("bufferView", integer(view));
  v.add("componentType", integer(component));
  v.add("count", integer(count));
  v.add("type", text(type));
  return v;
}

// Byte sizes of the buffer's blocks: positions, normals, uvs, then one
// index block per material group.
struct Layout {
  // Block i here is bufferView i in document.
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
};

Layout layout(const Flat& flat) {
  Layout l;
  const uint64_t v = flat.positions.size();
  // For 3 vertices the sizes are 36, 36 and 24 bytes.
  l.sizes = {v * 12, v * 12, v * 8};
  // std::map iterates in ascending id, the same order that document and write_glb use for the
  // index blocks.
  for (const auto& [id, indices] : flat.groups) l.sizes.push_back(uint64_t{indices.size()} * 4);
  // Every block is a whole number of 4-byte values, so no block needs
  // padding to start 4-byte aligned.
  for (uint64_t size : l.sizes) l.total += size;
  return l;
}

template <class T>
void write_block(std::ostream& out, const std::vector<T>& values) {
  // Raw bytes of the vector; the static_asserts above make this match the layout.
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}


bool all_finite(const Flat& flat) {
  auto finite = [](glm::vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
  // The bounds are checked as well, because normalise changes them along with the positions.
  if (!finite(flat.min) || !finite(flat.max)) return false;
  for (const glm::vec3& p : flat.positions)
    if (!finite(p)) return false;
  return true;
}

// The file is made whole in memory and handed to the one writer of every
// output (a temporary file renamed over the name).
std::optional<std::string> write_file(const std::filesystem::path& out, const Flat& flat, std::string_view name) {
  const std::filesystem::path parent = out.parent_path();
  // A bare file name has an empty parent, and no directory is created for it.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fmt::format("create output directory: {}: {}", parent.string(), ec.message());
  }
  // The buffer lets write_glb fail before anything reaches the disk.
  std::ostringstream file(std::ios::binary);
  auto written = write_glb(file, flat, name);
  if (auto* err = std::get_if<std::string>(&written)) return fmt::format("write GLB: {}: {}", out.string(), *err);
  if (auto err = files::write_atomically(out, std::move(file).str()))
    return fmt::format("write GLB: {}: {}", out.string(), *err);
  return std::nullopt;
}

}  // namespace

// Each kept triangle appends three consecutive vertices, and their flat indices go into its
// material's group. For example, a kept triangle after three earlier kept vertices gets indices 3,
// 4 and 5. A corner beyond mesh.uvs gets the uv (0, 0).
Flat flatten(const ops::Mesh& mesh) {
  Flat flat;
  flat.positions.reserve(mesh.tris.size() * 3);
  flat.normals.reserve(mesh.tris.size() * 3);
  flat.uvs.reserve(mesh.tris.size() * 3);
  for (const ops::Tri& t : mesh.tris) {
    const uint32_t corners[3] = {t.a, t.b, t.c};
    const glm::vec3 a = mesh.positions[t.a], b = mesh.positions[t.b], c = mesh.positions[t.c];
    const glm::vec3 n = face_normal(a, b, c);
    if (n == glm::vec3(0.0f)) {
      ++flat.dropped;
      continue;
    }
    // operator[] creates the group at a material's first kept triangle. A material whose triangles
    // are all dropped therefore gets no primitive and no material entry.
    std::vector<uint32_t>& group = flat.groups[t.mat];
    for (uint32_t corner : corners) {
      const glm::vec3 p = mesh.positions[corner];
      group.push_back(static_cast<uint32_t>(flat.positions.size()));
      flat.positions.push_back(p);
      flat.normals.push_back(n);
      flat.uvs.push_back(corner < mesh.uvs.size() ? mesh.uvs[corner] : glm::vec2(0.0f));
      flat.min = glm::min(flat.min, p);
      flat.max = glm::max(flat.max, p);
    }
  }
  return flat;
}

void normalise(Flat& flat, bool centre, float norm) {
  // Example: bounds (0,0,0) to (4,2,2) with norm 1 give extent 4, s = 0.25 and c = (2,1,1), so the
  // corner (4,2,2) maps to (0.5, 0.25, 0.25). The 1e-6 floor keeps a single-point mesh from
  // dividing by zero.
  glm::vec3 c = (flat.min + flat.max) * 0.5f;
  float s = 1.0f;
  if (norm > 0.0f) {
    const glm::vec3 size = flat.max - flat.min;
    const float extent = std::max(std::max(size.x, size.y), size.z);
    s = norm / std::max(extent, 1e-6f);
  }
  if (!centre) {
    // With no centring and a scale of exactly 1, nothing changes and the positions are left
    // untouched.
    if (s == 1.0f) return;
    c = glm::vec3(0.0f);
  }
  for (glm::vec3& p : flat.positions) p = s * (p - c);
  // The bounds go through the same arithmetic as the vertices that set them, so they stay the
  // exact per-axis extremes of the stored positions.
  flat.min = s * (flat.min - c);
  flat.max = s * (flat.max - c);
}

json::Value material(uint32_t id) {
  json::Value m = json::Value::object();
  json::Value pbr = json::Value::object();
  // Id 0 is the only entry with extensions, and those extensions are the ones that document lists
  // in extensionsUsed.
  if (id == 0) {
    m.add("name", text("M_Dielectric"));
    pbr.add("baseColorFactor", numbers({1, 1, 1, 1}));
    pbr.add("metallicFactor", json::Value::f64(0));
    pbr.add("roughnessFactor", json::Value::f64(0.03));
    json::Value extensions = json::Value::object();
    extensions.add("KHR_materials_transmission", json::Value::object()).add("transmissionFactor", json::Value::f64(1));
    extensions.add("KHR_materials_ior", json::Value::object()).add("ior", json::Value::f64(2.417));
    json::Value& volume = extensions.add("KHR_materials_volume", json::Value::object());
    volume.add("thicknessFactor", json::Value::f64(1));
    volume.add("attenuationDistance", json::Value::f64(8));
    m.add("extensions", std::move(extensions));
  } else if (id == 4) {
    m.add("name", text("M_Ink"));
    pbr.add("baseColorFactor", numbers({0.06, 0.06, 0.06, 1}));
    pbr.add("metallicFactor", json::Value::f64(0));
    pbr.add("roughnessFactor", json::Value::f64(0.55));
  } else {
    m.add("name", text(fmt::format("M_Mat{}", id)));
    pbr.add("baseColorFactor", numbers({0.72, 0.71, 0.69, 1}));
    pbr.add("metallicFactor", json::Value::f64(0));
    pbr.add("roughnessFactor", json::Value::f64(0.4));
  }
  m.add("pbrMetallicRoughness", std::move(pbr));
  json::sort_keys(m);
  return m;
}

// Indices are fixed by position: accessor and bufferView 0 hold positions, 1 normals, 2 uvs, and 3
// + k the index block of the k-th group, whose primitive uses material k. Every primitive shares
// the three vertex accessors.
json::Value document(const Flat& flat, std::string_view name) {
  const Layout l = layout(flat);
  const uint64_t vertex_count = flat.positions.size();

  json::Value doc = json::Value::object();
  json::Value& asset = doc.add("asset", json::Value::object());
  asset.add("generator", text("morvane 0.3.0"));
  asset.add("version", text("2.0"));
  json::Value& used = doc.add("extensionsUsed", json::Value::array());
  // The three extensions are declared even when no group uses material 0.
  for (const char* ext : {"KHR_materials_transmission", "KHR_materials_ior", "KHR_materials_volume"})
    used.push(text(ext));

  doc.add("scene", integer(0));
  json::Value& scene = doc.add("scenes", json::Value::array()).push(json::Value::object());
  scene.add("name", text(name));
  scene.add("nodes", json::Value::array()).push(integer(0));
  json::Value& node = doc.add("nodes", json::Value::array()).push(json::Value::object());
  node.add("name", text(name));
  node.add("mesh", integer(0));

  json::Value& mesh = doc.add("meshes", json::Value::array()).push(json::Value::object());
  mesh.add("name", text(name));
  json::Value& primitives = mesh.add("primitives", json::Value::array());
  json::Value& materials = doc.add("materials", json::Value::array());
  uint32_t k = 0;
  for (const auto& [id, indices] : flat.groups) {
    json::Value& prim = primitives.push(json::Value::object());
    json::Value& attributes = prim.add("attributes", json::Value::object());
    attributes.add("POSITION", integer(0));
    attributes.add("NORMAL", integer(1));
    attributes.add("TEXCOORD_0", integer(2));
    prim.add("indices", integer(3 + k));
    prim.add("material", integer(k));
    prim.add("mode", integer(kTriangles));
    materials.push(material(id));
    ++k;
  }

  doc.add("buffers", json::Value::array()).push(json::Value::object()).add("byteLength", integer(l.total));
  json::Value& views = doc.add("bufferViews", json::Value::array());
  uint64_t offset = 0;
  for (std::size_t block = 0; block < l.sizes.size(); ++block) {
    // The first three blocks hold vertex data and the rest hold indices, which is what selects the
    // buffer target.
    views.push(buffer_view(offset, l.sizes[block], block < 3 ? kArrayBuffer : kElementArrayBuffer));
    offset += l.sizes[block];
  }

  json::Value& accessors = doc.add("accessors", json::Value::array());
  json::Value& positions = accessors.push(accessor(0, kFloat, vertex_count, "VEC3"));
  // The bounds are f32 and written as their double widening, so they equal
  // the stored positions exactly.
  positions.add("min", numbers({flat.min.x, flat.min.y, flat.min.z}));
  positions.add("max", numbers({flat.max.x, flat.max.y, flat.max.z}));
  accessors.push(accessor(1, kFloat, vertex_count, "VEC3"));
  accessors.push(accessor(2, kFloat, vertex_count, "VEC2"));
  k = 0;
  for (const auto& [id, indices] : flat.groups) {
    accessors.push(accessor(3 + k, kUnsignedInt, indices.size(), "SCALAR"));
    ++k;
  }

  // Sorting the keys makes the written JSON independent of the order they were added in.
  json::sort_keys(doc);
  return doc;
}

std::variant<std::monostate, std::string> write_glb(std::ostream& out, const Flat& flat, std::string_view name) {
  const Layout l = layout(flat);
  const std::string json = glb::pad_json(json::write_compact(document(flat, name)));
  // The size is checked before the total is narrowed to 32 bits for the header, so the cast cannot
  // truncate. The header's length has to match the blocks written after it, which come from the
  // same layout.
  if (!glb::file_length(json.size(), l.total))
    return fmt::format("the GLB would be larger than the format's 4 GiB limit ({} bytes of mesh data)", l.total);
  out << glb::prefix(json, static_cast<uint32_t>(l.total));
  write_block(out, flat.positions);
  write_block(out, flat.normals);
  write_block(out, flat.uvs);
  for (const auto& [id, indices] : flat.groups) write_block(out, indices);
  return std::monostate{};
}

std::string report_text(const Report& r) {
  std::string s = fmt::format("wrote {}: {} triangles, {} vertices, {} material(s), bounds {:.4f} x {:.4f} x {:.4f}\n",
                              r.path, r.triangles, r.vertices, r.materials, r.size.x, r.size.y, r.size.z);
  if (r.dropped > 0)
    s += fmt::format("  note: {} zero-area triangle(s) dropped, the shell is not watertight\n", r.dropped);
  return s;
}

std::variant<Report, std::string> write(std::span<const ops::Op> ops, const std::filesystem::path& out,
                                        std::string_view name, bool centre, float norm) {
  ops::Evaluated evaluated = ops::eval(ops);
  if (auto* err = std::get_if<std::string>(&evaluated)) return *err;
  const ops::Mesh& mesh = std::get<ops::Mesh>(evaluated);
  // The empty check comes before flattening, and the second check after it, because bounds with no
  // vertices are infinite and normalise would turn them into NaN.
  if (mesh.tris.empty()) return std::string("the op graph evaluated to an empty mesh");

  Flat flat = flatten(mesh);
  if (flat.positions.empty())
    return fmt::format("the op graph evaluated to {} triangle(s), all of zero area: there is no surface to export",
                       flat.dropped);
  normalise(flat, centre, norm);
  // This check runs after normalise, because scaling by a large norm can push finite positions out
  // of the f32 range.
  if (!all_finite(flat))
    return fmt::format("the exported positions leave the 32-bit float range (norm size {})", norm);

  if (auto err = write_file(out, flat, name)) return *err;

  Report r;
  r.path = out.string();
  r.vertices = flat.positions.size();
  // Every vertex belongs to exactly one triangle, so the vertex count divided by 3 is the triangle
  // count.
  r.triangles = r.vertices / 3;
  r.materials = flat.groups.size();
  r.size = flat.max - flat.min;
  r.dropped = flat.dropped;
  return r;
}

}  // namespace morvane::mesh_export
