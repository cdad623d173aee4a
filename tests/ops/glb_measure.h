// Measures the solid in a GLB written by --export-glb: the signed volume
// enclosed by its triangles (positive when they face outward), the surface
// area per material name, the triangle count and the bounds, all from the
// file's accessors as stored.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "gltf/glb_support.h"

namespace morvane::testing {

struct Measured {
  double volume = 0;
  std::map<std::string, double> area;  // by material name ("M_Mat1", "M_Dielectric", ...)
  std::size_t triangles = 0;
  glm::dvec3 lo{0.0};
  glm::dvec3 hi{0.0};

  double total_area() const {
    double sum = 0;
    for (const auto& [name, a] : area) sum += a;
    return sum;
  }
};

// The unsigned 32-bit values of an index accessor.
inline std::vector<uint32_t> accessor_u32(const GlbFile& g, std::size_t accessor) {
  const json::Value& a = g.doc.find("accessors")->items()[accessor];
  EXPECT_EQ(a.find("componentType")->number().u, 5125u);
  const json::Value& view = g.doc.find("bufferViews")->items()[a.find("bufferView")->number().u];
  const std::size_t count = a.find("count")->number().u;
  const std::size_t offset = view.find("byteOffset")->number().u;
  std::vector<uint32_t> out(count);
  EXPECT_LE(offset + count * 4, g.bin.size());
  if (offset + count * 4 <= g.bin.size()) std::memcpy(out.data(), g.bin.data() + offset, count * 4);
  return out;
}

inline Measured measure(const GlbFile& g) {
  Measured m;
  const std::vector<float> p = accessor_floats(g, 0, 3);
  auto at = [&](uint32_t i) { return glm::dvec3(p[3 * i], p[3 * i + 1], p[3 * i + 2]); };
  const std::vector<json::Value>& materials = g.doc.find("materials")->items();
  for (const json::Value& prim : g.doc.pointer("/meshes/0/primitives")->items()) {
    const std::string name(materials[prim.find("material")->number().u].find("name")->str());
    const std::vector<uint32_t> idx = accessor_u32(g, prim.find("indices")->number().u);
    for (std::size_t k = 0; k + 2 < idx.size(); k += 3) {
      const glm::dvec3 a = at(idx[k]), b = at(idx[k + 1]), c = at(idx[k + 2]);
      m.volume += glm::dot(a, glm::cross(b, c)) / 6.0;
      m.area[name] += glm::length(glm::cross(b - a, c - a)) / 2.0;
      ++m.triangles;
    }
  }
  const std::vector<double> lo = numbers(*g.doc.pointer("/accessors/0/min"));
  const std::vector<double> hi = numbers(*g.doc.pointer("/accessors/0/max"));
  m.lo = {lo[0], lo[1], lo[2]};
  m.hi = {hi[0], hi[1], hi[2]};
  return m;
}

inline Measured measure(const std::filesystem::path& glb) { return measure(read_glb(glb)); }

}  // namespace morvane::testing
