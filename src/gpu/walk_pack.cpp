#include "gpu/walk_pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "util/num.h"

namespace morvane::gem {
namespace {

constexpr std::array<GridRounding, 4> kRoundings = {
    GridRounding{false, false}, GridRounding{true, false}, GridRounding{false, true}, GridRounding{true, true}};
constexpr int64_t kGridSteps = int64_t{kWalkGridMax} + 1;

// A value below the smallest normal float as a device that flushes reads it.
float flushed(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? std::copysign(0.0f, v) : v; }

float as_read(float v, GridRounding how) { return how.flush ? flushed(v) : v; }

// Where corner q lies relative to x, however the device rounds (x read as
// the device reads it): decided from the exact value when it is clearly
// apart from x, which is nearly always, and otherwise by forming the corner
// every way. Any rounding is within two units in the last place of the
// largest magnitude involved, and a flush moves each value by less than the
// smallest normal float.
enum class Side { Below, Above, Unsure };

Side side_of(float origin, float step, uint32_t q, float x) {
  const double offset = static_cast<double>(q) * double{step};
  const double exact = double{origin} + offset;
  const double largest = std::max({std::abs(double{origin}), std::abs(offset), std::abs(exact)});
  if (!(largest < std::numeric_limits<float>::max() / 2.0)) return Side::Unsure;
  const double slack = largest * 0x1p-22 + 4.0 * std::numeric_limits<float>::min();
  if (exact + slack < x) return Side::Below;
  if (exact - slack > x) return Side::Above;
  return Side::Unsure;
}

bool at_or_below(float origin, float step, uint32_t q, float x) {
  const Side side = side_of(origin, step, q, x);
  if (side != Side::Unsure) return side == Side::Below;
  return std::all_of(kRoundings.begin(), kRoundings.end(),
                     [&](GridRounding how) { return grid_corner(origin, step, q, how) <= as_read(x, how); });
}
bool at_or_above(float origin, float step, uint32_t q, float x) {
  const Side side = side_of(origin, step, q, x);
  if (side != Side::Unsure) return side == Side::Above;
  return std::all_of(kRoundings.begin(), kRoundings.end(),
                     [&](GridRounding how) { return grid_corner(origin, step, q, how) >= as_read(x, how); });
}

// The first q in [0, kGridSteps) where `holds` fails (kGridSteps if none),
// for a `holds` that is true up to some q and false from there on. Starts
// at the guess and widens by doubling, so a good guess costs a few tests.
template <class Holds>
int64_t first_failing(int64_t guess, Holds holds) {
  int64_t lo = -1;          // holds at lo (or lo is before the range)
  int64_t hi = kGridSteps;  // fails at hi (or hi is past the range)
  const int64_t g = std::clamp<int64_t>(guess, 0, kGridSteps - 1);
  if (holds(static_cast<uint32_t>(g))) {
    lo = g;
    for (int64_t d = 1; lo + d < kGridSteps; d *= 2) {
      if (!holds(static_cast<uint32_t>(lo + d))) {
        hi = lo + d;
        break;
      }
      lo += d;
    }
  } else {
    hi = g;
    for (int64_t d = 1; hi - d >= 0; d *= 2) {
      if (holds(static_cast<uint32_t>(hi - d))) {
        lo = hi - d;
        break;
      }
      hi -= d;
    }
  }
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    (holds(static_cast<uint32_t>(mid)) ? lo : hi) = mid;
  }
  return hi;
}

struct GridAxis {
  float origin = 0.0f;
  float step = 0.0f;

  // Where x falls on the grid, as a start for the search.
  int64_t guess(float x) const {
    if (!(step > 0.0f)) return 0;
    return std::clamp<int64_t>(num::saturate_cast<int64_t>(std::floor((double{x} - origin) / step)), 0,
                               kGridSteps - 1);
  }
  // The highest corner at or below x; corner 0 for what lies below the
  // grid, and for NaN, whose box is then the widest.
  uint32_t below(float x) const {
    if (std::isnan(x) || !at_or_below(origin, step, 0, x)) return 0;
    const int64_t first_above = first_failing(guess(x), [&](uint32_t q) { return at_or_below(origin, step, q, x); });
    return static_cast<uint32_t>(first_above - 1);
  }
  // The lowest corner at or above x; the last corner for NaN and for what
  // lies beyond the grid (an infinite coordinate, which no ray ever hits).
  uint32_t above(float x) const {
    if (std::isnan(x)) return kWalkGridMax;
    const int64_t first = first_failing(guess(x), [&](uint32_t q) { return !at_or_above(origin, step, q, x); });
    return static_cast<uint32_t>(std::min<int64_t>(first, kWalkGridMax));
  }
};

// The grid over [lo, hi] (finite, lo <= hi): its last corner at or above
// hi however the device rounds. Fails only for spans near the f32 limit.
std::variant<GridAxis, std::string> grid_over(float lo, float hi) {
  GridAxis axis{lo, 0.0f};
  const double extent = double{hi} - double{lo};
  if (extent > 0.0) {
    axis.step = static_cast<float>(extent / kWalkGridMax);
    axis.step = std::max(axis.step, std::numeric_limits<float>::min());
  }
  for (int tries = 0; !at_or_above(axis.origin, axis.step, kWalkGridMax, hi); ++tries) {
    // A few single steps up, then doubling: a span so small next to its
    // origin that the origin swallows the steps needs a much larger step.
    axis.step = tries < 4 ? std::nextafter(axis.step, std::numeric_limits<float>::infinity()) : axis.step * 2.0f;
    if (!std::isfinite(axis.step) || tries > 300)
      return "the mesh spans more than the walk's grid can hold (coordinates near the f32 limit)";
  }
  return axis;
}

uint32_t pair(uint32_t low, uint32_t high) { return low | high << 16; }
uint32_t low_half(uint32_t w) { return w & 0xffffu; }
uint32_t high_half(uint32_t w) { return w >> 16; }

}  // namespace

float grid_corner(float origin, float step, uint32_t q, GridRounding how) {
  const float o = as_read(origin, how);
  const float s = as_read(step, how);
  const auto fq = static_cast<float>(q);
  const float corner = how.fused ? std::fma(fq, s, o) : o + as_read(fq * s, how);
  return as_read(corner, how);
}

float walk_inverse_limit(glm::vec3 origin, glm::vec3 step) {
  double farthest = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double top = double{origin[a]} + double{kWalkGridMax} * step[a];
    farthest = std::max({farthest, std::abs(double{origin[a]}), std::abs(top)});
  }
  // Room below the largest float for the rounding of corners and products.
  constexpr double kRoom = 3.0e38;
  if (!(farthest * kWalkInverseMax > kRoom)) return kWalkInverseMax;
  const double limit = kRoom / farthest;
  float f = static_cast<float>(limit);
  if (double{f} > limit) f = std::nextafter(f, 0.0f);
  return f;
}

std::variant<std::vector<glm::uvec4>, std::string> pack_walk_nodes(const WalkTree& tree) {
  if (tree.nodes.empty()) return std::string("the walk hierarchy has no nodes");
  if (tree.nodes.size() > (std::numeric_limits<size_t>::max() / sizeof(glm::uvec4) - kWalkHeaderRows) / kWalkRowsPerNode)
    return std::string("the walk hierarchy has too many nodes to pack");
  // The grid spans every finite box coordinate: an infinite one can only
  // belong to a triangle no ray hits, and would hide the finite coordinates
  // of its neighbours if the root's box were taken.
  glm::vec3 lo(std::numeric_limits<float>::infinity());
  glm::vec3 hi(-std::numeric_limits<float>::infinity());
  for (const WalkNode& n : tree.nodes) {
    for (const glm::vec3& c : {n.lmin, n.lmax, n.rmin, n.rmax}) {
      for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(c[a])) continue;
        lo[a] = std::min(lo[a], c[a]);
        hi[a] = std::max(hi[a], c[a]);
      }
    }
  }
  std::array<GridAxis, 3> axes{};
  for (int a = 0; a < 3; ++a) {
    if (lo[a] > hi[a]) continue;  // nothing finite on this axis
    auto grid = grid_over(lo[a], hi[a]);
    if (auto* e = std::get_if<std::string>(&grid)) return *e;
    axes[a] = std::get<GridAxis>(grid);
  }
  auto below = [&](const glm::vec3& c) {
    return glm::uvec3(axes[0].below(c.x), axes[1].below(c.y), axes[2].below(c.z));
  };
  auto above = [&](const glm::vec3& c) {
    return glm::uvec3(axes[0].above(c.x), axes[1].above(c.y), axes[2].above(c.z));
  };

  std::vector<glm::uvec4> rows;
  rows.reserve(kWalkHeaderRows + kWalkRowsPerNode * tree.nodes.size());
  const glm::vec3 origin(axes[0].origin, axes[1].origin, axes[2].origin);
  const glm::vec3 step(axes[0].step, axes[1].step, axes[2].step);
  rows.emplace_back(std::bit_cast<uint32_t>(axes[0].origin), std::bit_cast<uint32_t>(axes[1].origin),
                    std::bit_cast<uint32_t>(axes[2].origin), std::bit_cast<uint32_t>(walk_inverse_limit(origin, step)));
  rows.emplace_back(std::bit_cast<uint32_t>(axes[0].step), std::bit_cast<uint32_t>(axes[1].step),
                    std::bit_cast<uint32_t>(axes[2].step), 0u);
  for (const WalkNode& n : tree.nodes) {
    const glm::uvec3 lmin = below(n.lmin), lmax = above(n.lmax);
    const glm::uvec3 rmin = below(n.rmin), rmax = above(n.rmax);
    rows.emplace_back(pair(lmin.x, lmin.y), pair(lmin.z, lmax.x), pair(lmax.y, lmax.z), pair(rmin.x, rmin.y));
    rows.emplace_back(pair(rmin.z, rmax.x), pair(rmax.y, rmax.z), n.left, n.right);
  }
  return rows;
}

WalkNode unpack_walk_node(std::span<const glm::uvec4> rows, size_t i, GridRounding how) {
  const glm::vec3 origin = std::bit_cast<glm::vec3>(glm::uvec3(rows[0]));
  const glm::vec3 step = std::bit_cast<glm::vec3>(glm::uvec3(rows[1]));
  const glm::uvec4 a = rows[kWalkHeaderRows + kWalkRowsPerNode * i];
  const glm::uvec4 b = rows[kWalkHeaderRows + kWalkRowsPerNode * i + 1];
  auto corner = [&](uint32_t qx, uint32_t qy, uint32_t qz) {
    return glm::vec3(grid_corner(origin.x, step.x, qx, how), grid_corner(origin.y, step.y, qy, how),
                     grid_corner(origin.z, step.z, qz, how));
  };
  WalkNode n;
  n.lmin = corner(low_half(a.x), high_half(a.x), low_half(a.y));
  n.lmax = corner(high_half(a.y), low_half(a.z), high_half(a.z));
  n.rmin = corner(low_half(a.w), high_half(a.w), low_half(b.x));
  n.rmax = corner(high_half(b.x), low_half(b.y), high_half(b.y));
  n.left = b.z;
  n.right = b.w;
  return n;
}

}  // namespace morvane::gem
