/*
 * Derives the marching-cubes table when the program runs instead of storing it. build_case takes
 * one corner pattern. Face by face, it links the cube edges whose two corners disagree, walks the
 * links into closed loops, orients each loop against the inside corners and fans it into
 * triangles. build_all runs this for all 256 patterns, and cube_cases keeps the result in a
 * function-local static.
 */
#include "mark/cube_cases.h"

#include <algorithm>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace morvane::mark {
namespace {

glm::vec3 corner_pos(int c) { return {float(c & 1), float((c >> 1) & 1), float((c >> 2) & 1)}; }

// Linear search of kEdgeCorners. It returns -1 when two corners share no edge, which the face
// cycles cannot produce because they pair neighbouring corners.
int edge_between(int a, int b) {
  for (int e = 0; e < 12; ++e) {
    const auto& ec = kEdgeCorners[static_cast<size_t>(e)];
    if ((ec[0] == a && ec[1] == b) || (ec[0] == b && ec[1] == a)) return e;
  }
  return -1;
}

// The six faces, each as its four corners in cyclic order.
constexpr std::array<std::array<int, 4>, 6> kFaces{{
    {0, 2, 6, 4}, {1, 3, 7, 5},  // x = 0, x = 1
    {0, 1, 5, 4}, {2, 3, 7, 6},  // y = 0, y = 1
    {0, 1, 3, 2}, {4, 5, 7, 6},  // z = 0, z = 1
}};

glm::vec3 edge_mid(int e) {
  const auto& ec = kEdgeCorners[static_cast<size_t>(e)];
  return 0.5f * (corner_pos(ec[0]) + corner_pos(ec[1]));
}

CubeCase build_case(int bits) {
  auto inside = [&](int c) { return (bits >> c) & 1; };
  // Two neighbours per crossed edge, one from each face it borders.
  std::array<std::array<int, 2>, 12> link;
  for (auto& l : link) l = {-1, -1};
  // Each crossed edge borders two faces, and each face links it once, so every crossed edge ends
  // with exactly two neighbours.
  auto join = [&](int a, int b) {
    for (int e : {a, b}) {
      const int other = e == a ? b : a;
      if (link[static_cast<size_t>(e)][0] < 0)
        link[static_cast<size_t>(e)][0] = other;
      else
        link[static_cast<size_t>(e)][1] = other;
    }
  };
  for (const auto& f : kFaces) {
    std::array<int, 4> edges{};
    int crossed = 0;
    for (int k = 0; k < 4; ++k) {
      const int a = f[static_cast<size_t>(k)], b = f[static_cast<size_t>((k + 1) % 4)];
      edges[static_cast<size_t>(k)] = edge_between(a, b);
      // Going round a face, the inside flag changes an even number of times, so crossed is 0, 2 or
      // 4.
      crossed += inside(a) != inside(b);
    }
    if (crossed == 2) {
      int first = -1;
      for (int k = 0; k < 4; ++k) {
        const int a = f[static_cast<size_t>(k)], b = f[static_cast<size_t>((k + 1) % 4)];
        if (inside(a) == inside(b)) continue;
        if (first < 0)
          first = edges[static_cast<size_t>(k)];
        else
          join(first, edges[static_cast<size_t>(k)]);
      }
    } else if (crossed == 4) {
      // Diagonal inside corners: cut each one off on its own.
      for (int k = 0; k < 4; ++k)
        if (inside(f[static_cast<size_t>(k)]))
          join(edges[static_cast<size_t>((k + 3) % 4)], edges[static_cast<size_t>(k)]);
    }
  }

  CubeCase out;
  std::array<bool, 12> used{};
  for (int start = 0; start < 12; ++start) {
    if (used[static_cast<size_t>(start)] || link[static_cast<size_t>(start)][0] < 0) continue;
    std::vector<int> loop;
    int prev = -1, at = start;
    while (at >= 0 && !used[static_cast<size_t>(at)]) {
      used[static_cast<size_t>(at)] = true;
      loop.push_back(at);
      const auto& l = link[static_cast<size_t>(at)];
      // At the start prev is -1 and the walk takes l[0]. After that it takes whichever neighbour
      // it did not come from.
      const int next = l[0] != prev ? l[0] : l[1];
      prev = at;
      at = next;
    }
    // Example: bits = 1 (corner 0 inside) crosses edges 0, 4 and 8, giving one three-edge loop and
    // one triangle. bits = 0 or 255 crosses nothing and gets no triangles.
    if (loop.size() < 3) continue;
    // Orient the loop so its area vector points from inside to outside.
    glm::vec3 area(0.0f), outward(0.0f);
    // The sum of cross products of consecutive midpoints is twice the loop's area vector, whatever
    // the origin.
    for (size_t i = 0; i < loop.size(); ++i)
      area += glm::cross(edge_mid(loop[i]), edge_mid(loop[(i + 1) % loop.size()]));
    for (int e : loop) {
      const auto& ec = kEdgeCorners[static_cast<size_t>(e)];
      const int in = inside(ec[0]) ? ec[0] : ec[1], out_c = inside(ec[0]) ? ec[1] : ec[0];
      outward += corner_pos(out_c) - corner_pos(in);
    }
    if (glm::dot(area, outward) < 0.0f) std::reverse(loop.begin(), loop.end());
    // A loop of n edges fans into n - 2 triangles from loop[0].
    for (size_t i = 1; i + 1 < loop.size(); ++i)
      out.tris.push_back({static_cast<uint8_t>(loop[0]), static_cast<uint8_t>(loop[i]),
                          static_cast<uint8_t>(loop[i + 1])});
  }
  return out;
}

std::array<CubeCase, 256> build_all() {
  std::array<CubeCase, 256> cases;
  for (int bits = 0; bits < 256; ++bits) cases[static_cast<size_t>(bits)] = build_case(bits);
  return cases;
}

}  // namespace

const std::array<CubeCase, 256>& cube_cases() {
  static const std::array<CubeCase, 256> cases = build_all();
  return cases;
}

}  // namespace morvane::mark
