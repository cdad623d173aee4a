#include "ops/subsurf.h"

#include "ops/weld.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

namespace morvane::ops {
namespace {

// A polygon mesh: face f's loop is corners[start[f]] ... corners[start[f + 1] - 1].
struct PolyMesh {
  std::vector<glm::vec3> positions;
  std::vector<uint32_t> start = {0};
  std::vector<uint32_t> corners;
  std::vector<uint32_t> mats;

  std::size_t faces() const { return mats.size(); }
  void add_face(std::initializer_list<uint32_t> loop, uint32_t mat) {
    corners.insert(corners.end(), loop);
    start.push_back(static_cast<uint32_t>(corners.size()));
    mats.push_back(mat);
  }
};

// An unordered vertex pair and the faces that hold it, each once.
struct Edge {
  uint32_t a = 0;  // the smaller vertex index
  uint32_t b = 0;
  uint32_t faces = 0;
  uint32_t f0 = 0;
  uint32_t f1 = 0;
  uint32_t last = UINT32_MAX;  // the last face counted
};

// Edges numbered in order of first appearance, walking each face's loop
// edges (corner k to k + 1, the last closing to the first) face by face;
// face_edges holds each corner's edge.
std::vector<Edge> number_edges(const PolyMesh& in, std::vector<uint32_t>& face_edges) {
  std::vector<Edge> edges;
  std::unordered_map<uint64_t, uint32_t> index;
  index.reserve(in.corners.size());
  face_edges.assign(in.corners.size(), 0);
  for (uint32_t f = 0; f < in.faces(); ++f) {
    const uint32_t first = in.start[f], count = in.start[f + 1] - first;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t u = in.corners[first + k], v = in.corners[first + (k + 1) % count];
      const uint32_t a = std::min(u, v), b = std::max(u, v);
      auto [it, fresh] = index.try_emplace((uint64_t{a} << 32) | b, static_cast<uint32_t>(edges.size()));
      if (fresh) edges.push_back(Edge{a, b});
      Edge& e = edges[it->second];
      if (e.last != f) {
        e.last = f;
        if (e.faces == 0) e.f0 = f;
        if (e.faces == 1) e.f1 = f;
        ++e.faces;
      }
      face_edges[first + k] = it->second;
    }
  }
  return edges;
}

// One Catmull-Clark level. New positions: the moved old vertices, then a
// point per face, then a point per edge; each old face becomes one quad per
// corner.
PolyMesh subdivide(const PolyMesh& in) {
  const auto v_count = static_cast<uint32_t>(in.positions.size());
  const auto f_count = static_cast<uint32_t>(in.faces());
  std::vector<uint32_t> face_edges;
  const std::vector<Edge> edges = number_edges(in, face_edges);

  std::vector<glm::vec3> face_points(f_count, glm::vec3(0.0f));
  for (uint32_t f = 0; f < f_count; ++f) {
    const uint32_t first = in.start[f], count = in.start[f + 1] - first;
    glm::vec3 sum(0.0f);
    for (uint32_t k = 0; k < count; ++k) sum += in.positions[in.corners[first + k]];
    // A face whose loop was lost has no point and makes no quads.
    if (count > 0) face_points[f] = sum / static_cast<float>(count);
  }

  // Per vertex, sums in the order its faces and edges are met: faces in
  // face order, edges in edge order.
  std::vector<glm::vec3> face_sum(v_count, glm::vec3(0.0f)), mid_sum(v_count, glm::vec3(0.0f)),
      border_sum(v_count, glm::vec3(0.0f));
  std::vector<uint32_t> face_n(v_count, 0), edge_n(v_count, 0), border_n(v_count, 0);
  std::vector<uint32_t> last_face(v_count, UINT32_MAX);
  for (uint32_t f = 0; f < f_count; ++f) {
    for (uint32_t c = in.start[f]; c < in.start[f + 1]; ++c) {
      const uint32_t v = in.corners[c];
      if (last_face[v] == f) continue;
      last_face[v] = f;
      face_sum[v] += face_points[f];
      ++face_n[v];
    }
  }
  std::vector<glm::vec3> edge_points(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const Edge& edge = edges[e];
    const glm::vec3 pa = in.positions[edge.a], pb = in.positions[edge.b];
    const glm::vec3 mid = (pa + pb) / 2.0f;
    edge_points[e] = edge.faces == 2 ? (pa + pb + face_points[edge.f0] + face_points[edge.f1]) / 4.0f : mid;
    for (const uint32_t v : {edge.a, edge.b}) {
      if (v == edge.b && edge.a == edge.b) break;
      mid_sum[v] += mid;
      ++edge_n[v];
      if (edge.faces == 1) {
        border_sum[v] += mid;
        ++border_n[v];
      }
    }
  }

  PolyMesh out;
  out.positions.reserve(v_count + f_count + edges.size());
  for (uint32_t v = 0; v < v_count; ++v) {
    const glm::vec3 p = in.positions[v];
    if (border_n[v] > 0) {
      out.positions.push_back((border_sum[v] + p) / static_cast<float>(border_n[v] + 1));
    } else if (face_n[v] == 0 || edge_n[v] == 0) {
      // A welded vertex on no face loop (a lost hole's) has nothing to
      // average: it stays where it is.
      out.positions.push_back(p);
    } else {
      const auto n = static_cast<float>(face_n[v]);
      const glm::vec3 f_avg = face_sum[v] / n;
      const glm::vec3 r_avg = mid_sum[v] / static_cast<float>(edge_n[v]);
      out.positions.push_back((f_avg + 2.0f * r_avg + (n - 3.0f) * p) / n);
    }
  }
  out.positions.insert(out.positions.end(), face_points.begin(), face_points.end());
  out.positions.insert(out.positions.end(), edge_points.begin(), edge_points.end());

  const uint32_t edge_base = v_count + f_count;
  out.corners.reserve(in.corners.size() * 4);
  out.start.reserve(in.corners.size() + 1);
  out.mats.reserve(in.corners.size());
  for (uint32_t f = 0; f < f_count; ++f) {
    const uint32_t first = in.start[f], count = in.start[f + 1] - first;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t before = face_edges[first + (k + count - 1) % count];
      out.add_face({in.corners[first + k], edge_base + face_edges[first + k], v_count + f, edge_base + before},
                   in.mats[f]);
    }
  }
  return out;
}

}  // namespace

Built subsurf(const Mesh& mesh, uint32_t iters) {
  Faces faces = extract_faces(mesh);
  if (faces.welded.positions.empty() || faces.faces.empty()) return mesh;

  PolyMesh poly;
  poly.positions = std::move(faces.welded.positions);
  uint64_t corners = 0;
  uint64_t fan_triangles = 0;
  for (const Face& f : faces.faces) {
    poly.corners.insert(poly.corners.end(), f.loop.begin(), f.loop.end());
    poly.start.push_back(static_cast<uint32_t>(poly.corners.size()));
    poly.mats.push_back(f.mat);
    corners += f.loop.size();
    fan_triangles += f.loop.size() >= 3 ? f.loop.size() - 2 : 0;
  }

  // The first level makes a quad per corner, each later one four per quad.
  const uint32_t levels = std::min(iters, kMaxSubsurfLevels);
  uint64_t vertices = corners;
  uint64_t triangles = fan_triangles;
  if (levels > 0) {
    const uint64_t quads = count_mul(corners, uint64_t{1} << (2 * (levels - 1)));
    vertices = count_mul(quads, 4);
    triangles = count_mul(quads, 2);
  }
  const std::string what = fmt::format("Subsurf ({} level(s) over {} faces)", levels, poly.faces());
  if (auto err = check_size(what, vertices, triangles)) return *err;

  for (uint32_t level = 0; level < levels; ++level) poly = subdivide(poly);

  Mesh out;
  out.positions.reserve(vertices);
  out.uvs.reserve(vertices);
  out.tris.reserve(triangles);
  for (uint32_t f = 0; f < poly.faces(); ++f) {
    const auto base = static_cast<uint32_t>(out.positions.size());
    for (uint32_t c = poly.start[f]; c < poly.start[f + 1]; ++c) out.vertex(poly.positions[poly.corners[c]]);
    out.fan(base, poly.start[f + 1] - poly.start[f], poly.mats[f]);
  }
  return out;
}

}  // namespace morvane::ops
