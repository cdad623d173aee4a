// The GLB mesh writer: an op graph out as a glTF 2.0 binary asset. The ops
// go through the same ops::eval as a render, then every triangle gets its
// own three vertices and its face normal, triangles are grouped into one
// primitive per material id, and a small fixed material table stands in for
// the tracer's built-in materials.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ops/mesh.h"
#include "ops/op.h"
#include "util/json.h"

namespace morvane::mesh_export {

// The evaluated mesh with no shared vertices: three per kept triangle.
struct Flat {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // the face normal, once per vertex
  std::vector<glm::vec2> uvs;
  // Vertex indices of the kept triangles per material id, ascending ids.
  std::map<uint32_t, std::vector<uint32_t>> groups;
  // Bounds of the kept vertices; +inf and -inf while there are none.
  glm::vec3 min{std::numeric_limits<float>::infinity()};
  glm::vec3 max{-std::numeric_limits<float>::infinity()};
  uint64_t dropped = 0;  // triangles without a usable normal
};

// Triangle by triangle in mesh order. A triangle whose face normal is zero
// or not finite (zero area, or non-finite corners) is dropped and counted.
Flat flatten(const ops::Mesh& mesh);

// Centres on the bounds' middle (unless `centre` is off) and, for norm > 0,
// scales so the largest bound size becomes `norm`. Without centring the
// scale is about the origin. Normals are unchanged.
void normalise(Flat& flat, bool centre, float norm);

// Material names and factors by source material id: 0 is "M_Dielectric",
// 4 "M_Ink", every other n "M_Mat{n}".
json::Value material(uint32_t id);

// The glTF document of the flattened mesh (keys in ascending byte order).
json::Value document(const Flat& flat, std::string_view name);

// The whole GLB written to `out`; an error when it would pass the format's
// 4 GiB limit. The flattened mesh must have at least one triangle.
std::variant<std::monostate, std::string> write_glb(std::ostream& out, const Flat& flat, std::string_view name);

// What an export wrote, for the report line.
struct Report {
  std::string path;
  uint64_t triangles = 0;
  uint64_t vertices = 0;
  uint64_t materials = 0;
  glm::vec3 size{0.0f};  // bound sizes after normalisation
  uint64_t dropped = 0;
};

// "wrote {path}: {t} triangles, {v} vertices, {m} material(s), bounds
// {x} x {y} x {z}\n", then a note line when triangles were dropped.
std::string report_text(const Report& report);

// Evaluates, flattens, normalises and writes the file (creating missing
// parent directories; the file appears whole or not at all). Errors: the
// evaluation's message, "the op graph evaluated to an empty mesh", a mesh
// whose triangles all have zero area, positions that leave the f32 range
// after normalisation, "create output directory: ..." and "write GLB: ...".
std::variant<Report, std::string> write(std::span<const ops::Op> ops, const std::filesystem::path& out,
                                        std::string_view name, bool centre, float norm);

}  // namespace morvane::mesh_export
