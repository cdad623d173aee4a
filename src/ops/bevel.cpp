#include "ops/bevel.h"

#include "ops/trig.h"
#include "ops/weld.h"
#include "util/num.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <glm/geometric.hpp>

namespace morvane::ops {
namespace {

// normalize(v), or zero when v has zero or non-finite length.
glm::vec3 unit_or_zero(glm::vec3 v) {
  const float length = glm::length(v);
  if (!(length > 0.0f) || !std::isfinite(length)) return glm::vec3(0.0f);
  return glm::normalize(v);
}

uint64_t pair_key(uint32_t hi, uint32_t lo) { return (uint64_t{hi} << 32) | lo; }

// A face's distinct vertices in order of first appearance over its
// triangles.
struct FaceCorners {
  std::vector<uint32_t> verts;
};

struct Strip {
  uint32_t u, v;    // welded, u < v
  uint32_t f1, f2;  // the two faces, in face order
};

struct Cap {
  std::vector<uint32_t> corners;  // output vertices, sorted by angle
  uint32_t mat = 0;
  glm::vec3 normal{0.0f};
};

// The corners of the vertex's faces sorted by angle around the cap normal;
// equal angles keep the faces' order. Empty when the normal is zero.
Cap make_cap(const Mesh& out, glm::vec3 vertex, const std::vector<uint32_t>& corners,
             const std::vector<uint32_t>& corner_mats) {
  glm::vec3 sum(0.0f);
  for (const uint32_t c : corners) sum += out.positions[c];
  const glm::vec3 m = sum / static_cast<float>(corners.size());
  const glm::vec3 n = unit_or_zero(vertex - m);
  if (n == glm::vec3(0.0f)) return {};
  const glm::vec3 ref = std::abs(n.x) >= 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  const glm::vec3 t = unit_or_zero(ref - n * glm::dot(n, ref));
  const glm::vec3 b = glm::cross(n, t);
  std::vector<std::pair<float, std::size_t>> order;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const glm::vec3 d = out.positions[corners[i]] - m;
    order.emplace_back(num::sort_key(ops::atan2(glm::dot(d, b), glm::dot(d, t))), i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  Cap cap;
  cap.normal = n;
  cap.mat = corner_mats[order.front().second];
  for (const auto& [angle, i] : order) cap.corners.push_back(corners[i]);
  return cap;
}

}  // namespace

void tri_out(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t mat, glm::vec3 reference) {
  const glm::vec3 pa = mesh.positions[a];
  const glm::vec3 n = glm::cross(mesh.positions[b] - pa, mesh.positions[c] - pa);
  if (glm::dot(n, reference) < 0.0f)
    mesh.tris.push_back(Tri{a, c, b, mat});
  else
    mesh.tris.push_back(Tri{a, b, c, mat});
}

Built bevel(const Mesh& mesh, float amount) {
  const Welded welded = weld(mesh);
  const std::vector<Region> faces = group_regions(welded);

  // Distinct vertices per face, and the (vertex, face) and (edge, face)
  // incidences, sorted so that each vertex's and each edge's faces come in
  // face order.
  std::vector<FaceCorners> corners(faces.size());
  std::vector<std::pair<uint32_t, uint32_t>> vertex_faces;
  std::vector<std::pair<uint64_t, uint32_t>> edge_faces;
  uint64_t vertices = 0;
  uint64_t triangles = 0;
  // The last face each welded vertex was listed for.
  std::vector<uint32_t> listed_for(welded.positions.size(), UINT32_MAX);
  for (uint32_t f = 0; f < faces.size(); ++f) {
    std::vector<uint32_t>& verts = corners[f].verts;
    for (const uint32_t t : faces[f].tris) {
      const auto& v = welded.tris[t].v;
      for (int k = 0; k < 3; ++k) {
        if (listed_for[v[k]] != f) {
          listed_for[v[k]] = f;
          verts.push_back(v[k]);
          vertex_faces.emplace_back(v[k], f);
        }
        const uint32_t a = v[k], b = v[(k + 1) % 3];
        edge_faces.emplace_back(pair_key(std::min(a, b), std::max(a, b)), f);
      }
    }
    vertices += verts.size();
    triangles += faces[f].tris.size();
  }
  std::sort(vertex_faces.begin(), vertex_faces.end());
  std::sort(edge_faces.begin(), edge_faces.end());
  edge_faces.erase(std::unique(edge_faces.begin(), edge_faces.end()), edge_faces.end());

  std::vector<Strip> strips;
  for (std::size_t i = 0; i < edge_faces.size();) {
    std::size_t j = i;
    while (j < edge_faces.size() && edge_faces[j].first == edge_faces[i].first) ++j;
    if (j - i == 2) {
      const uint64_t e = edge_faces[i].first;
      strips.push_back(Strip{static_cast<uint32_t>(e >> 32), static_cast<uint32_t>(e), edge_faces[i].second,
                             edge_faces[i + 1].second});
    }
    i = j;
  }
  triangles = count_add(triangles, count_mul(strips.size(), 2));
  // Caps have one corner per face at the vertex: k faces give k - 2
  // triangles at most.
  for (std::size_t i = 0; i < vertex_faces.size();) {
    std::size_t j = i;
    while (j < vertex_faces.size() && vertex_faces[j].first == vertex_faces[i].first) ++j;
    if (j - i >= 3) triangles = count_add(triangles, j - i - 2);
    i = j;
  }
  if (auto err = check_size("Bevel", vertices, triangles)) return *err;

  Mesh out;
  out.positions.reserve(vertices);
  out.uvs.reserve(vertices);
  out.tris.reserve(triangles);
  std::unordered_map<uint64_t, uint32_t> corner_of;  // (face, welded vertex) -> output vertex
  corner_of.reserve(vertices);
  for (uint32_t f = 0; f < faces.size(); ++f) {
    const std::vector<uint32_t>& verts = corners[f].verts;
    glm::vec3 sum(0.0f);
    for (const uint32_t v : verts) sum += welded.positions[v];
    const glm::vec3 centre = sum / static_cast<float>(verts.size());
    for (const uint32_t v : verts) {
      const glm::vec3 p = welded.positions[v];
      const float dist = glm::length(centre - p);
      // The 0.9 keeps a corner from crossing the face's centre; an amount
      // of zero or less (or NaN) leaves it on its vertex instead of growing
      // the face outward.
      const glm::vec3 corner = p + unit_or_zero(centre - p) * std::min(num::max(amount, 0.0f), 0.9f * dist);
      corner_of.emplace(pair_key(f, v), out.vertex(corner));
    }
    for (const uint32_t t : faces[f].tris) {
      const WeldedTri& w = welded.tris[t];
      out.tris.push_back(Tri{corner_of.at(pair_key(f, w.v[0])), corner_of.at(pair_key(f, w.v[1])),
                             corner_of.at(pair_key(f, w.v[2])), w.mat});
    }
  }

  for (const Strip& s : strips) {
    const glm::vec3 reference = unit_or_zero(faces[s.f1].normal + faces[s.f2].normal);
    const uint32_t u1 = corner_of.at(pair_key(s.f1, s.u)), v1 = corner_of.at(pair_key(s.f1, s.v));
    const uint32_t u2 = corner_of.at(pair_key(s.f2, s.u)), v2 = corner_of.at(pair_key(s.f2, s.v));
    const uint32_t mat = faces[s.f1].mat;
    tri_out(out, u1, v1, v2, mat, reference);
    tri_out(out, u1, v2, u2, mat, reference);
  }

  std::vector<uint32_t> cap_corners, cap_mats;
  for (std::size_t i = 0; i < vertex_faces.size();) {
    std::size_t j = i;
    while (j < vertex_faces.size() && vertex_faces[j].first == vertex_faces[i].first) ++j;
    if (j - i >= 3) {
      const uint32_t v = vertex_faces[i].first;
      cap_corners.clear();
      cap_mats.clear();
      for (std::size_t k = i; k < j; ++k) {
        cap_corners.push_back(corner_of.at(pair_key(vertex_faces[k].second, v)));
        cap_mats.push_back(faces[vertex_faces[k].second].mat);
      }
      const Cap cap = make_cap(out, welded.positions[v], cap_corners, cap_mats);
      for (std::size_t k = 1; k + 1 < cap.corners.size(); ++k)
        tri_out(out, cap.corners[0], cap.corners[k], cap.corners[k + 1], cap.mat, cap.normal);
    }
    i = j;
  }
  return out;
}

}  // namespace morvane::ops
