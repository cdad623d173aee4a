/*
 * Builds a bounding-volume hierarchy over a triangle mesh for a GPU tracer, and checks a finished
 * mesh against the shader's traversal rules. Builder caches each triangle's centroid and box, then
 * splits ranges of a triangle order at the median along the widest centroid axis. It appends nodes
 * in pre-order, so a left child sits right after its parent and the parent's a field names the
 * right child. build_any then reorders the caller's triangles by that order, so a leaf's a and
 * count name a contiguous triangle range. assemble and assemble_smooth package vertices, normals
 * and the hierarchy into a GemMesh, and check walks it as the shader would.
 */
#include "gpu/gem_mesh.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <utility>

#include <glm/geometric.hpp>

#include "util/num.h"

namespace morvane::gem {
namespace {

// The largest finite float; starting bmin here and bmax at its negative lets the first real box
// replace both.
constexpr float kBig = 3.4028235e38f;

// The shader's traversal stack holds this many pending nodes.
constexpr size_t kTraversalStack = 48;

glm::vec3 position(const glm::vec3& p) { return p; }
glm::vec3 position(const glm::vec4& p) { return glm::vec3(p); }

// Min/max that ignore a NaN operand (as fminf/fmaxf), so one broken vertex
// cannot poison a whole box; written out so the compiler inlines them.
inline float fmin_(float a, float b) { return (b < a || a != a) ? b : a; }
// Example: fmin_(NaN, 2) and fmin_(2, NaN) both give 2; only two NaNs give NaN.
inline float fmax_(float a, float b) { return (b > a || a != a) ? b : a; }
glm::vec3 vmin(glm::vec3 a, glm::vec3 b) { return {fmin_(a.x, b.x), fmin_(a.y, b.y), fmin_(a.z, b.z)}; }
glm::vec3 vmax(glm::vec3 a, glm::vec3 b) { return {fmax_(a.x, b.x), fmax_(a.y, b.y), fmax_(a.z, b.z)}; }

// Borrows the positions through a span, so the vertex array must outlive the builder. Indices are
// not checked here; build_any checks them first.
template <class P>
class Builder {
 public:
  // Triangle i keeps slot i in centroids_ and boxes_, and only order_ is permuted by build. The w
  // component of each triangle is ignored.
  Builder(std::span<const P> positions, const std::vector<glm::uvec4>& tris)
      : positions_(positions), centroids_(tris.size()), boxes_(tris.size()), order_(tris.size()) {
    for (size_t i = 0; i < tris.size(); ++i) {
      const glm::uvec4& t = tris[i];
      glm::vec3 a = corner(t.x), b = corner(t.y), c = corner(t.z);
      centroids_[i] = (a + b + c) / 3.0f;
      boxes_[i] = {vmin(vmin(a, b), c), vmax(vmax(a, b), c)};
      order_[i] = static_cast<uint32_t>(i);
    }
    // Only a capacity guess; nodes_ grows as needed.
    nodes_.reserve(tris.size() / 2);
  }

  // Recursive build over order_[first .. first + k); returns the node index.
  uint32_t build(uint32_t first, uint32_t k) {
    // The node is appended before recursing, so its index comes before both subtrees, which follow
    // it in pre-order.
    uint32_t self = static_cast<uint32_t>(nodes_.size());
    BvhNode node;
    node.bmin = glm::vec3(kBig);
    node.bmax = glm::vec3(-kBig);
    for (uint32_t i = first; i < first + k; ++i) {
      const Box& box = boxes_[order_[i]];
      node.bmin = vmin(node.bmin, box.lo);
      node.bmax = vmax(node.bmax, box.hi);
    }
    nodes_.push_back(node);
    // A leaf stores its start in order_ and its size. An inner node's count is not written here,
    // and check treats count 0 as an inner node. With no triangles at all, the root is a leaf of
    // count 0 with an inverted box.
    if (k <= kLeafSize) {
      nodes_[self].a = first;
      nodes_[self].count = k;
      return self;
    }
    int axis = split_axis(first, k);
    // Ties (and NaN, keyed as +infinity) fall back to the triangle's input
    // position: one total order, so the result never depends on the sort.
    auto less = [&](uint32_t l, uint32_t r) {
      float kl = num::sort_key(centroids_[l][axis]);
      float kr = num::sort_key(centroids_[r][axis]);
      return kl < kr || (kl == kr && l < r);
    };
    // The same result as sorting the whole range: under a total order the
    // median partition fixes which triangles go to each side, a child that
    // splits again sorts its own range, and a child that becomes a leaf is
    // sorted here. Partitioning keeps the build O(n log n).
    uint32_t h = k / 2;
    // h = k / 2 puts the odd triangle on the right: k = 7 gives 3 on the left and 4 on the right.
    auto begin = order_.begin() + first;
    std::nth_element(begin, begin + h, begin + k, less);
    if (h <= kLeafSize) std::sort(begin, begin + h, less);
    if (k - h <= kLeafSize) std::sort(begin + h, begin + k, less);
    build(first, h);  // the left child lands at self + 1
    uint32_t right = build(first + h, k - h);
    // Only the right child's index is stored; the left child is implied by self + 1.
    nodes_[self].a = right;
    return self;
  }

  // Moves the nodes out, so call it once, after build.
  std::vector<BvhNode> take_nodes() { return std::move(nodes_); }
  const std::vector<uint32_t>& order() const { return order_; }

 private:
  glm::vec3 corner(uint32_t v) const { return position(positions_[v]); }

  // x when its extent is at least y's and z's, else y when at least z's,
  // else z.
  int split_axis(uint32_t first, uint32_t k) const {
    glm::vec3 lo(kBig), hi(-kBig);
    for (uint32_t i = first; i < first + k; ++i) {
      lo = vmin(lo, centroids_[order_[i]]);
      hi = vmax(hi, centroids_[order_[i]]);
    }
    // Ties go to the earlier axis: extents (2, 2, 1) choose x.
    glm::vec3 e = hi - lo;
    if (e.x >= e.y && e.x >= e.z) return 0;
    if (e.y >= e.z) return 1;
    return 2;
  }

  struct Box {
    glm::vec3 lo, hi;
  };

  std::span<const P> positions_;
  std::vector<glm::vec3> centroids_;
  std::vector<Box> boxes_;  // per triangle
  std::vector<uint32_t> order_;
  std::vector<BvhNode> nodes_;
};

// Checks only x, y and z, and stops at the first index out of range, naming its triangle; an empty
// list passes.
std::optional<std::string> check_indices(size_t vertex_count, const std::vector<glm::uvec4>& tris) {
  for (size_t i = 0; i < tris.size(); ++i)
    for (uint32_t v : {tris[i].x, tris[i].y, tris[i].z})
      if (v >= vertex_count)
        return "triangle " + std::to_string(i) + " names vertex " + std::to_string(v) + ", but the mesh has " +
               std::to_string(vertex_count) + " vertices";
  return std::nullopt;
}

// On an index error, tris is left untouched. On success it is replaced by the same triangles in
// leaf order, so leaf ranges index it directly.
template <class P>
std::variant<std::vector<BvhNode>, std::string> build_any(std::span<const P> positions,
                                                          std::vector<glm::uvec4>& tris) {
  if (auto e = check_indices(positions.size(), tris)) return *e;
  Builder<P> builder(positions, tris);
  builder.build(0, static_cast<uint32_t>(tris.size()));
  std::vector<glm::uvec4> ordered;
  ordered.reserve(tris.size());
  for (uint32_t i : builder.order()) ordered.push_back(tris[i]);
  tris = std::move(ordered);
  return builder.take_nodes();
}

}  // namespace

std::variant<std::vector<BvhNode>, std::string> build_bvh(std::span<const glm::vec3> positions,
                                                          std::vector<glm::uvec4>& tris) {
  return build_any(positions, tris);
}

std::variant<std::vector<BvhNode>, std::string> build_bvh(std::span<const glm::vec4> verts,
                                                          std::vector<glm::uvec4>& tris) {
  return build_any(verts, tris);
}

// Rejects a vertex/normal count mismatch before building; pbr, bmin and bmax are stored as given,
// unchecked.
std::variant<GemMesh, std::string> assemble(std::vector<glm::vec4> verts, std::vector<glm::vec4> norms,
                                            std::vector<glm::uvec4> tris, std::vector<PbrMat> pbr, glm::vec3 bmin,
                                            glm::vec3 bmax) {
  if (verts.size() != norms.size())
    return "the mesh has " + std::to_string(verts.size()) + " vertices but " + std::to_string(norms.size()) +
           " normals";
  auto nodes = build_bvh(std::span<const glm::vec4>(verts), tris);
  if (auto* e = std::get_if<std::string>(&nodes)) return *e;
  GemMesh mesh;
  mesh.verts = std::move(verts);
  mesh.norms = std::move(norms);
  mesh.tris = std::move(tris);
  mesh.nodes = std::get<std::vector<BvhNode>>(std::move(nodes));
  mesh.pbr = std::move(pbr);
  mesh.bmin = bmin;
  mesh.bmax = bmax;
  return mesh;
}

// The unnormalised cross product weights each face by its area. Example: a = (0,0,0), b = (1,0,0),
// c = (0,1,0) adds (0,0,1), whose length is twice the area. Triangles with an index out of range
// are skipped, vertices whose sum is zero or non-finite keep a zero normal, and w is always 0.
std::vector<glm::vec4> summed_face_normals(std::span<const glm::vec4> verts, std::span<const glm::uvec4> tris) {
  std::vector<glm::vec3> sum(verts.size(), glm::vec3(0.0f));
  for (const glm::uvec4& t : tris) {
    if (t.x >= verts.size() || t.y >= verts.size() || t.z >= verts.size()) continue;
    const glm::vec3 a(verts[t.x]), b(verts[t.y]), c(verts[t.z]);
    const glm::vec3 n = glm::cross(b - a, c - a);
    sum[t.x] += n;
    sum[t.y] += n;
    sum[t.z] += n;
  }
  std::vector<glm::vec4> out(verts.size(), glm::vec4(0.0f));
  for (size_t i = 0; i < sum.size(); ++i) {
    const float len = glm::length(sum[i]);
    if (len > 0.0f && std::isfinite(len)) out[i] = glm::vec4(sum[i] / len, 0.0f);
  }
  return out;
}

std::variant<GemMesh, std::string> assemble_smooth(std::vector<glm::vec4> verts, std::vector<glm::uvec4> tris) {
  std::vector<glm::vec4> norms = summed_face_normals(verts, tris);
  // An empty mesh gets a zero box; otherwise the box starts at the first vertex, so no sentinel
  // values are needed.
  glm::vec3 lo(0.0f), hi(0.0f);
  if (!verts.empty()) {
    lo = hi = glm::vec3(verts.front());
    for (const glm::vec4& v : verts) {
      lo = glm::vec3(num::min(lo.x, v.x), num::min(lo.y, v.y), num::min(lo.z, v.z));
      hi = glm::vec3(num::max(hi.x, v.x), num::max(hi.y, v.y), num::max(hi.z, v.z));
    }
  }
  return assemble(std::move(verts), std::move(norms), std::move(tris), {}, lo, hi);
}

// Rejects, in this order: no triangles, a vertex/normal mismatch, bad indices, no nodes, then
// faults found by walking the tree.
std::optional<std::string> check(const GemMesh& mesh) {
  if (mesh.tris.empty()) return std::string("the mesh has no triangles");
  if (mesh.verts.size() != mesh.norms.size())
    return "the mesh has " + std::to_string(mesh.verts.size()) + " vertices but " +
           std::to_string(mesh.norms.size()) + " normals";
  if (auto e = check_indices(mesh.verts.size(), mesh.tris)) return e;
  if (mesh.nodes.empty()) return std::string("the mesh has no hierarchy");
  // Walk the tree as the shader does and count how often each triangle is
  // reached.
  std::vector<uint8_t> seen(mesh.tris.size(), 0);
  // Each entry holds a node index and its depth, counted from 1 at the root.
  std::vector<std::pair<uint32_t, size_t>> stack = {{0u, size_t{1}}};
  while (!stack.empty()) {
    auto [i, depth] = stack.back();
    stack.pop_back();
    // Depth is the number of nodes on the path from the root, so a path of 49 nodes fails.
    if (depth > kTraversalStack) return "the hierarchy is deeper than " + std::to_string(kTraversalStack);
    const BvhNode& n = mesh.nodes[i];
    if (n.count == 0) {
      // Children come after their parent in pre-order, which also rules out
      // cycles.
      if (i + 1 >= mesh.nodes.size() || n.a <= i + 1 || n.a >= mesh.nodes.size())
        return "node " + std::to_string(i) + " has children outside the hierarchy";
      // The right child is pushed first, so the left is popped next and the walk visits in
      // pre-order.
      stack.push_back({n.a, depth + 1});
      stack.push_back({i + 1, depth + 1});
      continue;
    }
    // Widened to 64 bits so that a + count cannot wrap past the bound.
    if (uint64_t{n.a} + n.count > mesh.tris.size())
      return "leaf " + std::to_string(i) + " reaches past the last triangle";
    // seen counts visits, and a second visit to any triangle fails at once.
    for (uint32_t t = n.a; t < n.a + n.count; ++t)
      if (seen[t]++ != 0) return "triangle " + std::to_string(t) + " lies in two leaves";
  }
  // Together with the check above, this requires each triangle to lie in exactly one leaf.
  for (size_t t = 0; t < seen.size(); ++t)
    if (seen[t] == 0) return "triangle " + std::to_string(t) + " lies in no leaf";
  return std::nullopt;
}

// Built-in ids index the names table directly; reserved and imported ids get their kind's name.
std::string_view material_name(uint32_t material_id) {
  static constexpr std::array<std::string_view, kBuiltInCount> names = {
      "dielectric", "carbon",        "sand-gold", "steel",     "velvet",    "sapphire",   "gold",
      "concrete",   "clay",          "card-0",    "card-1",    "card-2",    "obsidian",   "cobalt-emitter",
      "anodized",   "anodized-black", "rope",     "card-3",    "card-4",    "card-5",     "card-6",
      "rubber",     "hub",           "hot-emitter", "rock",    "raw-metal", "can",        "cherry",
      "cherry-stem", "porcelain",
  };
  switch (kind_of(material_id)) {
    case MaterialKind::BuiltIn: return names[material_id];
    case MaterialKind::Reserved: return "reserved";
    case MaterialKind::Imported: return "imported";
  }
  // Reached only if kind_of returns a value outside the three enumerators.
  return "imported";
}

}  // namespace morvane::gem
