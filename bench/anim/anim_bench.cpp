// Compiling motion files against a 25-node humanoid-like rig: a 60-second
// clip of ten eased FK tracks (about 36,000 baked keys), and a 10-second
// clip with four IK chains (two legs, two arms) solved at 60 frames per
// second with poles and limits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "anim/anim.h"
#include "gltf/rig_import.h"

namespace {

using morvane::rig_import::NodeTrs;
using morvane::rig_import::Rigged;

// Each call to node appends a node and returns its index. Every parent passed in is an index
// returned earlier, so a parent always comes before its children in r.nodes. The two pole nodes
// per side get no parent, so they sit at their own translation rather than under a bone.
Rigged humanoid() {
  Rigged r;
  // The index returned is size() - 1 taken right after push_back, which is the node just added.
  // Later calls take that index as their parent.
  auto node = [&](std::string name, std::optional<uint32_t> parent, glm::vec3 t) {
    NodeTrs n;
    n.name = std::move(name);
    n.parent = parent;
    n.translation = t;
    r.nodes.push_back(n);
    return static_cast<uint32_t>(r.nodes.size() - 1);
  };
  const uint32_t hips = node("hips", std::nullopt, {0, 1, 0});
  const uint32_t spine = node("spine", hips, {0, 0.2f, 0});
  const uint32_t chest = node("chest", spine, {0, 0.25f, 0});
  node("head", chest, {0, 0.3f, 0});
  for (const char* side : {"l", "r"}) {
    // s mirrors the x offsets for the right side. For example, a thigh sits at x = 0.1 on the left
    // and x = -0.1 on the right.
    const float s = side[0] == 'l' ? 1.0f : -1.0f;
    const uint32_t thigh = node(fmt::format("thigh_{}", side), hips, {0.1f * s, -0.05f, 0});
    const uint32_t shin = node(fmt::format("shin_{}", side), thigh, {0, -0.45f, 0});
    const uint32_t foot = node(fmt::format("foot_{}", side), shin, {0, -0.45f, 0});
    node(fmt::format("toe_{}", side), foot, {0, -0.05f, 0.12f});
    const uint32_t upper = node(fmt::format("upper_{}", side), chest, {0.2f * s, 0.2f, 0});
    const uint32_t fore = node(fmt::format("fore_{}", side), upper, {0.3f * s, 0, 0});
    const uint32_t hand = node(fmt::format("hand_{}", side), fore, {0.28f * s, 0, 0});
    node(fmt::format("finger_{}", side), hand, {0.08f * s, 0, 0});
    node(fmt::format("pole_knee_{}", side), std::nullopt, {0.1f * s, 0.5f, 2});
    node(fmt::format("pole_elbow_{}", side), std::nullopt, {0.5f * s, 1.4f, -2});
  }
  return r;
}

// Track b of the eased clip animates kTrackBones[b]. Each name must match a node name built by
// humanoid, or the compile has no bone to drive.
const char* const kTrackBones[10] = {"hips",    "spine",   "chest",   "head",   "toe_l",
                                     "toe_r",   "finger_l", "finger_r", "thigh_l", "upper_r"};

// Ten bones, each with a key every 2 s over 60 s, rotate and translate,
// every segment eased: about 60 sub-keys per segment.
std::string eased_clip() {
  // Eases are picked by (k + b) % 4, so neighbouring bones start the cycle at different eases.
  const char* eases[] = {"in", "out", "in_out", "out_back"};
  std::string tracks;
  for (int b = 0; b < 10; ++b) {
    std::string keys;
    // k runs from 0 to 30, which gives 31 keys per bone at t = 2k, from 0 to 60 s.
    for (int k = 0; k <= 30; ++k) {
      // (k + b) % 5 runs 0..4, which maps to -40, -20, 0, 20 and 40. For example, k = 3 and b = 1
      // give 4 × 20 - 40 = 40.
      const float angle = 20.0f * static_cast<float>((k + b) % 5) - 40.0f;
      // A comma goes before every key except the first. Doubled braces are fmt escapes for literal
      // JSON braces.
      keys += fmt::format(R"({}{{"t":{},"rotate":[{},{},0],"translate":[0,{},0],"ease":"{}"}})", k ? "," : "", 2 * k,
                          angle, angle / 2, 0.01f * static_cast<float>(k % 3), eases[(k + b) % 4]);
    }
    tracks += fmt::format(R"({}"{}":[{}])", b ? "," : "", kTrackBones[b], keys);
  }
  return fmt::format(R"({{"name":"long","tracks":{{{}}}}})", tracks);
}

// Four chains whose targets circle through reachable space for 10 s, with
// the hips bobbing under them.
std::string ik_clip() {
  // There are 11 keys at t = 0..10 s, moving around a circle in x and y at fixed z. a reaches
  // about 6.283 radians at k = 10, one full turn, so the last key lands back on the first point.
  auto circle = [](float cx, float cy, float cz, float r) {
    std::string keys;
    for (int k = 0; k <= 10; ++k) {
      const float a = 0.6283185f * static_cast<float>(k);
      keys += fmt::format(R"({}{{"t":{},"pos":[{},{},{}],"ease":"in_out"}})", k ? "," : "", k, cx + r * std::cos(a),
                          cy + r * std::sin(a), cz);
    }
    return "[" + keys + "]";
  };
  std::string chains;
  for (const char* side : {"l", "r"}) {
    const float s = side[0] == 'l' ? 1.0f : -1.0f;
    // The leg entry ends with its own comma, and the arm entry has none. For the second side, the
    // leading "," then separates it from the first side's arm, which keeps the array well formed.
    chains += fmt::format(
        R"({}{{"chain":["thigh_{}","shin_{}"],"effector":"foot_{}","target":{},"pole":"pole_knee_{}"}},)",
        chains.empty() ? "" : ",", side, side, side, circle(0.1f * s, 0.3f, 0.2f, 0.15f), side);
    // Only the arm chains carry an influence of 0.8.
    chains += fmt::format(R"({{"chain":["upper_{}","fore_{}"],"effector":"hand_{}","target":{},"pole":"pole_elbow_{}",)"
                          R"("influence":0.8}})",
                          side, side, side, circle(0.5f * s, 1.2f, 0.3f, 0.2f), side);
  }
  // The shins may rotate about x only within [-170, 0]. The hips dip from y = 1 to 0.9 at 5 s and
  // return by 10 s.
  return fmt::format(R"({{"name":"ik","duration":10,
      "limits":{{"shin_l":{{"rotate":{{"x":[-170,0]}}}},"shin_r":{{"rotate":{{"x":[-170,0]}}}}}},
      "tracks":{{"hips":[{{"t":0,"translate":[0,1,0]}},{{"t":5,"translate":[0,0.9,0],"ease":"in_out"}},
                         {{"t":10,"translate":[0,1,0],"ease":"in_out"}}]}},
      "ik":[{}]}})",
                     chains);
}

// The rig is built once, outside the timed loop. A compile error skips the benchmark and stops the
// loop at once.
void compile(benchmark::State& state, const std::string& text) {
  const Rigged rig = humanoid();
  std::size_t keys = 0;
  for (auto _ : state) {
    auto clip = morvane::anim::compile_with_warnings(rig, text);
    if (auto* err = std::get_if<std::string>(&clip)) {
      state.SkipWithError(err->c_str());
      return;
    }
    // keys is reset every iteration, so the counter reports one compile's baked key count, not a
    // sum over all iterations.
    keys = 0;
    for (const auto& ch : std::get<morvane::anim::Compiled>(clip).clip.channels) keys += ch.times.size();
    benchmark::DoNotOptimize(keys);
  }
  state.counters["keys"] = static_cast<double>(keys);
}

// The clip text is built as the argument, before compile starts its timed loop.
void BM_EasedFkClip60s(benchmark::State& state) { compile(state, eased_clip()); }
BENCHMARK(BM_EasedFkClip60s)->Unit(benchmark::kMillisecond);

void BM_FourIkChains10s(benchmark::State& state) { compile(state, ik_clip()); }
BENCHMARK(BM_FourIkChains10s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
