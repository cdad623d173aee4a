// The --rig-info reports: a rig's node tree, skins and clips as text or as
// JSON.
#include "gltf/rig_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "util/text.h"
namespace morvane::rig_import {
namespace {

// Per-entry tolerance: an inverse-bind matrix is reported as identity only if all sixteen entries
// are within 1e-6 of it.
constexpr float kIdentityTolerance = 1e-6f;
// Indentation stops growing at this depth: a hostile chain of a million
// nodes would otherwise ask for terabytes of spaces. Real skeletons are a
// few dozen levels deep.
constexpr std::size_t kMaxIndentLevels = 128;

// The negated <= makes a NaN entry count as not identity.
bool is_identity(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(std::fabs(m[c][r] - (c == r ? 1.0f : 0.0f)) <= kIdentityTolerance)) return false;
  return true;
}

// Also true for a skin with no inverse-bind matrices, so such a skin reads as "identity" in text
// and "ibm": false in JSON.
bool all_identity(const Skin& skin) {
  for (const glm::mat4& m : skin.inverse_bind)
    if (!is_identity(m)) return false;
  return true;
}

// Joint and channel indices may point past the node list; those print as a placeholder such as
// "node7" instead of reading out of range.
std::string node_name(const Rigged& rig, uint32_t node) {
  return node < rig.nodes.size() ? rig.nodes[node].name : fmt::format("node{}", node);
}

// Names as the text report prints them: a name from the file cannot move
// the cursor or start a line of its own.
std::string shown(std::string_view name) { return text::escape_controls(name);
}

// Children of every node in ascending index order, and the roots; a parent
// outside the list counts as none.
struct Tree {
  // children[p] holds the nodes whose parent is p, in ascending index order because tree_of scans
  // the nodes in order.
  std::vector<std::vector<uint32_t>> children;
  std::vector<uint32_t> roots;
};

// A node with no parent, or with a parent index >= nodes.size(), becomes a root.
Tree tree_of(const std::vector<NodeTrs>& nodes) {
  Tree t;
  t.children.resize(nodes.size());
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    const auto parent = nodes[i].parent;
    if (parent && *parent < nodes.size()) t.children[*parent].push_back(i);
    else t.roots.push_back(i);
  }
  return t;
}

json::Value numbers(std::initializer_list<float> values) {
  json::Value v = json::Value::array();
  for (float f : values) v.push(json::Value::f64(f));
  return v;
}

json::Value text(std::string s) { return json::Value::string(std::move(s)); }

}  // namespace

// The final return covers a Path value outside the three named cases.
std::string_view path_word(Path path) {
  switch (path) {
    case Path::translation: return "translation";
    case Path::rotation: return "rotation";
    case Path::scale: return "scale";
  }
  return "translation";
}

// Values per key: a rotation key is four floats (x, y, z, w), while translation and scale are
// three; sampling uses this as the stride.
uint32_t components(Path path) { return path == Path::rotation ? 4 : 3; }

std::string info_text(const Rigged& rig) {
  std::string out = "nodes:\n";
  const Tree tree = tree_of(rig.nodes);
  // Depth-first with an explicit stack: a deep hierarchy must not exhaust
  // the call stack.
  std::vector<std::pair<uint32_t, std::size_t>> stack;
  // Roots are pushed in reverse so the lowest index pops first; children are pushed the same way,
  // giving a pre-order listing in ascending index.
  for (auto it = tree.roots.rbegin(); it != tree.roots.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    const auto [i, depth] = stack.back();
    stack.pop_back();
    const NodeTrs& n = rig.nodes[i];
    const glm::vec3 t = n.translation, s = n.scale;
    const glm::quat r = n.rotation;
    // Two spaces per level with roots at one level in; from depth 127 on the indent stays at 256
    // spaces.
    out += std::string(2 * std::min(depth + 1, kMaxIndentLevels), ' ') + shown(n.name);
    out += fmt::format("  t=[{:.3f}, {:.3f}, {:.3f}] r=[{:.3f}, {:.3f}, {:.3f}, {:.3f}] s=[{:.3f}, {:.3f}, {:.3f}]\n",
                       t.x, t.y, t.z, r.x, r.y, r.z, r.w, s.x, s.y, s.z);
    const auto& kids = tree.children[i];
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }

  out += "skins:\n";
  for (std::size_t k = 0; k < rig.skins.size(); ++k) {
    const Skin& skin = rig.skins[k];
    // "identity" when every inverse-bind matrix is within tolerance, otherwise "file".
    out += fmt::format("  skin {}: {} joints, ibm: {}\n", k, skin.joints.size(),
                       all_identity(skin) ? "identity" : "file");
    std::string names;
    // Space-separated joint names; a skin with no joints prints a line of four spaces.
    for (uint32_t j : skin.joints) names += (names.empty() ? "" : " ") + shown(node_name(rig, j));
    out += "    " + names + "\n";
  }

  out += "clips:\n";
  for (const Clip& clip : rig.clips) {
    out += fmt::format("  {}: {:.2f}s, {} channels\n", shown(clip.name), clip.duration, clip.channels.size());
    for (const Channel& ch : clip.channels)
      out += fmt::format("    {}.{} ({} keys)\n", shown(node_name(rig, ch.node)), path_word(ch.path), ch.times.size());
  }
  return out;
}

void print_info(const Rigged& rig) {
  // The whole report is built first and written with one fwrite.
  const std::string text = info_text(rig);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Carries the same data as info_text, but lists nodes flat with index and parent instead of as an
// indented tree; names go in unescaped.
json::Value rig_info_json(const Rigged& rig) {
  json::Value nodes = json::Value::array();
  for (std::size_t i = 0; i < rig.nodes.size(); ++i) {
    const NodeTrs& n = rig.nodes[i];
    json::Value node = json::Value::object();
    node.add("index", json::Value::integer(uint64_t{i}));
    node.add("name", text(n.name));
    // Null for a node without a parent; an out-of-range parent index is written as is, whereas
    // tree_of treats it as a root.
    node.add("parent", n.parent ? json::Value::integer(uint64_t{*n.parent}) : json::Value());
    node.add("t", numbers({n.translation.x, n.translation.y, n.translation.z}));
    node.add("r", numbers({n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w}));
    node.add("s", numbers({n.scale.x, n.scale.y, n.scale.z}));
    nodes.push(std::move(node));
  }

  json::Value skins = json::Value::array();
  for (const Skin& skin : rig.skins) {
    json::Value joints = json::Value::array();
    for (uint32_t j : skin.joints) joints.push(text(node_name(rig, j)));
    json::Value s = json::Value::object();
    s.add("joints", std::move(joints));
    // The sense is inverted from the text report: true means at least one matrix differs from
    // identity.
    s.add("ibm", json::Value::boolean(!all_identity(skin)));
    skins.push(std::move(s));
  }

  json::Value clips = json::Value::array();
  for (const Clip& clip : rig.clips) {
    json::Value channels = json::Value::array();
    for (const Channel& ch : clip.channels) {
      json::Value c = json::Value::object();
      c.add("node", text(node_name(rig, ch.node)));
      c.add("path", text(std::string(path_word(ch.path))));
      c.add("keys", json::Value::integer(uint64_t{ch.times.size()}));
      channels.push(std::move(c));
    }
    json::Value c = json::Value::object();
    c.add("name", text(clip.name));
    c.add("duration", json::Value::f64(clip.duration));
    c.add("channels", std::move(channels));
    clips.push(std::move(c));
  }

  json::Value report = json::Value::object();
  report.add("nodes", std::move(nodes));
  report.add("skins", std::move(skins));
  report.add("clips", std::move(clips));
  json::sort_keys(report);
  return report;
}

}  // namespace morvane::rig_import
