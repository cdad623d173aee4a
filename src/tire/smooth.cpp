#include "tire/smooth.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace morvane::tire {
namespace {

constexpr float kSmoothCos = 0.838f;  // faces within ~33 degrees blend
constexpr float kSameCos = 0.999f;    // normals this close share a vertex

float dot3(glm::vec3 a, glm::vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

glm::vec3 cross3(glm::vec3 a, glm::vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool same_bits(glm::vec3 a, glm::vec3 b) { return std::memcmp(&a, &b, sizeof(glm::vec3)) == 0; }

bool is_zero(glm::vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Each vertex's incident triangles in triangle order, a triangle once per
// corner that names the vertex (compressed rows).
struct Incidence {
  std::vector<uint32_t> start;  // vertex j's entries: [start[j], start[j + 1])
  std::vector<uint32_t> tri;
};

Incidence incidence(std::size_t vertices, std::span<const ops::Tri> tris) {
  Incidence inc;
  inc.start.assign(vertices + 1, 0);
  for (const ops::Tri& t : tris)
    for (uint32_t v : {t.a, t.b, t.c}) ++inc.start[v + 1];
  for (std::size_t j = 0; j < vertices; ++j) inc.start[j + 1] += inc.start[j];
  inc.tri.resize(inc.start[vertices]);
  std::vector<uint32_t> fill(inc.start.begin(), inc.start.end() - 1);
  for (uint32_t f = 0; f < tris.size(); ++f)
    for (uint32_t v : {tris[f].a, tris[f].b, tris[f].c}) inc.tri[fill[v]++] = f;
  return inc;
}

struct Group {
  glm::vec3 normal;
  uint32_t out = 0;  // output vertex
};

// The work of one vertex, with scratch space reused across vertices.
struct VertexPass {
  std::span<const glm::vec3> area;  // a_f
  std::span<const glm::vec3> unit;  // u_f
  uint64_t budget_left = 0;

  std::vector<glm::vec3> class_unit;  // distinct u_f at this vertex, first-seen order
  std::vector<int64_t> class_group;   // the group a class joined, -1 before
  std::vector<uint32_t> entry_class;
  std::vector<Group> groups;          // every group of the vertex, creation order
  std::vector<uint32_t> searchable;   // groups with a non-zero normal

  bool spend(uint64_t steps) {
    if (steps > budget_left) return false;
    budget_left -= steps;
    return true;
  }

  // Sorts the vertex's entries into classes of equal face normals.
  bool classify(std::span<const uint32_t> entries) {
    class_unit.clear();
    entry_class.clear();
    for (uint32_t f : entries) {
      std::size_t c = 0;
      while (c < class_unit.size() && !same_bits(class_unit[c], unit[f])) ++c;
      if (!spend(c + 1)) return false;
      if (c == class_unit.size()) class_unit.push_back(unit[f]);
      entry_class.push_back(static_cast<uint32_t>(c));
    }
    class_group.assign(class_unit.size(), -1);
    return true;
  }

  // N for the faces of class c: the area normals of the incident faces
  // close to it, summed in list order.
  glm::vec3 smooth_normal(std::span<const uint32_t> entries, std::size_t c) const {
    const glm::vec3 u = class_unit[c];
    glm::vec3 sum(0.0f);
    for (uint32_t g : entries)
      if (dot3(u, unit[g]) > kSmoothCos) sum += area[g];
    return unit_or_zero(sum);
  }

  // Whether every non-zero face normal at the vertex lies within 15 degrees
  // of the first: then any two are within 30, safely inside the 33-degree
  // blend even after rounding, so every class's N is the same sum (all the
  // non-zero faces in list order). A flat fan of a million faces, turned so
  // that no two normals share their bits, is then one pass, not a million.
  bool tight_cone(std::span<const uint32_t> entries) const {
    constexpr float kCos15 = 0.9659258f;
    const glm::vec3* first = nullptr;
    for (uint32_t f : entries) {
      if (is_zero(unit[f])) continue;
      if (!first) first = &unit[f];
      else if (!(dot3(*first, unit[f]) >= kCos15)) return false;
    }
    return first != nullptr;
  }

  // The grouping of a tight cone, the same as `group` gives it: one group
  // for every non-zero face, opened where the first of them is met, and a
  // group of its own for each degenerate face. False when the sum vanishes
  // (the general path then decides).
  bool group_tight(std::span<const uint32_t> entries, uint32_t& next_out, std::vector<uint32_t>& entry_group) {
    glm::vec3 sum(0.0f);
    for (uint32_t g : entries)
      if (!is_zero(unit[g])) sum += area[g];
    const glm::vec3 n = unit_or_zero(sum);
    if (is_zero(n)) return false;
    groups.clear();
    entry_group.clear();
    int64_t shared = -1;
    for (uint32_t f : entries) {
      if (is_zero(unit[f])) {
        entry_group.push_back(static_cast<uint32_t>(groups.size()));
        groups.push_back({glm::vec3(0.0f), next_out++});
        continue;
      }
      if (shared < 0) {
        shared = static_cast<int64_t>(groups.size());
        groups.push_back({n, next_out++});
      }
      entry_group.push_back(static_cast<uint32_t>(shared));
    }
    return true;
  }

  // The group of each entry, in list order.
  bool group(std::span<const uint32_t> entries, uint32_t& next_out, std::vector<uint32_t>& entry_group) {
    groups.clear();
    searchable.clear();
    entry_group.clear();
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const uint32_t c = entry_class[k];
      if (class_group[c] < 0) {
        if (!spend(entries.size() + groups.size())) return false;
        const glm::vec3 n = smooth_normal(entries, c);
        int64_t found = -1;
        if (!is_zero(n))
          for (uint32_t g : searchable)
            if (dot3(n, groups[g].normal) > kSameCos) {
              found = g;
              break;
            }
        if (found < 0) {
          found = static_cast<int64_t>(groups.size());
          groups.push_back({n, next_out++});
          if (!is_zero(n)) searchable.push_back(static_cast<uint32_t>(found));
        }
        // A zero N matches no group, not even its own: every face of the
        // class opens one, so only non-zero ones are remembered.
        if (!is_zero(n)) class_group[c] = found;
        entry_group.push_back(static_cast<uint32_t>(found));
      } else {
        entry_group.push_back(static_cast<uint32_t>(class_group[c]));
      }
    }
    return true;
  }
};

}  // namespace

glm::vec3 unit_or_zero(glm::vec3 v) {
  const float len = std::sqrt(dot3(v, v));
  if (!(len > 0.0f)) return glm::vec3(0.0f);
  const float inv = 1.0f / len;
  if (!std::isfinite(inv)) return glm::vec3(0.0f);
  const glm::vec3 u = v * inv;
  if (!std::isfinite(u.x) || !std::isfinite(u.y) || !std::isfinite(u.z)) return glm::vec3(0.0f);
  return u;
}

std::variant<Smoothed, std::string> auto_smooth(std::span<const glm::vec3> positions, std::span<const ops::Tri> tris,
                                                uint64_t budget) {
  for (std::size_t f = 0; f < tris.size(); ++f)
    for (uint32_t v : {tris[f].a, tris[f].b, tris[f].c})
      if (v >= positions.size())
        return fmt::format("smooth normals: triangle {} names vertex {} of {}", f, v, positions.size());

  std::vector<glm::vec3> area(tris.size());
  std::vector<glm::vec3> unit(tris.size());
  for (std::size_t f = 0; f < tris.size(); ++f) {
    const glm::vec3 p0 = positions[tris[f].a];
    area[f] = cross3(positions[tris[f].b] - p0, positions[tris[f].c] - p0);
    unit[f] = unit_or_zero(area[f]);
  }
  const Incidence inc = incidence(positions.size(), tris);

  Smoothed out;
  out.tris.resize(tris.size());
  for (std::size_t f = 0; f < tris.size(); ++f) out.tris[f] = {tris[f].a, tris[f].b, tris[f].c, tris[f].mat};

  VertexPass pass{area, unit, budget, {}, {}, {}, {}, {}};
  std::vector<uint32_t> entry_group;
  uint32_t next_out = 0;
  for (std::size_t j = 0; j < positions.size(); ++j) {
    const std::span<const uint32_t> entries(inc.tri.data() + inc.start[j], inc.start[j + 1] - inc.start[j]);
    if (entries.empty()) continue;
    const bool tight = pass.tight_cone(entries) && pass.group_tight(entries, next_out, entry_group);
    if (!tight && (!pass.classify(entries) || !pass.group(entries, next_out, entry_group)))
      return fmt::format(
          "smooth normals: vertex {} joins {} triangles at too many different angles; smoothing needs more than {} "
          "comparisons of face normals",
          j, entries.size(), budget);
    for (const Group& g : pass.groups) {
      out.positions.push_back(positions[j]);
      out.normals.push_back(g.normal);
    }
    // A triangle that names j at two corners is listed twice; its corners
    // end up with the later of its groups, as renumbering group by group
    // in creation order would leave them.
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const uint32_t f = entries[k];
      const uint32_t id = pass.groups[entry_group[k]].out;
      const bool repeat = k > 0 && entries[k - 1] == f;
      glm::uvec4& t = out.tris[f];
      for (int corner = 0; corner < 3; ++corner) {
        const uint32_t original = corner == 0 ? tris[f].a : corner == 1 ? tris[f].b : tris[f].c;
        if (original != j) continue;
        t[corner] = repeat ? std::max(t[corner], id) : id;
      }
    }
  }
  return out;
}

}  // namespace morvane::tire
