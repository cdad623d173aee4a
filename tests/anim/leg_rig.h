// A rig of bare nodes for the motion compiler's tests: a two-bone leg
// hanging from a hip, a free goal node, and a bone with a zero scale.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "anim/anim.h"
#include "gltf/rig_import.h"

namespace morvane::testing {

// Nodes: 0 "root" at the origin; 1 "thigh" (child of root) with the hip at
// (0, 2, 0); 2 "shin" (child of thigh) with the knee at (0, 1, 0); 3 "foot"
// (child of shin) with the ankle at (0, 0, 0); 4 "goal", a root at
// (0, 0.5, 1); 5 "squash" (child of root) at (2, 0, 0) with scale 0; 6
// "stub" (child of squash) one unit further along x.
inline rig_import::Rigged leg_rig() {
  rig_import::Rigged r;
  auto node = [&](std::string name, std::optional<uint32_t> parent, glm::vec3 t, glm::vec3 s = glm::vec3(1.0f)) {
    rig_import::NodeTrs n;
    n.name = std::move(name);
    n.parent = parent;
    n.translation = t;
    n.scale = s;
    r.nodes.push_back(n);
  };
  node("root", std::nullopt, {0, 0, 0});
  node("thigh", 0, {0, 2, 0});
  node("shin", 1, {0, -1, 0});
  node("foot", 2, {0, -1, 0});
  node("goal", std::nullopt, {0, 0.5f, 1});
  node("squash", 0, {2, 0, 0}, glm::vec3(0.0f));
  node("stub", 5, {1, 0, 0});
  return r;
}

struct CompileResult {
  rig_import::Clip clip;
  std::vector<std::string> warnings;
  std::string error;
};

inline CompileResult compile_text(const rig_import::Rigged& rig, std::string_view text) {
  CompileResult out;
  auto compiled = anim::compile_with_warnings(rig, text);
  if (auto* err = std::get_if<std::string>(&compiled)) {
    out.error = *err;
    return out;
  }
  out.clip = std::get<anim::Compiled>(compiled).clip;
  out.warnings = std::get<anim::Compiled>(compiled).warnings;
  return out;
}

// Compiles and fails the test on an error.
inline CompileResult compile_ok(const rig_import::Rigged& rig, std::string_view text) {
  CompileResult r = compile_text(rig, text);
  EXPECT_EQ(r.error, "") << text;
  return r;
}

inline const rig_import::Channel* channel_of(const rig_import::Clip& clip, uint32_t node, rig_import::Path path) {
  for (const rig_import::Channel& ch : clip.channels)
    if (ch.node == node && ch.path == path) return &ch;
  return nullptr;
}

// World matrices of the rig posed by the clip at `seconds`.
inline std::vector<glm::mat4> posed_world(const rig_import::Rigged& rig, const rig_import::Clip& clip, float seconds) {
  std::vector<rig_import::Trs> pose;
  for (const rig_import::NodeTrs& n : rig.nodes) pose.push_back(n.rest());
  for (const rig_import::Channel& ch : clip.channels) {
    const std::vector<float> v = rig_import::sample(ch, rig_import::components(ch.path), seconds);
    rig_import::Trs& t = pose[ch.node];
    if (ch.path == rig_import::Path::translation) t.translation = {v[0], v[1], v[2]};
    else if (ch.path == rig_import::Path::rotation) t.rotation = glm::quat(v[3], v[0], v[1], v[2]);
    else t.scale = {v[0], v[1], v[2]};
  }
  return rig_import::world_matrices(rig.nodes, pose);
}

inline glm::vec3 origin(const glm::mat4& m) { return glm::vec3(m[3]); }

// Key times strictly increasing, values finite and of the right count.
inline void expect_well_formed(const rig_import::Clip& clip) {
  for (const rig_import::Channel& ch : clip.channels) {
    ASSERT_FALSE(ch.times.empty());
    EXPECT_EQ(ch.values.size(), ch.times.size() * rig_import::components(ch.path));
    for (std::size_t k = 1; k < ch.times.size(); ++k)
      ASSERT_GT(ch.times[k], ch.times[k - 1]) << "node " << ch.node << " key " << k;
    for (float v : ch.values) ASSERT_TRUE(std::isfinite(v)) << "node " << ch.node;
  }
}

}  // namespace morvane::testing
