// Loading a rig: nodes with their rest transforms and parents, skins,
// animation clips and the skinned and rigid primitives, then the framing of
// the rest pose.
#include "gltf/rig_import.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "gltf/rotation.h"
#include "util/log.h"

namespace morvane::rig_import {
namespace {

// Floor for a clip's duration, so a clip with no keyed channels, or one whose last keys lie at or
// before 0, still lasts 0.001 s.
constexpr float kMinDuration = 0.001f;
// Weight sums at or below this are left unnormalised rather than divided by a near-zero value;
// all-zero weights stay zero.
constexpr float kWeightSumFloor = 1e-6f;

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Rest TRS of a local matrix: scales are the column lengths (x taking the
// sign of the determinant), the rotation what remains with them divided out.
void decompose(const glm::mat4& m, NodeTrs& node) {
  const glm::mat3 block(m);
  glm::vec3 scale(glm::length(block[0]), glm::length(block[1]), glm::length(block[2]));
  // For m = diag(-2, 3, 4) the column lengths are 2, 3, 4, the determinant is negative, so scale
  // becomes (-2, 3, 4) and the unscaled block is the identity.
  if (glm::determinant(block) < 0.0f) scale.x = -scale.x;
  glm::mat3 unscaled = block;
  for (int j = 0; j < 3; ++j)
    if (scale[j] != 0.0f) unscaled[j] /= scale[j];
  node.scale = scale;
  node.rotation = rotation::of_matrix(unscaled);
  // The fourth column holds the translation.
  node.translation = glm::vec3(m[3]);
}

// q and -q are the same rotation. A node that stores its rotation keeps the
// file's sign, so that reports and clips start from what the file says.
void match_file_sign(const json::Value& node, NodeTrs& out) {
  // A node given as a full matrix stores no quaternion, so the decomposed sign stands.
  if (const auto* m = import::array_of(node, "matrix"); m && m->size() == 16) return;
  const auto* r = import::array_of(node, "rotation");
  if (!r || r->size() < 4) return;
  const float q[4] = {out.rotation.x, out.rotation.y, out.rotation.z, out.rotation.w};
  double dot = 0.0;
  for (std::size_t k = 0; k < 4; ++k)
    if ((*r)[k].type() == json::Type::number) dot += (*r)[k].number().d * q[k];
  // 0 - v rather than -v, so that a zero component stays +0.
  const glm::quat was = out.rotation;
  // A negative dot product means the decomposed quaternion is the negation of the file's: file
  // (0,0,0,-1) against decomposed w = 1 gives dot -1, so all four components are flipped to match.
  if (dot < 0.0) out.rotation = glm::quat(0.0f - was.w, 0.0f - was.x, 0.0f - was.y, 0.0f - was.z);
}

// Builds a Rigged from a split GLB. It holds references to the Glb and its JSON, so it must not
// outlive them, and one budget that each step charges as it decodes. run calls the readers in a
// fixed order because each checks indices against what an earlier one filled: skins and clips
// against nodes, meshes against skins. Framing needs the meshes.
class Loader {
 public:
  Loader(const import::Glb& glb, std::string_view label, import::Budget budget)
      : glb_(glb), doc_(glb.doc), label_(label), budget_(budget) {}

  std::variant<Rigged, std::string> run(float size) {
    if (auto err = read_nodes()) return std::move(*err);
    if (auto err = read_skins()) return std::move(*err);
    if (auto err = read_clips()) return std::move(*err);
    if (auto err = read_meshes()) return std::move(*err);
    // A file with clips but no skinned primitives is still accepted.
    if (out_.skinned.empty() && out_.clips.empty())
      return fmt::format("{}: no skins and no animations, use --hero for static GLBs", label_);
    // Taken only after read_meshes, whose primitives fill the material table through id_for.
    out_.materials = std::move(materials_.mats);
    out_.faces_minus_z = import::carries_avatar_role(doc_);
    if (auto err = frame(size)) return std::move(*err);
    log_summary();
    return std::move(out_);
  }

 private:
  const std::vector<json::Value>& list(std::string_view key) {
    // Static, so a reference can be returned when the document has no such array.
    static const std::vector<json::Value> kEmpty;
    const auto* items = import::array_of(doc_, key);
    return items ? *items : kEmpty;
  }

  std::optional<std::string> read_nodes() {
    const auto& nodes = list("nodes");
    out_.nodes.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const json::Value* name = nodes[i].find("name");
      out_.nodes[i].name =
          name && name->type() == json::Type::string ? std::string(name->str()) : fmt::format("node{}", i);
      auto local = import::node_local(nodes[i]);
      if (auto* err = std::get_if<std::string>(&local)) return fmt::format("node {}: {}", i, *err);
      decompose(std::get<glm::mat4>(local), out_.nodes[i]);
      match_file_sign(nodes[i], out_.nodes[i]);
    }
    // Parents are set in a second pass because a child may come later in the file; when several
    // nodes list the same child, the last one wins, and entries that are not indices are skipped.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const auto* children = import::array_of(nodes[i], "children");
      if (!children) continue;
      for (const json::Value& entry : *children) {
        const auto child = import::index_of(&entry);
        if (!child) continue;
        if (*child >= nodes.size()) return fmt::format("node {}: child {} is not a node", i, *child);
        out_.nodes[*child].parent = static_cast<uint32_t>(i);
      }
    }
    return find_parent_cycle();
  }

  // Follows every parent chain once; a chain that comes back to a node on
  // itself is a cycle.
  std::optional<std::string> find_parent_cycle() const {
    // Each node is walked once overall: a walk stops at a node already proved Acyclic, and meeting
    // one still OnChain means the walk has looped.
    enum : uint8_t { Unknown, OnChain, Acyclic };
    std::vector<uint8_t> state(out_.nodes.size(), Unknown);
    std::vector<uint32_t> chain;
    for (uint32_t i = 0; i < out_.nodes.size(); ++i) {
      chain.clear();
      std::optional<uint32_t> at = i;
      while (at && state[*at] == Unknown) {
        state[*at] = OnChain;
        chain.push_back(*at);
        at = out_.nodes[*at].parent;
      }
      // With parents 0 → 1 → 0, the walk from 0 marks 0 and 1, then reaches 0 still OnChain and
      // reports node 0.
      if (at && state[*at] == OnChain) return fmt::format("node {}: its parent chain is a cycle", *at);
      // A walk that ended at a root or at an Acyclic node proves every node on it acyclic.
      for (uint32_t n : chain) state[n] = Acyclic;
    }
    return std::nullopt;
  }

  std::optional<std::string> read_skins() {
    const auto& skins = list("skins");
    const uint64_t node_count = out_.nodes.size();
    for (std::size_t s = 0; s < skins.size(); ++s) {
      Skin skin;
      if (const auto* joints = import::array_of(skins[s], "joints")) {
        for (std::size_t k = 0; k < joints->size(); ++k) {
          const auto joint = import::index_of(&(*joints)[k]);
          // Dropping an entry would shift every later joint against its
          // inverse bind matrix and the vertices' joint numbers.
          if (!joint || *joint >= node_count) return fmt::format("skin {}: joint entry {} is not a node", s, k);
          skin.joints.push_back(static_cast<uint32_t>(*joint));
        }
      }
      if (const auto ibm = import::index_of(skins[s].find("inverseBindMatrices"))) {
        // Sixteen floats per element, one matrix each.
        auto values = import::read_accessor(doc_, glb_.bin, *ibm, 16);
        if (auto* err = std::get_if<std::string>(&values)) return std::move(*err);
        const std::vector<float>& v = std::get<std::vector<float>>(values);
        if (auto err = budget_.take(v.size() * sizeof(float))) return err;
        if (!std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); }))
          return fmt::format("skin {}: an inverse bind matrix holds a value that is not finite", s);
        // A trailing group of fewer than 16 floats is ignored; matrices beyond the joint count are
        // kept.
        for (std::size_t m = 0; m + 16 <= v.size(); m += 16) skin.inverse_bind.push_back(glm::make_mat4(&v[m]));
        if (skin.inverse_bind.size() < skin.joints.size())
          return fmt::format("skin {}: {} joints but {} inverse bind matrices", s, skin.joints.size(),
                             skin.inverse_bind.size());
      } else {
        // Without an accessor, every joint gets the identity as its inverse bind matrix.
        skin.inverse_bind.assign(skin.joints.size(), glm::mat4(1.0f));
      }
      out_.skins.push_back(std::move(skin));
    }
    return std::nullopt;
  }

  std::optional<std::string> read_clips() {
    const auto& animations = list("animations");
    for (std::size_t a = 0; a < animations.size(); ++a) {
      const json::Value& anim = animations[a];
      Clip clip;
      const json::Value* name = anim.find("name");
      clip.name = name && name->type() == json::Type::string ? std::string(name->str()) : fmt::format("clip{}", a);
      // Starts at minus infinity so that the first channel's last key time sets it.
      float last = -std::numeric_limits<float>::infinity();
      if (const auto* channels = import::array_of(anim, "channels")) {
        for (std::size_t c = 0; c < channels->size(); ++c) {
          auto channel = read_channel(anim, a, (*channels)[c], c);
          if (auto* err = std::get_if<std::string>(&channel)) return std::move(*err);
          auto& kept = std::get<std::optional<Channel>>(channel);
          if (!kept) continue;
          // Duration is the latest last key over all kept channels: channels ending at 1.2 s and
          // 0.8 s give 1.2 s.
          if (!kept->times.empty()) last = std::max(last, kept->times.back());
          clip.channels.push_back(std::move(*kept));
        }
      }
      clip.duration = std::max(last, kMinDuration);
      out_.clips.push_back(std::move(clip));
    }
    return std::nullopt;
  }

  // A channel, nothing for one that is skipped (morph weights, no target
  // node), or an error.
  std::variant<std::optional<Channel>, std::string> read_channel(const json::Value& anim, std::size_t a,
                                                                const json::Value& channel, std::size_t c) {
    const json::Value* target = channel.find("target");
    const auto node = target ? import::index_of(target->find("node")) : std::nullopt;
    const json::Value* path = target ? target->find("path") : nullptr;
    std::optional<Path> kind;
    if (path && path->type() == json::Type::string) {
      if (path->str() == "translation") kind = Path::translation;
      else if (path->str() == "rotation") kind = Path::rotation;
      else if (path->str() == "scale") kind = Path::scale;
    }
    // Morph-weight channels and channels without a node are dropped quietly, not refused.
    if (!node || !kind) return std::optional<Channel>{};
    if (*node >= out_.nodes.size())
      return fmt::format("animation {} channel {}: target node {} is not a node", a, c, *node);

    // A missing or unreadable sampler index falls back to sampler 0.
    const uint64_t s = import::index_of(channel.find("sampler")).value_or(0);
    const auto* samplers = import::array_of(anim, "samplers");
    if (!samplers || s >= samplers->size())
      return fmt::format("animation {} channel {}: sampler {} does not exist", a, c, s);
    const json::Value& sampler = (*samplers)[s];
    const uint32_t n = components(*kind);

    const auto input = import::index_of(sampler.find("input"));
    if (!input) return std::string("sampler: no input");
    auto times = import::read_accessor(doc_, glb_.bin, *input, 1);
    if (auto* err = std::get_if<std::string>(&times)) return std::move(*err);
    const auto output = import::index_of(sampler.find("output"));
    if (!output) return std::string("sampler: no output");
    auto values = import::read_accessor(doc_, glb_.bin, *output, n);
    if (auto* err = std::get_if<std::string>(&values)) return std::move(*err);

    Channel out;
    out.times = std::move(std::get<std::vector<float>>(times));
    std::vector<float>& v = std::get<std::vector<float>>(values);
    // Charged before the times and values are validated, so a refused channel still counts against
    // the budget.
    if (auto err = budget_.take((out.times.size() + v.size()) * sizeof(float))) return std::move(*err);
    const std::string where = fmt::format("animation {} sampler {}", a, s);
    for (float t : out.times)
      if (!std::isfinite(t)) return fmt::format("{}: key time {} is not finite", where, t);
    const uint64_t keys = out.times.size();

    const json::Value* interpolation = sampler.find("interpolation");
    const bool cubic =
        interpolation && interpolation->type() == json::Type::string && interpolation->str() == "CUBICSPLINE";
    // CUBICSPLINE stores an in-tangent, a value and an out-tangent per key: a cubic rotation with
    // 2 keys needs 2 × 12 = 24 values.
    const uint64_t per_key = cubic ? 3 * n : n;
    if (v.size() < keys * per_key)
      return fmt::format("{}: {} output values for {} keys of {}", where, v.size(), keys, per_key);
    if (cubic) {
      // The flag keeps this warning to one per load.
      if (!warned_cubic_) log::get("morvane::rig_import")->warn("rig: CUBICSPLINE sampled as LINEAR (v1)");
      warned_cubic_ = true;
      // Keep the value between each key's in-tangent and out-tangent.
      for (uint64_t k = 0; k < keys; ++k)
        std::copy_n(v.begin() + static_cast<std::ptrdiff_t>((3 * k + 1) * n), n,
                    v.begin() + static_cast<std::ptrdiff_t>(k * n));
    }
    // Drops the tangents or any surplus values, leaving exactly one value per key.
    v.resize(keys * n);
    // Checked after compaction, so non-finite tangents are not refused.
    for (float value : v)
      if (!std::isfinite(value)) return fmt::format("{}: an output value is not finite", where);
    out.values = std::move(v);
    out.node = static_cast<uint32_t>(*node);
    out.path = *kind;
    return std::optional<Channel>(std::move(out));
  }

  std::optional<std::string> read_meshes() {
    const auto& nodes = list("nodes");
    const auto& meshes = list("meshes");
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const auto mesh = import::index_of(nodes[i].find("mesh"));
      // A node without a mesh, or naming one outside the list, is skipped without error, unlike a
      // bad skin index.
      if (!mesh || *mesh >= meshes.size()) continue;
      std::optional<uint32_t> skin;
      if (const auto s = import::index_of(nodes[i].find("skin"))) {
        if (*s >= out_.skins.size()) return fmt::format("node {}: skin {} does not exist", i, *s);
        skin = static_cast<uint32_t>(*s);
      }
      const auto* prims = import::array_of(meshes[*mesh], "primitives");
      if (!prims) continue;
      for (std::size_t p = 0; p < prims->size(); ++p)
        if (auto err = read_primitive((*prims)[p], {*mesh, p}, static_cast<uint32_t>(i), skin)) return err;
    }
    return std::nullopt;
  }

  std::optional<std::string> read_primitive(const json::Value& prim, import::PrimitiveRef ref, uint32_t node,
                                            std::optional<uint32_t> skin) {
    // Primitives that are not triangles are skipped without error.
    if (!import::is_triangle_primitive(prim)) return std::nullopt;
    auto vertices = import::read_vertices(glb_, prim, ref, budget_);
    if (auto* err = std::get_if<std::string>(&vertices)) return std::move(*err);
    import::Primitive& v = std::get<import::Primitive>(vertices);
    auto id = materials_.id_for(doc_, import::index_of(prim.find("material")));
    if (auto* err = std::get_if<std::string>(&id)) return std::move(*err);
    if (auto err = import::read_triangles(glb_, prim, ref, v, budget_)) return err;

    const std::size_t n = v.positions.size();
    if (auto err = budget_.take(n * import::kVertexBytes + v.tris.size() * import::kTriangleBytes)) return err;
    // Missing normals and UVs become zeros, one per position, so every attribute array matches the
    // positions.
    if (v.normals.empty()) v.normals.assign(n, glm::vec3(0.0f));
    if (v.uvs.empty()) v.uvs.assign(n, glm::vec2(0.0f));
    std::vector<glm::uvec4> tris;
    tris.reserve(v.tris.size());
    // Each triangle carries its material id as the fourth component.
    for (const glm::uvec3& t : v.tris) tris.emplace_back(t, std::get<uint32_t>(id));

    const json::Value* attributes = prim.find("attributes");
    const json::Value* joints_at = attributes ? attributes->find("JOINTS_0") : nullptr;
    const json::Value* weights_at = attributes ? attributes->find("WEIGHTS_0") : nullptr;
    // Checked before the rigid or skinned choice, so a malformed JOINTS_0 or WEIGHTS_0 is refused
    // even on a node without a skin.
    for (auto [name, at] : {std::pair{"JOINTS_0", joints_at}, std::pair{"WEIGHTS_0", weights_at}})
      if (at && !import::index_of(at))
        return fmt::format("mesh {} primitive {}: {} is not an accessor index", ref.mesh, ref.index, name);

    // Lacking a skin or either influence attribute, the primitive is carried rigidly by its node's
    // world matrix.
    if (!skin || !joints_at || !weights_at) {
      out_.rigid.push_back({std::move(v.positions), std::move(v.normals), std::move(v.uvs), std::move(tris), node});
      return std::nullopt;
    }
    if (out_.skins[*skin].joints.empty()) return fmt::format("node {}: skin {} has no joints", node, *skin);
    SkinnedPrim out{std::move(v.positions), std::move(v.normals), std::move(v.uvs), {}, {}, std::move(tris), *skin};
    if (auto err = read_influences(ref, *import::index_of(joints_at), *import::index_of(weights_at), out)) return err;
    out_.skinned.push_back(std::move(out));
    return std::nullopt;
  }

  std::optional<std::string> read_influences(import::PrimitiveRef ref, uint64_t joints_at, uint64_t weights_at,
                                             SkinnedPrim& out) {
    const std::size_t n = out.positions.size();
    auto where = [&](std::string_view what, std::size_t count) {
      return fmt::format("mesh {} primitive {}: {} has {} elements but POSITION has {}", ref.mesh, ref.index, what,
                         count, n);
    };
    // Four joint numbers per vertex.
    auto joints = import::read_accessor_u32(doc_, glb_.bin, joints_at, 4, "JOINTS_0");
    if (auto* err = std::get_if<std::string>(&joints)) return std::move(*err);
    const std::vector<uint32_t>& j = std::get<std::vector<uint32_t>>(joints);
    if (auto err = budget_.take(j.size() * sizeof(uint32_t))) return err;
    // Fewer elements than positions is refused; surplus elements are ignored.
    if (j.size() / 4 < n) return where("JOINTS_0", j.size() / 4);
    auto weights = import::read_accessor(doc_, glb_.bin, weights_at, 4);
    if (auto* err = std::get_if<std::string>(&weights)) return std::move(*err);
    const std::vector<float>& w = std::get<std::vector<float>>(weights);
    if (auto err = budget_.take(w.size() * sizeof(float))) return err;
    if (w.size() / 4 < n) return where("WEIGHTS_0", w.size() / 4);

    out.joints.reserve(n);
    out.weights.reserve(n);
    // Joint numbers past the list are clamped to its last joint when posed,
    // so saturating them at 16 bits changes nothing.
    auto joint = [](uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, UINT16_MAX)); };
    // A negative or non-finite weight counts as no influence.
    auto weight = [](float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; };
    for (std::size_t i = 0; i < n; ++i) {
      out.joints.emplace_back(joint(j[4 * i]), joint(j[4 * i + 1]), joint(j[4 * i + 2]), joint(j[4 * i + 3]));
      glm::vec4 wi(weight(w[4 * i]), weight(w[4 * i + 1]), weight(w[4 * i + 2]), weight(w[4 * i + 3]));
      const float sum = wi.x + wi.y + wi.z + wi.w;
      // Weights (2, 2, 0, 0) become (0.5, 0.5, 0, 0); (1, -1, 0, 0) is first clamped to (1, 0, 0,
      // 0), which already sums to 1.
      if (sum > kWeightSumFloor && std::isfinite(sum)) wi /= sum;
      out.weights.push_back(wi);
    }
    return std::nullopt;
  }

  // Centre and scale that fit the rest pose's largest extent to `size`.
  std::optional<std::string> frame(float size) {
    // Framing is measured on the rest pose only, so animated poses may leave the fitted box.
    const import::Imported rest = out_.world_mesh_raw(kRestPose, 0.0f);
    // Opposite extremes, so the first position sets both bounds.
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const glm::vec3& p : rest.positions) {
      if (!finite(p)) return std::string("the rest pose places a vertex outside the f32 range");
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    const glm::vec3 extent = hi - lo;
    out_.centre = (lo + hi) * 0.5f;
    // The 1e-6 floor keeps a single point or a flat mesh from dividing by zero; extent (2, 4, 1)
    // with size 1 gives scale 0.25.
    out_.scale = size / std::max(std::max(std::max(extent.x, extent.y), extent.z), 1e-6f);
    return std::nullopt;
  }

  void log_summary() const {
    std::size_t joints = 0;
    // A node used by several skins is counted once per skin.
    for (const Skin& s : out_.skins) joints += s.joints.size();
    std::string names;
    for (const Clip& c : out_.clips) names += (names.empty() ? "" : ", ") + c.name;
    log::get("morvane::rig_import")
        ->info("rig: {} skinned prims, {} rigid, {} joints, clips: [{}]", out_.skinned.size(), out_.rigid.size(),
               joints, names);
  }

  const import::Glb& glb_;
  const json::Value& doc_;
  std::string_view label_;
  import::Budget budget_;
  import::MaterialTable materials_;
  // Keeps the CUBICSPLINE warning to once per load.
  bool warned_cubic_ = false;
  Rigged out_;
};

}  // namespace

std::variant<Rigged, std::string> read(std::span<const uint8_t> bytes, std::string_view label, float size) {
  // The default budget is derived from the size of the input bytes.
  return read(bytes, label, size, import::budget_for(bytes.size()));
}

std::variant<Rigged, std::string> read(std::span<const uint8_t> bytes, std::string_view label, float size,
                                       import::Budget budget) {
  auto split = import::split_glb(bytes);
  if (auto* err = std::get_if<std::string>(&split)) return std::move(*err);
  // The Glb lives in split until this statement ends, which covers the whole of run.
  return Loader(std::get<import::Glb>(split), label, budget).run(size);
}

std::variant<Rigged, std::string> load(const std::string& path, float size) {
  auto bytes = import::read_file(path);
  if (auto* err = std::get_if<std::string>(&bytes)) return std::move(*err);
  // The file path serves as the label in error messages.
  return read(std::get<std::vector<uint8_t>>(bytes), path, size);
}

}  // namespace morvane::rig_import
