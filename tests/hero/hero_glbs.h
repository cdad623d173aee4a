// Small GLB files for the hero tests, made by code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "gltf/glb_builder.h"

namespace morvane::testing {

// A box from `lo` to `hi` (twelve triangles, outward winding).
inline std::filesystem::path write_box(const std::filesystem::path& file, glm::vec3 lo, glm::vec3 hi) {
  GlbBuilder b(kOneMeshDoc);
  std::vector<float> p;
  for (int i = 0; i < 8; ++i) {
    p.push_back(i & 1 ? hi.x : lo.x);
    p.push_back(i & 2 ? hi.y : lo.y);
    p.push_back(i & 4 ? hi.z : lo.z);
  }
  const std::vector<uint16_t> idx = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  b.set("/meshes/0/primitives/0/attributes/POSITION", std::to_string(b.floats(p, 3)));
  b.set("/meshes/0/primitives/0/indices", std::to_string(b.u16s(idx)));
  return b.write(file);
}

// A file whose scene holds one node without a mesh: no triangles at all.
inline std::filesystem::path write_empty(const std::filesystem::path& file) {
  GlbBuilder b(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{}]})");
  return b.write(file);
}

}  // namespace morvane::testing
