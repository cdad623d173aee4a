#include "ops/boolean.h"

#include "ops/poly_batch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>

namespace morvane::ops {
namespace {

uint8_t classify(const Plane& plane, glm::vec3 p) {
  const float t = glm::dot(plane.normal, p) - plane.w;
  if (t < -1e-5f) return kBack;
  if (t > 1e-5f) return kFront;
  return kCoplanar;
}

// The four lists of one split, in batches.
struct Split {
  BatchList coplanar_front, coplanar_back, front, back;
};

// split_poly over every polygon in order; batches wholly on one side of
// the plane move there as they are.
void split_batches(const Plane& plane, BatchList&& in, Split& out, CutBudget& budget) {
  for (Batch& batch : in) {
    switch (batch_side(plane, batch)) {
      case kFront: push(out.front, std::move(batch)); continue;
      case kBack: push(out.back, std::move(batch)); continue;
      default: break;
    }
    Batch pieces[4];  // coplanar front, coplanar back, front, back
    for (std::size_t i = 0; i < batch.polys.size(); ++i) {
      budget.polys += split_poly(plane, std::move(batch.polys[i]), pieces[0].polys, pieces[1].polys, pieces[2].polys,
                                 pieces[3].polys);
      for (Batch& b : pieces) b.tags.resize(b.polys.size(), batch.tags[i]);
    }
    BatchList* sides[4] = {&out.coplanar_front, &out.coplanar_back, &out.front, &out.back};
    for (int k = 0; k < 4; ++k) {
      if (pieces[k].polys.empty()) continue;
      bound(pieces[k]);
      push(*sides[k], std::move(pieces[k]));
    }
  }
}

// Appends the batches of `from` to `to`, in order.
void append(BatchList& to, BatchList&& from) {
  for (Batch& b : from) push(to, std::move(b));
}

void append(std::vector<Poly>& to, BatchList&& from) {
  for (Batch& b : from)
    to.insert(to.end(), std::make_move_iterator(b.polys.begin()), std::make_move_iterator(b.polys.end()));
}

// BspTree::build over batches.
void build_batches(BspTree& tree, BatchList&& polys, CutBudget& budget) {
  std::vector<std::pair<uint32_t, BatchList>> work;
  work.emplace_back(0, std::move(polys));
  while (!work.empty() && !budget.over()) {
    auto [at, list] = std::move(work.back());
    work.pop_back();
    if (list.empty()) continue;
    Split split;
    if (!tree.nodes[at].plane) {
      // The polygon that gives a node its plane stays in that node. A piece
      // cut from a sliver takes its plane from three nearly collinear
      // corners, and its other corners can lie further than 1e-5 from it:
      // split by its own plane it would hand its pieces down for ever.
      Batch& first = list.front();
      tree.nodes[at].plane = Plane{first.polys.front().normal, first.polys.front().w};
      Batch own;
      own.polys.push_back(std::move(first.polys.front()));
      own.tags.push_back(first.tags.front());
      first.polys.erase(first.polys.begin());
      first.tags.erase(first.tags.begin());
      if (first.polys.empty()) list.erase(list.begin());
      bound(own);
      push(split.coplanar_front, std::move(own));
    }
    const Plane plane = *tree.nodes[at].plane;
    split_batches(plane, std::move(list), split, budget);
    append(tree.nodes[at].polys, std::move(split.coplanar_front));
    append(tree.nodes[at].polys, std::move(split.coplanar_back));
    // The children are looked up by index: adding a node moves the array.
    for (const bool is_front : {true, false}) {
      BatchList& side = is_front ? split.front : split.back;
      if (side.empty()) continue;
      std::optional<uint32_t> child = is_front ? tree.nodes[at].front : tree.nodes[at].back;
      if (!child) {
        child = static_cast<uint32_t>(tree.nodes.size());
        tree.nodes.emplace_back();
        (is_front ? tree.nodes[at].front : tree.nodes[at].back) = child;
      }
      work.emplace_back(*child, std::move(side));
    }
  }
}

// BspTree::clip_polys over batches.
BatchList clip_batches(const BspTree& tree, BatchList&& polys, CutBudget& budget) {
  if (!tree.nodes[0].plane) return std::move(polys);
  BatchList out;
  // Tasks are taken from the top: a node's back task goes in before its
  // front task, so the front subtree's survivors come out first.
  std::vector<std::pair<uint32_t, BatchList>> work;
  work.emplace_back(0, std::move(polys));
  while (!work.empty() && !budget.over()) {
    auto [at, list] = std::move(work.back());
    work.pop_back();
    const BspNode& node = tree.nodes[at];
    if (!node.plane) {
      append(out, std::move(list));
      continue;
    }
    Split split;
    split_batches(*node.plane, std::move(list), split, budget);
    append(split.front, std::move(split.coplanar_front));
    append(split.back, std::move(split.coplanar_back));
    // Behind a leaf is inside the solid: those polygons are dropped.
    if (node.back)
      work.emplace_back(*node.back, std::move(split.back));
    else
      budget.polys -= static_cast<int64_t>(poly_count(split.back));
    if (node.front)
      work.emplace_back(*node.front, std::move(split.front));
    else
      append(out, std::move(split.front));
  }
  return out;
}

// Reverses the polygon's facing.
void flip(Poly& p) {
  std::reverse(p.verts.begin(), p.verts.end());
  p.normal = -p.normal;
  p.w = -p.w;
}

std::string over_budget(const CutBudget& budget) {
  return fmt::format("Boolean: the solids cut each other into more than {} polygons, the limit", budget.limit);
}

}  // namespace

std::vector<Poly> mesh_to_polys(const Mesh& mesh) {
  std::vector<Poly> polys;
  polys.reserve(mesh.tris.size());
  for (const Tri& t : mesh.tris) {
    auto p = Poly::make({mesh.positions[t.a], mesh.positions[t.b], mesh.positions[t.c]}, t.mat);
    if (p) polys.push_back(std::move(*p));
  }
  return polys;
}

int split_poly(const Plane& plane, Poly poly, std::vector<Poly>& coplanar_front, std::vector<Poly>& coplanar_back,
               std::vector<Poly>& front, std::vector<Poly>& back) {
  const std::size_t n = poly.verts.size();
  // Most polygons are small; the classes of larger ones go to the heap.
  uint8_t local[16];
  std::vector<uint8_t> heap;
  uint8_t* classes = local;
  if (n > 16) {
    heap.resize(n);
    classes = heap.data();
  }
  uint8_t type = kCoplanar;
  for (std::size_t i = 0; i < n; ++i) {
    classes[i] = classify(plane, poly.verts[i]);
    type |= classes[i];
  }
  switch (type) {
    case kCoplanar:
      (glm::dot(plane.normal, poly.normal) > 0.0f ? coplanar_front : coplanar_back).push_back(std::move(poly));
      return 0;
    case kFront: front.push_back(std::move(poly)); return 0;
    case kBack: back.push_back(std::move(poly)); return 0;
    default: break;
  }
  std::vector<glm::vec3> f, b;
  f.reserve(n + 1);
  b.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const uint8_t ci = classes[i], cj = classes[j];
    const glm::vec3 vi = poly.verts[i], vj = poly.verts[j];
    if (ci != kBack) f.push_back(vi);
    if (ci != kFront) b.push_back(vi);
    if ((ci | cj) == kSpanning) {
      // The ends lie more than 1e-5 on either side, so the denominator is
      // not zero for finite corners; non-finite ones cut at the middle.
      float s = (plane.w - glm::dot(plane.normal, vi)) / glm::dot(plane.normal, vj - vi);
      if (!std::isfinite(s)) s = 0.5f;
      const glm::vec3 v = vi + (vj - vi) * s;
      f.push_back(v);
      b.push_back(v);
    }
  }
  int added = -1;
  if (auto p = Poly::make(std::move(f), poly.mat)) {
    front.push_back(std::move(*p));
    ++added;
  }
  if (auto p = Poly::make(std::move(b), poly.mat)) {
    back.push_back(std::move(*p));
    ++added;
  }
  return added;
}

void BspTree::build(std::vector<Poly> polys, CutBudget& budget) {
  BatchList list;
  push_polys(list, std::move(polys), 0);
  build_batches(*this, std::move(list), budget);
}

std::vector<Poly> BspTree::clip_polys(std::vector<Poly> polys, CutBudget& budget) const {
  BatchList list;
  push_polys(list, std::move(polys), 0);
  return flatten(clip_batches(*this, std::move(list), budget));
}

void BspTree::clip_to(const BspTree& other, CutBudget& budget) {
  // One pass over the other tree for the polygons of every node, each
  // tagged with its node: a polygon's pieces never depend on the other
  // polygons in the list, and each node's survivors come out in the order
  // clipping that node's polygons alone gives them.
  BatchList all;
  for (uint32_t k = 0; k < nodes.size(); ++k) push_polys(all, std::move(nodes[k].polys), k);
  for (BspNode& node : nodes) node.polys.clear();
  BatchList kept = clip_batches(other, std::move(all), budget);
  for (Batch& b : kept)
    for (std::size_t i = 0; i < b.polys.size(); ++i) nodes[b.tags[i]].polys.push_back(std::move(b.polys[i]));
}

void BspTree::invert() {
  for (BspNode& node : nodes) {
    for (Poly& p : node.polys) flip(p);
    if (node.plane) *node.plane = Plane{-node.plane->normal, -node.plane->w};
    std::swap(node.front, node.back);
  }
}

std::vector<Poly> BspTree::all_polys() const {
  std::vector<Poly> out;
  std::vector<uint32_t> work = {0};
  while (!work.empty()) {
    const BspNode& node = nodes[work.back()];
    work.pop_back();
    out.insert(out.end(), node.polys.begin(), node.polys.end());
    if (node.back) work.push_back(*node.back);
    if (node.front) work.push_back(*node.front);
  }
  return out;
}

Built boolean(std::string_view op, const Mesh& a, const Mesh& b, CutBudget budget) {
  std::vector<Poly> pa = mesh_to_polys(a);
  std::vector<Poly> pb = mesh_to_polys(b);
  // Nothing minus or intersected with anything is nothing. The tree steps
  // below would hand back b (inside out for a difference): an empty a
  // clips nothing away.
  if (pa.empty() && (op == "difference" || op == "intersect")) return Mesh{};
  budget.polys += static_cast<int64_t>(pa.size() + pb.size());
  BspTree ta, tb;
  ta.build(std::move(pa), budget);
  tb.build(std::move(pb), budget);
  // Every step below stops early once the budget is over; the check after
  // them reports it.
  if (op == "difference") {
    ta.invert();
    ta.clip_to(tb, budget);
    tb.clip_to(ta, budget);
    tb.invert();
    tb.clip_to(ta, budget);
    tb.invert();
    ta.build(tb.all_polys(), budget);
    ta.invert();
  } else if (op == "intersect") {
    ta.invert();
    tb.clip_to(ta, budget);
    tb.invert();
    ta.clip_to(tb, budget);
    tb.clip_to(ta, budget);
    ta.build(tb.all_polys(), budget);
    ta.invert();
  } else {
    ta.clip_to(tb, budget);
    tb.clip_to(ta, budget);
    tb.invert();
    tb.clip_to(ta, budget);
    tb.invert();
    ta.build(tb.all_polys(), budget);
  }
  if (budget.over()) return over_budget(budget);

  const std::vector<Poly> polys = ta.all_polys();
  uint64_t vertices = 0;
  uint64_t triangles = 0;
  for (const Poly& p : polys) {
    vertices = count_add(vertices, p.verts.size());
    triangles = count_add(triangles, p.verts.size() - 2);
  }
  if (auto err = check_size("Boolean", vertices, triangles)) return *err;
  Mesh m;
  m.positions.reserve(vertices);
  m.uvs.reserve(vertices);
  m.tris.reserve(triangles);
  for (const Poly& p : polys) {
    const auto first = static_cast<uint32_t>(m.positions.size());
    for (const glm::vec3& v : p.verts) m.vertex(v);
    m.fan(first, static_cast<uint32_t>(p.verts.size()), p.mat);
  }
  return m;
}

}  // namespace morvane::ops
