// The tracer scene: the one mesh representation the mesh path tracer
// reads. A flat triangle list with per-vertex shading normals and texture
// coordinates, one material id per triangle, a bounding volume hierarchy
// over the triangles, and the table of imported PBR materials. Every array
// is uploaded to the GPU byte for byte, so each element has the layout the
// shader declares (16-byte vertices and triangles, 32-byte nodes, 48-byte
// materials).
#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace morvane::gem {

// One node of the hierarchy, in depth-first pre-order; node 0 is the root.
// Internal node (count 0): the left child is the next node, `a` is the
// right child. Leaf (count >= 1): triangles tris[a] .. tris[a + count - 1].
struct BvhNode {
  glm::vec3 bmin{0.0f};
  uint32_t a = 0;
  glm::vec3 bmax{0.0f};
  uint32_t count = 0;
  bool operator==(const BvhNode&) const = default;
};
static_assert(sizeof(BvhNode) == 32 && std::is_standard_layout_v<BvhNode>);
static_assert(offsetof(BvhNode, a) == 12 && offsetof(BvhNode, bmax) == 16 && offsetof(BvhNode, count) == 28);

// An imported (glTF) material.
struct PbrMat {
  glm::vec4 albedo_metal{0.0f};  // linear base colour, metallic factor
  glm::vec4 emis_rough{0.0f};    // emissive colour x strength, roughness factor
  glm::vec4 tex_flags{0.0f};     // x = 1: sample the base-colour texture in the decal slot
  bool operator==(const PbrMat&) const = default;
};
static_assert(sizeof(PbrMat) == 48 && std::is_standard_layout_v<PbrMat>);

struct GemMesh {
  std::vector<glm::vec4> verts;  // x, y, z; w = texture u ("around")
  std::vector<glm::vec4> norms;  // unit shading normal; w = texture v ("along")
  std::vector<glm::uvec4> tris;  // a, b, c (counter-clockwise from outside), material id; BVH order
  std::vector<BvhNode> nodes;
  std::vector<PbrMat> pbr;       // empty unless the mesh came from a GLB file
  glm::vec3 bmin{0.0f};
  glm::vec3 bmax{0.0f};
};
static_assert(sizeof(glm::vec4) == 16 && sizeof(glm::uvec4) == 16);

// Leaves hold at most this many triangles.
inline constexpr uint32_t kLeafSize = 4;

// Builds the hierarchy over `tris` (object-median split on the longest
// centroid axis) and rewrites `tris` in BVH order. Fails, leaving `tris`
// untouched, when a vertex index is out of range. An empty list gives one
// leaf with count 0 and inverted bounds (see `check`).
std::variant<std::vector<BvhNode>, std::string> build_bvh(std::span<const glm::vec3> positions,
                                                          std::vector<glm::uvec4>& tris);
// The same over the vertex array of a GemMesh (positions in x, y, z).
std::variant<std::vector<BvhNode>, std::string> build_bvh(std::span<const glm::vec4> verts,
                                                          std::vector<glm::uvec4>& tris);

// Assembles a mesh: builds the hierarchy over `tris` and stores everything.
std::variant<GemMesh, std::string> assemble(std::vector<glm::vec4> verts, std::vector<glm::vec4> norms,
                                            std::vector<glm::uvec4> tris, std::vector<PbrMat> pbr, glm::vec3 bmin,
                                            glm::vec3 bmax);

// Per-vertex shading normals of a procedural subject: the normalised sum of
// the face vectors (b - a) x (c - a) of the triangles that use the vertex,
// so larger faces weigh more; zero where the sum is zero (an unused vertex,
// or faces that cancel). w = 0.
std::vector<glm::vec4> summed_face_normals(std::span<const glm::vec4> verts, std::span<const glm::uvec4> tris);

// Assembles a procedural subject: summed face normals, bounds of the
// vertices (zero for no vertices), the hierarchy.
std::variant<GemMesh, std::string> assemble_smooth(std::vector<glm::vec4> verts, std::vector<glm::uvec4> tris);

// Whether a mesh may be handed to the tracer: at least one triangle, as many
// normals as vertices, every index in range, and a hierarchy whose leaves
// cover every triangle exactly once. Returns the first problem found.
std::optional<std::string> check(const GemMesh& mesh);

// ---------------------------------------------------------------------------
// Material ids
// ---------------------------------------------------------------------------

// Built-in materials 0 to 29; 30 to 63 are reserved (they shade as plain
// dark carbon); 64 and up select pbr[id - 64].
enum class Material : uint32_t {
  Dielectric = 0,     // spectral dielectric: diamond, glass, frosted and milky variants
  Carbon = 1,         // dark brushed carbon with the hot-foil decal print on upward faces
  SandGold = 2,       // sand-gold foil
  Steel = 3,          // polished steel
  Velvet = 4,         // black velvet
  Sapphire = 5,       // blue sapphire (coated dielectric)
  Gold = 6,           // polished yellow gold
  Concrete = 7,       // scanned concrete
  Clay = 8,           // neutral grey matte; every triangle in clay mode
  Card0 = 9,          // card faces 0, 1, 2
  Card1 = 10,
  Card2 = 11,
  Obsidian = 12,      // obsidian satin
  CobaltEmitter = 13, // cobalt-blue emitter
  Anodized = 14,      // coloured anodized aluminium with a spine print
  AnodizedBlack = 15, // black anodized aluminium
  Rope = 16,          // braided rope
  Card3 = 17,         // card faces 3, 4, 5, 6
  Card4 = 18,
  Card5 = 19,
  Card6 = 20,
  Rubber = 21,        // white rubber with moulded sidewall lettering
  Hub = 22,           // dark brushed steel hub
  HotEmitter = 23,    // hot white emitter
  Rock = 24,          // triplanar granite maps
  RawMetal = 25,      // planar brushed-metal maps
  Can = 26,           // aluminium can with a wrapped label
  Cherry = 27,        // lacquered cherry
  CherryStem = 28,
  Porcelain = 29,     // cream porcelain with a warm rim
};

inline constexpr uint32_t kBuiltInCount = 30;
inline constexpr uint32_t kFirstPbrId = 64;

constexpr uint32_t id(Material m) { return static_cast<uint32_t>(m); }
constexpr uint32_t pbr_id(uint32_t index) { return kFirstPbrId + index; }

enum class MaterialKind { BuiltIn, Reserved, Imported };

constexpr MaterialKind kind_of(uint32_t material_id) {
  if (material_id < kBuiltInCount) return MaterialKind::BuiltIn;
  if (material_id < kFirstPbrId) return MaterialKind::Reserved;
  return MaterialKind::Imported;
}

// The PBR record an imported id is shaded with: pbr[id - 64], clamped to
// the last entry (a table of n entries, or the single zero record uploaded
// for an empty table). Built-in and reserved ids have none.
constexpr std::optional<size_t> pbr_index(uint32_t material_id, size_t table_size) {
  if (material_id < kFirstPbrId) return std::nullopt;
  size_t last = table_size == 0 ? 0 : table_size - 1;
  size_t index = material_id - kFirstPbrId;
  return index < last ? index : last;
}

// The name of a built-in material ("dielectric", "carbon", ...), or
// "reserved" / "imported".
std::string_view material_name(uint32_t material_id);

// Byte view of an array, for upload.
template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::as_bytes(std::span<const T>(v));
}

}  // namespace morvane::gem
