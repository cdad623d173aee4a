// Polygon lists of the boolean operator held in small batches with bounds,
// so that a plane can send a whole batch to one side without classifying
// its polygons one by one. Batches keep the polygons' order, and a batch is
// only sent whole when every corner would classify the same way on its own,
// so the lists come out exactly as a polygon-by-polygon walk makes them.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "ops/boolean.h"
#include "ops/mesh.h"

namespace morvane::ops {

// Each polygon carries a tag: the tree node it came from, when one pass
// clips the polygons of many nodes at once.
struct Batch {
  std::vector<Poly> polys;
  std::vector<uint32_t> tags;
  glm::vec3 lo{0.0f};
  glm::vec3 hi{0.0f};
  bool bounded = false;  // every corner finite, and lo/hi bound them
};

using BatchList = std::vector<Batch>;

inline constexpr std::size_t kBatchSize = 32;

// Recomputes the batch's bounds.
void bound(Batch& batch);

// Appends the batch (not empty), merged into the last one when both fit
// in one batch.
void push(BatchList& list, Batch&& batch);

// Appends the polygons in order, all with the same tag.
void push_polys(BatchList& list, std::vector<Poly>&& polys, uint32_t tag);

// The polygons in order.
std::vector<Poly> flatten(BatchList&& list);
std::size_t poly_count(const BatchList& list);

// kFront or kBack when every corner of the batch certainly classifies that
// way against the plane (t beyond 1e-5 by more than the rounding of t),
// else kSpanning: look at each polygon.
uint8_t batch_side(const Plane& plane, const Batch& batch);

}  // namespace morvane::ops
