#include "gpu/gem_walk.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "util/num.h"

namespace morvane::gem {
namespace {

constexpr float kBig = 3.4028235e38f;

// Surface-area heuristic: the expected cost of a node is one box-pair test
// plus, per triangle below it, one triangle test weighted by the chance
// (the area ratio) that a ray through the node enters the child's box.
constexpr float kNodeCost = 1.0f;
constexpr float kTriCost = 1.0f;
constexpr int kBins = 16;

// Below this depth the splits stop minding the cost and halve the range, so
// the tree stays within the shader's stack for any mesh a device can hold.
constexpr uint32_t kSahDepth = 20;

// Min/max that ignore a NaN operand, as num::min/max do, written out so
// that the binning loops inline them.
inline float lesser(float a, float b) { return (b < a || a != a) ? b : a; }
inline float greater(float a, float b) { return (b > a || a != a) ? b : a; }

struct Box {
  glm::vec3 lo{kBig};
  glm::vec3 hi{-kBig};

  void grow(const glm::vec3& p) {
    lo = {lesser(lo.x, p.x), lesser(lo.y, p.y), lesser(lo.z, p.z)};
    hi = {greater(hi.x, p.x), greater(hi.y, p.y), greater(hi.z, p.z)};
  }
  void grow(const Box& b) {
    lo = {lesser(lo.x, b.lo.x), lesser(lo.y, b.lo.y), lesser(lo.z, b.lo.z)};
    hi = {greater(hi.x, b.hi.x), greater(hi.y, b.hi.y), greater(hi.z, b.hi.z)};
  }
  // Half the surface area; zero for an empty (inverted) box.
  float half_area() const {
    const glm::vec3 e = hi - lo;
    if (!(e.x >= 0.0f && e.y >= 0.0f && e.z >= 0.0f)) return 0.0f;
    return e.x * e.y + e.y * e.z + e.z * e.x;
  }
};

struct Split {
  int axis = -1;  // -1: no split pays (or none exists)
  int bin = 0;    // the left side takes bins 0 .. bin - 1
  float cost = 0.0f;
};

class Builder {
 public:
  explicit Builder(const GemMesh& mesh) : mesh_(mesh), boxes_(mesh.tris.size()), centroids_(mesh.tris.size()) {
    order_.resize(mesh.tris.size());
    for (size_t i = 0; i < mesh.tris.size(); ++i) {
      Box b;
      for (uint32_t v : {mesh.tris[i].x, mesh.tris[i].y, mesh.tris[i].z}) b.grow(corner(v));
      boxes_[i] = b;
      centroids_[i] = (corner(mesh.tris[i].x) + corner(mesh.tris[i].y) + corner(mesh.tris[i].z)) / 3.0f;
      order_[i] = static_cast<uint32_t>(i);
    }
  }

  WalkTree build() {
    const auto n = static_cast<uint32_t>(order_.size());
    tree_.nodes.reserve(n / 2 + 1);
    tree_.tris.reserve(n);
    tree_.nodes.emplace_back();
    if (n == 1) {
      // The root is always internal: a lone triangle is both its children.
      const uint32_t leaf = emit_leaf(0, 1);
      const Box b = range_box(0, 1);
      tree_.nodes[0] = {b.lo, leaf, b.hi, 0, b.lo, leaf, b.hi, 0};
      tree_.depth = 1;
      return std::move(tree_);
    }
    fill_node(0, 0, n, 1);
    return std::move(tree_);
  }

 private:
  glm::vec3 corner(uint32_t v) const { return glm::vec3(mesh_.verts[v]); }

  Box range_box(uint32_t first, uint32_t k) const {
    Box b;
    for (uint32_t i = first; i < first + k; ++i) b.grow(boxes_[order_[i]]);
    return b;
  }

  Box centroid_box(uint32_t first, uint32_t k) const {
    Box b;
    for (uint32_t i = first; i < first + k; ++i) b.grow(centroids_[order_[i]]);
    return b;
  }

  uint32_t emit_leaf(uint32_t first, uint32_t k) {
    const auto at = static_cast<uint32_t>(tree_.tris.size());
    for (uint32_t i = first; i < first + k; ++i) {
      const uint32_t t = order_[i];
      const glm::uvec4& tri = mesh_.tris[t];
      const glm::vec3 a = corner(tri.x);
      tree_.tris.push_back({a, t, corner(tri.y) - a, 0, corner(tri.z) - a, 0});
    }
    return leaf_ref(at, k);
  }

  // The bin of a centroid coordinate; NaN lands in bin 0.
  static int bin_of(float c, float lo, float scale) {
    return std::clamp(num::saturate_cast<int>((c - lo) * scale), 0, kBins - 1);
  }

  Split best_split(uint32_t first, uint32_t k, const Box& cbox, float parent_area) const {
    std::array<std::array<Box, kBins>, 3> bins{};
    std::array<std::array<uint32_t, kBins>, 3> counts{};
    std::array<float, 3> scale{};
    for (int axis = 0; axis < 3; ++axis) {
      const float extent = cbox.hi[axis] - cbox.lo[axis];
      scale[axis] = extent > 0.0f ? static_cast<float>(kBins) / extent : 0.0f;
    }
    for (uint32_t i = first; i < first + k; ++i) {
      const uint32_t t = order_[i];
      for (int axis = 0; axis < 3; ++axis) {
        const int b = bin_of(centroids_[t][axis], cbox.lo[axis], scale[axis]);
        bins[axis][b].grow(boxes_[t]);
        ++counts[axis][b];
      }
    }
    Split best;
    best.cost = kBig;
    for (int axis = 0; axis < 3; ++axis) {
      if (!(scale[axis] > 0.0f)) continue;
      // Sweep from the right, then from the left, costing every plane.
      std::array<float, kBins> right_cost{};
      Box acc;
      uint32_t count = 0;
      for (int b = kBins - 1; b > 0; --b) {
        acc.grow(bins[axis][b]);
        count += counts[axis][b];
        right_cost[b] = acc.half_area() * static_cast<float>(count);
      }
      acc = Box{};
      count = 0;
      for (int b = 1; b < kBins; ++b) {
        acc.grow(bins[axis][b - 1]);
        count += counts[axis][b - 1];
        if (count == 0 || count == k) continue;
        const float cost =
            kNodeCost + kTriCost * (acc.half_area() * static_cast<float>(count) + right_cost[b]) / parent_area;
        if (cost < best.cost) best = {axis, b, cost};
      }
    }
    return best;
  }

  // Puts the triangles of bins below `split.bin` first; returns how many.
  uint32_t partition_bins(uint32_t first, uint32_t k, const Split& split, const Box& cbox) {
    const float lo = cbox.lo[split.axis];
    const float scale = static_cast<float>(kBins) / (cbox.hi[split.axis] - lo);
    auto begin = order_.begin() + first;
    auto mid = std::stable_partition(begin, begin + k, [&](uint32_t t) {
      return bin_of(centroids_[t][split.axis], lo, scale) < split.bin;
    });
    return static_cast<uint32_t>(mid - begin);
  }

  // Halves the range at the centroid median of its longest axis (ties by
  // triangle index, NaN last).
  uint32_t partition_median(uint32_t first, uint32_t k, const Box& cbox) {
    const glm::vec3 e = cbox.hi - cbox.lo;
    const int axis = (e.x >= e.y && e.x >= e.z) ? 0 : (e.y >= e.z ? 1 : 2);
    auto less = [&](uint32_t l, uint32_t r) {
      const float kl = num::sort_key(centroids_[l][axis]);
      const float kr = num::sort_key(centroids_[r][axis]);
      return kl < kr || (kl == kr && l < r);
    };
    const uint32_t h = k / 2;
    auto begin = order_.begin() + first;
    std::nth_element(begin, begin + h, begin + k, less);
    return h;
  }

  // A child over order_[first .. first + k): a leaf, or a new internal node.
  uint32_t child(uint32_t first, uint32_t k, const Box& box, uint32_t depth) {
    if (k == 1) return emit_leaf(first, k);
    const Box cbox = centroid_box(first, k);
    uint32_t h = 0;
    if (depth < kSahDepth) {
      const Split split = best_split(first, k, cbox, box.half_area());
      const float leaf_cost = kTriCost * static_cast<float>(k);
      if (k <= kWalkLeafMax && !(split.cost < leaf_cost)) return emit_leaf(first, k);
      if (split.axis >= 0) h = partition_bins(first, k, split, cbox);
    } else if (k <= kWalkLeafMax / 2) {
      return emit_leaf(first, k);
    }
    if (h == 0) h = partition_median(first, k, cbox);
    const auto self = static_cast<uint32_t>(tree_.nodes.size());
    tree_.nodes.emplace_back();
    fill_node(self, first, k, depth + 1, h);
    return self;
  }

  // Fills internal node `self` over order_[first .. first + k), split after
  // h triangles (h = 0: choose the split here, as for the root).
  void fill_node(uint32_t self, uint32_t first, uint32_t k, uint32_t depth, uint32_t h = 0) {
    tree_.depth = std::max(tree_.depth, depth);
    if (h == 0) {
      const Box cbox = centroid_box(first, k);
      const Split split = best_split(first, k, cbox, range_box(first, k).half_area());
      if (split.axis >= 0) h = partition_bins(first, k, split, cbox);
      if (h == 0) h = partition_median(first, k, cbox);
    }
    const Box lbox = range_box(first, h);
    const Box rbox = range_box(first + h, k - h);
    const uint32_t left = child(first, h, lbox, depth);
    const uint32_t right = child(first + h, k - h, rbox, depth);
    tree_.nodes[self] = {lbox.lo, left, lbox.hi, 0, rbox.lo, right, rbox.hi, 0};
  }

  const GemMesh& mesh_;
  std::vector<Box> boxes_;
  std::vector<glm::vec3> centroids_;
  std::vector<uint32_t> order_;
  WalkTree tree_;
};

// The expected cost of a walk through the tree: the summed areas of every
// child box over the root's (what the surface-area heuristic minimises).
float relative_area(const WalkTree& tree) {
  const WalkNode& root = tree.nodes[0];
  Box all{root.lmin, root.lmax};
  all.grow(Box{root.rmin, root.rmax});
  const float whole = all.half_area();
  if (!(whole > 0.0f)) return 0.0f;
  double sum = 0.0;
  for (const WalkNode& n : tree.nodes) sum += Box{n.lmin, n.lmax}.half_area() + Box{n.rmin, n.rmax}.half_area();
  return static_cast<float>(sum / whole);
}

// Where each of `before` sits in `after`, the same triangles (corners and
// material) in another order; empty when they are not the same triangles.
// Identical triangles pair up in index order.
std::optional<std::vector<uint32_t>> match_triangles(std::span<const glm::uvec4> before,
                                                     std::span<const glm::uvec4> after) {
  if (before.size() != after.size()) return std::nullopt;
  auto key_less = [](const glm::uvec4& a, const glm::uvec4& b) {
    return std::tie(a.x, a.y, a.z, a.w) < std::tie(b.x, b.y, b.z, b.w);
  };
  auto sorted_order = [&](std::span<const glm::uvec4> tris) {
    std::vector<uint32_t> order(tris.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t l, uint32_t r) {
      return key_less(tris[l], tris[r]) || (tris[l] == tris[r] && l < r);
    });
    return order;
  };
  const std::vector<uint32_t> from = sorted_order(before);
  const std::vector<uint32_t> to = sorted_order(after);
  std::vector<uint32_t> moved_to(before.size());
  for (size_t i = 0; i < from.size(); ++i) {
    if (before[from[i]] != after[to[i]]) return std::nullopt;
    moved_to[from[i]] = to[i];
  }
  return moved_to;
}

}  // namespace

std::variant<WalkTree, std::string> build_walk_tree(const GemMesh& mesh) {
  if (mesh.tris.empty()) return std::string("an empty mesh has nothing to walk");
  if (mesh.tris.size() > kWalkTrisMax)
    return "a mesh of " + std::to_string(mesh.tris.size()) + " triangles is more than the walk can address (" +
           std::to_string(kWalkTrisMax) + ")";
  for (size_t i = 0; i < mesh.tris.size(); ++i)
    for (uint32_t v : {mesh.tris[i].x, mesh.tris[i].y, mesh.tris[i].z})
      if (v >= mesh.verts.size())
        return "triangle " + std::to_string(i) + " names vertex " + std::to_string(v) + ", but the mesh has " +
               std::to_string(mesh.verts.size()) + " vertices";
  WalkTree tree = Builder(mesh).build();
  if (tree.depth > kWalkStack)
    return "the walk's hierarchy is " + std::to_string(tree.depth) + " levels deep, more than the shader's stack of " +
           std::to_string(kWalkStack);
  tree.built_cost = relative_area(tree);
  return tree;
}

std::optional<WalkTree> refit_walk_tree(const WalkTree& tree, std::span<const glm::uvec4> built_tris,
                                        const GemMesh& mesh) {
  if (tree.nodes.empty() || built_tris.size() != mesh.tris.size()) return std::nullopt;
  auto corner = [&](uint32_t v) { return glm::vec3(mesh.verts[v]); };
  std::optional<std::vector<uint32_t>> moved_to = match_triangles(built_tris, mesh.tris);
  if (!moved_to) return std::nullopt;
  WalkTree out = tree;
  for (WalkTri& w : out.tris) {
    if (w.tri >= moved_to->size()) return std::nullopt;
    w.tri = (*moved_to)[w.tri];
    const glm::uvec4& t = mesh.tris[w.tri];
    if (t.x >= mesh.verts.size() || t.y >= mesh.verts.size() || t.z >= mesh.verts.size()) return std::nullopt;
    const glm::vec3 a = corner(t.x);
    w.a = a;
    w.e1 = corner(t.y) - a;
    w.e2 = corner(t.z) - a;
  }
  // Children come after their parents, so one sweep from the last node up
  // finds every child's box ready.
  std::vector<Box> node_box(out.nodes.size());
  bool whole = true;
  auto box_of = [&](uint32_t ref, size_t parent) {
    Box b;
    if (is_leaf(ref)) {
      const uint32_t first = leaf_first(ref);
      if (uint64_t{first} + leaf_count(ref) > out.tris.size()) {
        whole = false;
        return b;
      }
      for (uint32_t i = first; i < first + leaf_count(ref); ++i) {
        const glm::uvec4& t = mesh.tris[out.tris[i].tri];
        for (uint32_t v : {t.x, t.y, t.z}) b.grow(corner(v));
      }
    } else if (ref > parent && ref < out.nodes.size()) {
      b = node_box[ref];
    } else {
      whole = false;
    }
    return b;
  };
  for (size_t i = out.nodes.size(); i-- > 0;) {
    WalkNode& n = out.nodes[i];
    const Box l = box_of(n.left, i);
    const Box r = box_of(n.right, i);
    if (!whole) return std::nullopt;
    n.lmin = l.lo;
    n.lmax = l.hi;
    n.rmin = r.lo;
    n.rmax = r.hi;
    node_box[i] = l;
    node_box[i].grow(r);
  }
  if (relative_area(out) > kRefitSlack * tree.built_cost) return std::nullopt;
  return out;
}

}  // namespace morvane::gem
