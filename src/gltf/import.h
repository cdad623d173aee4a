// The GLB reader: a glTF 2.0 binary file's default scene as one flat,
// world-space triangle list with normals, texture coordinates and a table of
// physically based materials (`Imported`), and the routines the rig reader
// shares: the container split, accessors, node matrices and materials.
//
// Files come from strangers. Every length, offset, count, stride and index
// is checked before use with overflow-safe arithmetic, node trees with
// cycles or shared nodes are refused, the geometry a file may expand to is
// bounded by its size, and a read either gives the whole result or one error
// text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gpu/gem_mesh.h"
#include "util/json.h"

namespace morvane::import {

using gem::PbrMat;

// Imported triangles carry 64 + their index into the material table; ids
// below 64 are the tracer's built-in materials.
inline constexpr uint32_t kFirstImportedMaterial = gem::kFirstPbrId;

// The material of a primitive without one: grey 0.6, metal 0, roughness
// 0.6, no emission, no texture.
inline constexpr PbrMat kDefaultMaterial{{0.6f, 0.6f, 0.6f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.6f}, {0.0f, 0.0f, 0.0f, 0.0f}};

struct Imported {
  std::vector<glm::vec3> positions;  // world space
  std::vector<glm::vec3> normals;    // unit length, or zero where none formed
  std::vector<glm::uvec4> tris;      // three vertex indices, then the material id
  std::vector<PbrMat> mats;          // in first-use order
  std::vector<glm::vec2> uvs;        // TEXCOORD_0, or (0, 0)
  // The file carries our avatar's role marker: its front faces -Z, where a
  // glTF asset's front conventionally faces +Z.
  bool faces_minus_z = false;

  // The tracer's mesh: the hierarchy built over the triangles (which it
  // reorders), texture coordinates in the fourth lanes of the vertex and
  // normal arrays, and the bounds of the positions. Logs "glb: bvh {} nodes
  // in {}". Fails only for a triangle index outside the vertices.
  std::variant<gem::GemMesh, std::string> into_gem_mesh() &&;

  // The first new vertex and how many were added.
  struct Range {
    uint32_t first = 0;
    uint32_t count = 0;
    bool operator==(const Range&) const = default;
  };

  // Appends `other`, moving its vertex indices past this mesh's vertices and
  // its material ids past this mesh's materials.
  Range append(Imported other);

  // Appends a copy of `other` with every position p moved to
  // translation + rotate(rotation, p * scale) and every normal rotated (not
  // renormalised). `rotation` is a unit quaternion.
  Range append_transformed(const Imported& other, glm::quat rotation, glm::vec3 translation, float scale);

  bool operator==(const Imported&) const = default;
};

// Whether a node's extras name it our avatar ("farholdRole": "avatar").
bool carries_avatar_role(const json::Value& doc);

// Half a turn about +Y through the origin, (x, z) to (-x, -z) for every
// position and normal: an asset that faces -Z then faces +Z. Exact in
// floating point.
void turn_half_about_y(Imported& m);

// The two parts of a GLB container.
struct Glb {
  json::Value doc;
  std::vector<uint8_t> bin;  // empty when the file has no BIN chunk
};

// The largest GLB file read: within the container's 32-bit total length,
// and a bound on the memory one reading takes.
inline constexpr std::uintmax_t kMaxGlbBytes = 2ull << 30;

// The whole file's bytes, or "{path}: {reason}": a folder, pipe, device or
// a file over kMaxGlbBytes is refused before any byte is read, and opening
// never blocks.
std::variant<std::vector<uint8_t>, std::string> read_file(const std::string& path);

// Reads a GLB file's default scene. Logs "glb: {} verts, {} tris, {}
// materials from {}" (target morvane::import).
std::variant<Imported, std::string> load_glb(const std::string& path);

// The same from bytes already in memory; `label` names the source in the
// log line and in messages that carry the file's name.
std::variant<Imported, std::string> read_glb(std::span<const uint8_t> bytes, std::string_view label);

// Splits the container into its parsed JSON document and binary buffer.
std::variant<Glb, std::string> split_glb(std::span<const uint8_t> bytes);

// An index in a glTF document (scene, node, mesh, accessor, material, ...):
// a non-negative integer, else nothing.
std::optional<uint64_t> index_of(const json::Value* v);

// The array under key, or nullptr when the key is missing or not an array.
const std::vector<json::Value>* array_of(const json::Value& object, std::string_view key);

// `count` elements of `components` values each, as f32 (integer components
// keep their integer value; the `normalized` flag is not applied).
std::variant<std::vector<float>, std::string> read_accessor(const json::Value& doc, std::span<const uint8_t> bin,
                                                            uint64_t index, uint32_t components);

// The same for integer data (triangle indices, joint numbers): every value
// must be a non-negative integer that fits 32 bits, else an error naming
// `what` and the accessor. Integer components are read exactly, without the
// f32 path.
std::variant<std::vector<uint32_t>, std::string> read_accessor_u32(const json::Value& doc,
                                                                   std::span<const uint8_t> bin, uint64_t index,
                                                                   uint32_t components, std::string_view what);

// The numbers of the array under key (entries that are not numbers read 1);
// n ones when the key is missing or not an array.
std::vector<float> get_vec(const json::Value& object, std::string_view key, std::size_t n);

// A node's local matrix: its 16-entry `matrix`, else T * R * S. An error
// for `translation` or `scale` with fewer than 3 entries, `rotation` with
// fewer than 4, and numbers beyond the f32 range.
std::variant<glm::mat4, std::string> node_local(const json::Value& node);

// The material of a primitive's material key (nothing for a primitive
// without a valid `material` index). An error for `baseColorFactor` or
// `emissiveFactor` with fewer than 3 entries.
std::variant<PbrMat, std::string> material(const json::Value& doc, std::optional<uint64_t> key);

// A file's material table in first-use order: the id of a primitive's
// material key, adding the key's material when it is new.
struct MaterialTable {
  std::map<std::optional<uint64_t>, uint32_t> ids;  // key -> material id
  std::vector<PbrMat> mats;
  std::variant<uint32_t, std::string> id_for(const json::Value& doc, std::optional<uint64_t> key);
};

// How much memory the data decoded from one file may take: accessor values
// read and geometry built. Accessors may alias the same bytes and nodes may
// instance a mesh many times, so a small file could otherwise ask for any
// amount; the limit is a fixed allowance (room for instanced scenes of
// several million vertices) plus a multiple of the file's size.
struct Budget {
  uint64_t left = 0;
  uint64_t allowed = 0;
  uint64_t file_bytes = 0;
  // Takes `bytes` from the budget, or gives the error text when they do not
  // fit.
  std::optional<std::string> take(uint64_t bytes);
};
inline constexpr uint64_t kBudgetFloor = uint64_t{512} << 20;
inline constexpr uint64_t kBudgetPerFileByte = 64;
Budget budget_for(uint64_t file_bytes);

// read_glb with a decoding budget other than the file's own.
std::variant<Imported, std::string> read_glb(std::span<const uint8_t> bytes, std::string_view label, Budget budget);

// One triangle primitive in its own vertex numbering, as the file holds it.
struct Primitive {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // empty when the primitive has no NORMAL
  std::vector<glm::vec2> uvs;      // empty when it has no TEXCOORD_0
  std::vector<glm::uvec3> tris;    // every index below positions.size()
};

// Where a primitive sits in the document, for messages.
struct PrimitiveRef {
  uint64_t mesh = 0;
  uint64_t index = 0;
};

// Whether a primitive is read at all: mode TRIANGLES (or no integer mode)
// and a valid POSITION index. Others are skipped silently.
bool is_triangle_primitive(const json::Value& prim);

// POSITION, NORMAL and TEXCOORD_0 of a triangle primitive. Errors: the
// accessor messages, positions that are not finite, and NORMAL or
// TEXCOORD_0 with fewer elements than POSITION. Non-finite texture
// coordinates read as 0.
std::variant<Primitive, std::string> read_vertices(const Glb& glb, const json::Value& prim, PrimitiveRef ref,
                                                  Budget& budget);

// The triangles of a primitive whose vertices are read: full triples of
// `indices`, or consecutive vertex triples without them. An index at or
// beyond the vertex count is an error.
std::optional<std::string> read_triangles(const Glb& glb, const json::Value& prim, PrimitiveRef ref, Primitive& out,
                                          Budget& budget);

// Bytes one vertex and one triangle of an `Imported` take.
inline constexpr uint64_t kVertexBytes = sizeof(glm::vec3) * 2 + sizeof(glm::vec2);
inline constexpr uint64_t kTriangleBytes = sizeof(glm::uvec4);

}  // namespace morvane::import
