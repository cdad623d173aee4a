#include "ops/poly_batch.h"

#include <cmath>

#include <glm/common.hpp>

namespace morvane::ops {

void bound(Batch& batch) {
  batch.bounded = true;
  bool first = true;
  for (const Poly& p : batch.polys) {
    for (const glm::vec3& v : p.verts) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) batch.bounded = false;
      batch.lo = first ? v : glm::min(batch.lo, v);
      batch.hi = first ? v : glm::max(batch.hi, v);
      first = false;
    }
  }
}

void push(BatchList& list, Batch&& batch) {
  if (list.empty() || list.back().polys.size() + batch.polys.size() > kBatchSize) {
    list.push_back(std::move(batch));
    return;
  }
  Batch& last = list.back();
  last.polys.insert(last.polys.end(), std::make_move_iterator(batch.polys.begin()),
                    std::make_move_iterator(batch.polys.end()));
  last.tags.insert(last.tags.end(), batch.tags.begin(), batch.tags.end());
  last.lo = glm::min(last.lo, batch.lo);
  last.hi = glm::max(last.hi, batch.hi);
  last.bounded = last.bounded && batch.bounded;
}

void push_polys(BatchList& list, std::vector<Poly>&& polys, uint32_t tag) {
  for (std::size_t at = 0; at < polys.size(); at += kBatchSize) {
    Batch b;
    const std::size_t end = std::min(polys.size(), at + kBatchSize);
    b.polys.assign(std::make_move_iterator(polys.begin() + static_cast<std::ptrdiff_t>(at)),
                   std::make_move_iterator(polys.begin() + static_cast<std::ptrdiff_t>(end)));
    b.tags.assign(b.polys.size(), tag);
    bound(b);
    push(list, std::move(b));
  }
}

std::vector<Poly> flatten(BatchList&& list) {
  std::vector<Poly> out;
  out.reserve(poly_count(list));
  for (Batch& b : list) out.insert(out.end(), std::make_move_iterator(b.polys.begin()), std::make_move_iterator(b.polys.end()));
  return out;
}

std::size_t poly_count(const BatchList& list) {
  std::size_t n = 0;
  for (const Batch& b : list) n += b.polys.size();
  return n;
}

uint8_t batch_side(const Plane& plane, const Batch& batch) {
  if (!batch.bounded) return kSpanning;
  // The range of n . p - w over the box, in double (exact enough), and a
  // bound on the rounding of the f32 t = dot(n, p) - w of any corner in it:
  // four roundings of terms at most sum |n_i p_i| + |w|, each within 2^-24,
  // taken with a fourfold margin.
  double lowest = -double{plane.w};
  double highest = -double{plane.w};
  double magnitude = std::abs(double{plane.w});
  for (int i = 0; i < 3; ++i) {
    const double n = plane.normal[i];
    const double lo = batch.lo[i], hi = batch.hi[i];
    lowest += n > 0 ? n * lo : n * hi;
    highest += n > 0 ? n * hi : n * lo;
    magnitude += std::abs(n) * std::max(std::abs(lo), std::abs(hi));
  }
  const double eps = double{1e-5f};
  const double rounding = 1e-6 * magnitude;
  // NaN planes fail both tests.
  if (highest < -eps - rounding) return kBack;
  if (lowest > eps + rounding) return kFront;
  return kSpanning;
}

}  // namespace morvane::ops
