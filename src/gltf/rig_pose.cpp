// Sampling clips and posing a rig: channel interpolation with a
// shortest-path slerp, world matrices over the node hierarchy, and
// linear-blend skinning.
#include "gltf/rig_import.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "gltf/rotation.h"
#include "util/num.h"
#include "util/parse.h"

namespace morvane::rig_import {
namespace {

// Floor on the key gap so that times which are not increasing cannot make the division below zero
// or negative.
constexpr float kMinKeyGap = 1e-9f;

// Quaternions from files are meant to be unit; one that is visibly not is
// normalised so that it stays a pure rotation, and a unit one is left to
// the bit.
glm::quat pure_rotation(glm::quat q) {
  // The test is on the squared length with 1e-5 slack, so a quaternion already near unit keeps its
  // exact bits.
  const float length2 = glm::dot(q, q);
  if (std::fabs(length2 - 1.0f) <= 1e-5f) return q;
  return rotation::unit_or_identity(q);
}

glm::vec3 unit_or_zero(glm::vec3 v) {
  // 1/length is infinite for a zero vector and NaN for a NaN one, and both fail the test and give
  // zero.
  const float inverse = 1.0f / glm::length(v);
  return inverse > 0.0f && std::isfinite(inverse) ? v * inverse : glm::vec3(0.0f);
}


// Key k's n values; zeros where a channel built by code holds fewer.
glm::vec4 key(const Channel& ch, std::size_t k, uint32_t n) {
  glm::vec4 v(0.0f);
  for (uint32_t c = 0; c < n && c < 4; ++c) {
    // Values are interleaved n per key, so component c of key k sits at k*n + c; for example the w
    // of rotation key 2 is at 2*4 + 3 = 11.
    const std::size_t at = k * n + c;
    if (at < ch.values.size()) v[static_cast<int>(c)] = ch.values[at];
  }
  return v;
}

std::vector<float> values_of(glm::vec4 v, uint32_t n) {
  // The result always has n entries, so callers may index v[0..n-1]; entries past the fourth stay
  // zero.
  std::vector<float> out(n, 0.0f);
  for (uint32_t c = 0; c < n && c < 4; ++c) out[c] = v[static_cast<int>(c)];
  return out;
}

}  // namespace

// Before the first key it holds the first key's value and after the last key the last key's value;
// in between it finds the bracketing pair by binary search and blends them.
std::vector<float> sample(const Channel& channel, uint32_t n, float seconds) {
  const std::vector<float>& times = channel.times;
  // A channel with no keys samples as n zeros.
  if (times.empty()) return std::vector<float>(n, 0.0f);
  const std::size_t last = times.size() - 1;
  // A NaN time reads as the start of the clip.
  if (last == 0 || !(seconds > times.front())) return values_of(key(channel, 0, n), n);
  if (seconds >= times[last]) return values_of(key(channel, last, n), n);

  // The first key later than `seconds`; times[0] < seconds < times[last].
  std::size_t lo = 0, hi = last;
  // Keeps times[lo] < seconds < times[hi] until lo and hi are adjacent. For times {0, 1, 2, 3} at
  // 1.5: mid 1 moves lo to 1, mid 2 moves hi to 2, and u = 0.5.
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    (times[mid] > seconds ? hi : lo) = mid;
  }
  const float gap = std::max(times[hi] - times[hi - 1], kMinKeyGap);
  // The clamp keeps u in [0, 1] when the times are not sorted.
  const float u = num::clamp((seconds - times[hi - 1]) / gap, 0.0f, 1.0f);
  const glm::vec4 a = key(channel, hi - 1, n), b = key(channel, hi, n);
  // Four components are treated as a rotation and slerped on the shorter arc; any other count
  // blends linearly.
  if (n == 4) return values_of(rotation::slerp(a, b, u), n);
  return values_of(a + (b - a) * u, n);
}

// Composes translation * rotation * scale: the rotation columns are scaled per axis, and the
// translation goes in the last column.
glm::mat4 local_matrix(const Trs& trs) {
  const glm::mat3 r = glm::mat3_cast(pure_rotation(trs.rotation));
  glm::mat4 m(1.0f);
  for (int j = 0; j < 3; ++j) m[j] = glm::vec4(r[j] * trs.scale[j], 0.0f);
  m[3] = glm::vec4(trs.translation, 1.0f);
  return m;
}

// Computes each node's world matrix once, as its parent's world matrix times its local matrix. A
// parent chain that loops back reaches a Pending node; the climb stops there and that chain starts
// from the identity.
std::vector<glm::mat4> world_matrices(const std::vector<NodeTrs>& nodes, std::span<const Trs> local) {
  enum : uint8_t { Todo, Pending, Done };
  const std::size_t count = nodes.size();
  std::vector<glm::mat4> world(count, glm::mat4(1.0f));
  std::vector<uint8_t> state(count, Todo);
  std::vector<std::size_t> chain;
  // Nodes beyond the supplied locals use their rest pose.
  auto trs = [&](std::size_t i) { return i < local.size() ? local[i] : nodes[i].rest(); };
  for (std::size_t i = 0; i < count; ++i) {
    // Climb to the first ancestor already computed (or the root), then come
    // back down; no recursion, so any depth of hierarchy is fine.
    chain.clear();
    std::optional<std::size_t> at = i;
    while (at && state[*at] == Todo) {
      state[*at] = Pending;
      chain.push_back(*at);
      const auto parent = nodes[*at].parent;
      at = parent && *parent < count ? std::optional<std::size_t>(*parent) : std::nullopt;
    }
    // For the chain 5 → 3 → 0 (root), the climb collects 5, 3, 0 and the descent computes 0, 3, 5
    // from the identity; a later node whose parent is 3 stops at 3 and starts from world[3].
    glm::mat4 parent_world = at && state[*at] == Done ? world[*at] : glm::mat4(1.0f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      world[*it] = parent_world * local_matrix(trs(*it));
      parent_world = world[*it];
      state[*it] = Done;
    }
  }
  return world;
}

// A selector of digits, optionally led by '+', is always an index and never a name, so "12" finds
// clip 12 or nothing. Any other selector must match a clip name exactly, and the first match wins.
std::optional<std::size_t> Rigged::clip_index(std::string_view selector) const {
  std::string_view digits = selector;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const bool numeric =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (numeric) {
    const auto index = parse::u64(digits);
    // An index that parse::u64 rejects, or one past the clip count, gives nullopt.
    if (index && *index < clips.size()) return static_cast<std::size_t>(*index);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < clips.size(); ++i)
    if (clips[i].name == selector) return i;
  return std::nullopt;
}

import::Imported Rigged::world_mesh_raw(std::size_t clip, float seconds) const {
  // Starts from every node's rest pose and overlays the chosen clip's sampled channels; a clip
  // index out of range leaves the rest pose.
  std::vector<Trs> local;
  local.reserve(nodes.size());
  for (const NodeTrs& n : nodes) local.push_back(n.rest());
  if (clip < clips.size()) {
    for (const Channel& ch : clips[clip].channels) {
      if (ch.node >= local.size()) continue;
      const std::vector<float> v = sample(ch, components(ch.path), seconds);
      Trs& t = local[ch.node];
      // Rotation values are in file order x, y, z, w, while glm::quat takes w first.
      if (ch.path == Path::translation) t.translation = glm::vec3(v[0], v[1], v[2]);
      else if (ch.path == Path::rotation) t.rotation = glm::quat(v[3], v[0], v[1], v[2]);
      else t.scale = glm::vec3(v[0], v[1], v[2]);
    }
  }
  const std::vector<glm::mat4> world = world_matrices(nodes, local);

  import::Imported out;
  out.mats = materials;
  auto add_triangles = [&](const std::vector<glm::uvec4>& tris, uint32_t base) {
    // Offsets the three vertex indices by base so they point into this primitive's slice of the
    // merged vertex list; the fourth field passes through unchanged.
    for (const glm::uvec4& t : tris) out.tris.emplace_back(t.x + base, t.y + base, t.z + base, t.w);
  };

  for (const SkinnedPrim& prim : skinned) {
    std::vector<glm::mat4> joint_matrices;
    if (prim.skin < skins.size()) {
      const Skin& skin = skins[prim.skin];
      // Joint matrix k is the joint's world matrix times inverse-bind k, built only for as many as
      // both lists hold; a joint index past the nodes uses the identity.
      const std::size_t count = std::min(skin.joints.size(), skin.inverse_bind.size());
      for (std::size_t k = 0; k < count; ++k)
        joint_matrices.push_back((skin.joints[k] < world.size() ? world[skin.joints[k]] : glm::mat4(1.0f)) *
                                 skin.inverse_bind[k]);
    }
    const auto base = static_cast<uint32_t>(out.positions.size());
    for (std::size_t i = 0; i < prim.positions.size(); ++i) {
      // Linear blend of weighted joint matrices from zero; a vertex with no skin data keeps the
      // zero matrix and lands at the origin.
      glm::mat4 s(0.0f);
      if (!joint_matrices.empty() && i < prim.joints.size() && i < prim.weights.size()) {
        for (int m = 0; m < 4; ++m) {
          const float w = prim.weights[i][m];
          // Weights that are zero, negative or NaN are skipped.
          if (!(w > 0.0f)) continue;
          // A joint index past the list is clamped to the last joint matrix.
          const std::size_t j = std::min<std::size_t>(prim.joints[i][m], joint_matrices.size() - 1);
          s += joint_matrices[j] * w;
        }
      }
      out.positions.push_back(glm::vec3(s * glm::vec4(prim.positions[i], 1.0f)));
      // Normals go through the 3x3 part of the blended matrix and are renormalised, or become zero
      // when degenerate.
      out.normals.push_back(i < prim.normals.size() ? unit_or_zero(glm::mat3(s) * prim.normals[i]) : glm::vec3(0.0f));
      out.uvs.push_back(i < prim.uvs.size() ? prim.uvs[i] : glm::vec2(0.0f));
    }
    add_triangles(prim.tris, base);
  }

  for (const RigidPrim& prim : rigid) {
    const glm::mat4 m = prim.node < world.size() ? world[prim.node] : glm::mat4(1.0f);
    // The inverse-transpose keeps normals perpendicular to their surfaces under non-uniform scale.
    const glm::mat3 normal_matrix = glm::mat3(glm::transpose(glm::inverse(m)));
    const auto base = static_cast<uint32_t>(out.positions.size());
    for (std::size_t i = 0; i < prim.positions.size(); ++i) {
      out.positions.push_back(glm::vec3(m * glm::vec4(prim.positions[i], 1.0f)));
      out.normals.push_back(i < prim.normals.size() ? unit_or_zero(normal_matrix * prim.normals[i]) : glm::vec3(0.0f));
      out.uvs.push_back(i < prim.uvs.size() ? prim.uvs[i] : glm::vec2(0.0f));
    }
    add_triangles(prim.tris, base);
  }
  return out;
}

import::Imported Rigged::framed(std::size_t clip, float t) const {
  // t is a fraction of the clip: its fractional part times the duration, so t = 2.25 with a 4 s
  // clip samples 1 s. An unknown clip uses a duration of 1 and the rest pose.
  const float duration = clip < clips.size() ? clips[clip].duration : 1.0f;
  float phase = t - std::floor(t);
  // NaN and infinite times, and a phase that rounds up to 1, start the clip.
  if (!(phase >= 0.0f && phase < 1.0f)) phase = 0.0f;
  import::Imported mesh = world_mesh_raw(clip, phase * duration);
  // Then moves the posed mesh by the rig's stored centre and scale.
  for (glm::vec3& p : mesh.positions) p = (p - centre) * scale;
  return mesh;
}

std::variant<gem::GemMesh, std::string> Rigged::pose(std::size_t clip, float t) const {
  return framed(clip, t).into_gem_mesh();
}

std::variant<gem::GemMesh, std::string> Rigged::pose_front(std::size_t clip, float t) const {
  import::Imported mesh = framed(clip, t);
  // A rig flagged as facing -Z is turned half a turn about Y before conversion.
  if (faces_minus_z) import::turn_half_about_y(mesh);
  return std::move(mesh).into_gem_mesh();
}

}  // namespace morvane::rig_import
