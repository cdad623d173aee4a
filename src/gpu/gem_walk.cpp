#include "gpu/gem_walk.h"

#include <algorithm>
#include <array>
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
  return tree;
}

}  // namespace morvane::gem
