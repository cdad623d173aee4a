// Triangle primitives: vertex attributes and triangles in the primitive's
// own numbering, checked against each other, and the decoding budget.
#include "gltf/import.h"

#include <cmath>

#include <fmt/format.h>

#include "util/checked.h"

namespace morvane::import {
namespace {

// The glTF primitive mode for a plain triangle list.
constexpr uint64_t kTriangles = 4;

// Null when the primitive has no "attributes" object or no attribute of that name.
const json::Value* attribute(const json::Value& prim, std::string_view name) {
  const json::Value* attributes = prim.find("attributes");
  return attributes ? attributes->find(name) : nullptr;
}

std::string where(PrimitiveRef ref) { return fmt::format("mesh {} primitive {}", ref.mesh, ref.index); }

// Reads an optional attribute of `k` components; empty when the primitive
// has none. At least `count` elements are required; more are ignored.
std::variant<std::vector<float>, std::string> read_attribute(const Glb& glb, const json::Value& prim,
                                                             std::string_view name, uint32_t k, uint64_t count,
                                                             PrimitiveRef ref, Budget& budget) {
  // When there is no accessor index the attribute is treated as absent. into_gem_mesh then fills
  // zeros for every vertex it lacks.
  const auto index = index_of(attribute(prim, name));
  if (!index) return std::vector<float>{};
  auto values = read_accessor(glb.doc, glb.bin, *index, k);
  if (auto* err = std::get_if<std::string>(&values)) return std::move(*err);
  std::vector<float>& v = std::get<std::vector<float>>(values);
  // The decoded floats are charged before the length check, so a short attribute still uses up
  // budget. For example, 100 normals cost 100 × 3 × 4 = 1200 bytes.
  if (auto err = budget.take(uint64_t{v.size()} * sizeof(float))) return std::move(*err);
  // The division rounds down, so a trailing partial element does not count toward the element
  // total.
  if (v.size() / k < count)
    return fmt::format("{}: {} has {} elements but POSITION has {}", where(ref), name, v.size() / k, count);
  // Trimming to count × k keeps element i of the attribute paired with position i.
  v.resize(count * k);
  return std::move(v);
}

}  // namespace

std::optional<std::string> Budget::take(uint64_t bytes) {
  // The comparison comes before the subtraction so that `left` cannot wrap around. A refused
  // request leaves `left` unchanged.
  if (bytes > left)
    return fmt::format("the file's data would take more than {} MiB, more than a file of {} bytes justifies",
                       allowed >> 20, file_bytes);
  left -= bytes;
  return std::nullopt;
}

Budget budget_for(uint64_t file_bytes) {
  // allowed = file_bytes × kBudgetPerFileByte + kBudgetFloor. When checked::mul_add gives no
  // value, the limit becomes UINT64_MAX. The full allowance starts out unused.
  const uint64_t allowed = checked::mul_add(file_bytes, kBudgetPerFileByte, kBudgetFloor).value_or(UINT64_MAX);
  return Budget{allowed, allowed, file_bytes};
}

bool is_triangle_primitive(const json::Value& prim) {
  // A missing "mode" counts as triangles. A primitive without a POSITION index is refused here,
  // and read_vertices dereferences that index relying on this check.
  if (auto mode = index_of(prim.find("mode")); mode && *mode != kTriangles) return false;
  return index_of(attribute(prim, "POSITION")).has_value();
}

std::variant<Primitive, std::string> read_vertices(const Glb& glb, const json::Value& prim, PrimitiveRef ref,
                                                  Budget& budget) {
  auto positions = read_accessor(glb.doc, glb.bin, *index_of(attribute(prim, "POSITION")), 3);
  if (auto* err = std::get_if<std::string>(&positions)) return std::move(*err);
  const std::vector<float>& p = std::get<std::vector<float>>(positions);
  if (auto err = budget.take(uint64_t{p.size()} * sizeof(float))) return std::move(*err);
  const uint64_t n = p.size() / 3;
  // Keeping n within 32 bits means the vertex numbers that read_triangles emits fit in uint32_t.
  if (n > UINT32_MAX) return fmt::format("{}: {} vertices are more than 32-bit indices reach", where(ref), n);

  // Normals and texture coordinates must cover all n vertices. Each one is charged to the same
  // budget as the positions.
  auto normals = read_attribute(glb, prim, "NORMAL", 3, n, ref, budget);
  if (auto* err = std::get_if<std::string>(&normals)) return std::move(*err);
  auto uvs = read_attribute(glb, prim, "TEXCOORD_0", 2, n, ref, budget);
  if (auto* err = std::get_if<std::string>(&uvs)) return std::move(*err);
  const std::vector<float>& nv = std::get<std::vector<float>>(normals);
  const std::vector<float>& uv = std::get<std::vector<float>>(uvs);

  Primitive out;
  out.positions.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const glm::vec3 v(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    // Positions feed the bounds and the hierarchy, so a single non-finite coordinate rejects the
    // whole primitive, naming that vertex.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      return fmt::format("{}: POSITION {} is not finite ({}, {}, {})", where(ref), i, v.x, v.y, v.z);
    out.positions.push_back(v);
  }
  out.normals.reserve(nv.size() / 3);
  // Normals are copied without a finiteness check. The bound i + 2 < size stops before a partial
  // triple.
  for (uint64_t i = 0; i + 2 < nv.size(); i += 3) out.normals.emplace_back(nv[i], nv[i + 1], nv[i + 2]);
  // A texture coordinate only shades; a broken one reads as the origin.
  auto coordinate = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  out.uvs.reserve(uv.size() / 2);
  for (uint64_t i = 0; i + 1 < uv.size(); i += 2) out.uvs.emplace_back(coordinate(uv[i]), coordinate(uv[i + 1]));
  return out;
}

std::optional<std::string> read_triangles(const Glb& glb, const json::Value& prim, PrimitiveRef ref, Primitive& out,
                                          Budget& budget) {
  // This needs out.positions filled by read_vertices; the vertex count is taken from there.
  const uint64_t n = out.positions.size();
  const auto indices_at = index_of(prim.find("indices"));
  if (!indices_at) {
    // Without indices, consecutive vertex triples form the triangles and one or two leftover
    // vertices are unused. With n = 7 this gives (0,1,2) and (3,4,5), and vertex 6 is unused.
    if (auto err = budget.take(n / 3 * sizeof(glm::uvec3))) return err;
    out.tris.reserve(n / 3);
    for (uint64_t k = 0; k + 3 <= n; k += 3)
      out.tris.emplace_back(static_cast<uint32_t>(k), static_cast<uint32_t>(k + 1), static_cast<uint32_t>(k + 2));
    return std::nullopt;
  }
  auto indices = read_accessor_u32(glb.doc, glb.bin, *indices_at, 1, "indices");
  if (auto* err = std::get_if<std::string>(&indices)) return std::move(*err);
  const std::vector<uint32_t>& idx = std::get<std::vector<uint32_t>>(indices);
  // The charge covers both the decoded indices and the triangles built from them.
  if (auto err = budget.take(uint64_t{idx.size()} * sizeof(uint32_t) + idx.size() / 3 * sizeof(glm::uvec3))) return err;
  // One or two trailing indices make no triangle and are dropped unread.
  const std::size_t used = idx.size() / 3 * 3;
  // Every index is checked before any triangle is added, so on an error out.tris is left
  // untouched.
  for (std::size_t k = 0; k < used; ++k)
    if (idx[k] >= n) return fmt::format("{}: index {} is beyond its {} vertices", where(ref), idx[k], n);
  out.tris.reserve(used / 3);
  for (std::size_t k = 0; k < used; k += 3) out.tris.emplace_back(idx[k], idx[k + 1], idx[k + 2]);
  return std::nullopt;
}

}  // namespace morvane::import
