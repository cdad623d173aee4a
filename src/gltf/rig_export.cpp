/*
 * Appends one animation clip to a copy of a GLB file. export_clip reads and splits the file,
 * refuses a document whose data does not all lie in buffer 0, and checks the clip against the
 * document's node count. It then builds a Bin from the old BIN bytes and copies of the old views
 * and accessors, and animation() pushes each channel's times and values into it through push_f32.
 * After that the document's animations, bufferViews, accessors and buffers members are replaced,
 * keys are sorted, and the GLB is reassembled and written. Every refusal happens before the Bin is
 * built, so a rejected clip writes nothing.
 */
#include "gltf/rig_export.h"

#include <cmath>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "gltf/import.h"
#include "util/files.h"
#include "util/log.h"

namespace morvane::rig_export {
namespace {

auto logger() { return log::get("morvane::rig_export"); }

// Rotation outputs carry four components per key, translation and scale three, matching
// components(path).
std::string_view accessor_type(rig_import::Path path) { return path == rig_import::Path::rotation ? "VEC4" : "VEC3"; }

// Replaces every member named key (a document read from a file may repeat
// one) with a single new one.
void set(json::Value& object, std::string_view key, json::Value value) {
  std::erase_if(object.members(), [&](const json::Member& m) { return m.key == key; });
  // The new member lands at the end; export_clip sorts the keys afterwards, so the position does
  // not matter there.
  object.add(std::string(key), std::move(value));
}

// A copy, so the arrays can be extended and later moved back into the document without aliasing
// it; nothing found gives an empty list.
std::vector<json::Value> array_or_empty(const json::Value& doc, std::string_view key) {
  const std::vector<json::Value>* items = import::array_of(doc, key);
  return items ? *items : std::vector<json::Value>{};
}

// The writer keeps only the BIN chunk as buffer 0; data anywhere else would
// be cut loose.
std::optional<std::string> refuse_other_buffers(const json::Value& doc) {
  // Only the first buffer is checked for a "uri"; a missing or empty buffers list skips this
  // check.
  if (const std::vector<json::Value>* buffers = import::array_of(doc, "buffers"); buffers && !buffers->empty()) {
    const json::Value& first = buffers->front();
    if (first.is_object() && first.find("uri"))
      return "buffer 0 refers to an outside file (\"uri\"); only GLBs whose data is in the BIN chunk can be copied";
  }
  const std::vector<json::Value> views = array_or_empty(doc, "bufferViews");
  for (std::size_t i = 0; i < views.size(); ++i) {
    // A view that is not an object, or has no usable buffer index, is refused like one naming
    // buffer 1: with views [{buffer:0},{buffer:1}] the text names bufferView 1.
    const json::Value* buffer = views[i].is_object() ? views[i].find("buffer") : nullptr;
    const auto index = import::index_of(buffer);
    if (!index || *index != 0)
      return fmt::format("bufferView {} does not lie in buffer 0; only GLBs whose data is in the BIN chunk can be copied",
                         i);
  }
  return std::nullopt;
}

// Channel on node 3 animating rotation gives {"node":3,"path":"rotation"}.
json::Value channel_target(const rig_import::Channel& ch) {
  json::Value target = json::Value::object();
  target.add("node", json::Value::integer(uint64_t{ch.node}));
  target.add("path", json::Value::string(std::string(rig_import::path_word(ch.path))));
  return target;
}

json::Value animation(Bin& bin, const rig_import::Clip& clip) {
  json::Value samplers = json::Value::array(), channels = json::Value::array();
  for (const rig_import::Channel& ch : clip.channels) {
    // Times get per-component bounds, values do not; each channel gets its own pair of accessors.
    const std::size_t input = push_f32(bin, ch.times, 1, "SCALAR", true);
    const std::size_t output =
        push_f32(bin, ch.values, rig_import::components(ch.path), accessor_type(ch.path), false);
    json::Value sampler = json::Value::object();
    sampler.add("input", json::Value::integer(uint64_t{input}));
    sampler.add("output", json::Value::integer(uint64_t{output}));
    // Values are written one per key, so every sampler is LINEAR.
    sampler.add("interpolation", json::Value::string("LINEAR"));
    json::Value channel = json::Value::object();
    // The size is read before the push, so it equals the index this sampler is about to get: the
    // second channel refers to sampler 1.
    channel.add("sampler", json::Value::integer(uint64_t{samplers.items().size()}));
    channel.add("target", channel_target(ch));
    samplers.push(std::move(sampler));
    channels.push(std::move(channel));
  }
  json::Value anim = json::Value::object();
  anim.add("name", json::Value::string(clip.name));
  anim.add("samplers", std::move(samplers));
  anim.add("channels", std::move(channels));
  return anim;
}

}  // namespace

std::size_t push_f32(Bin& bin, std::span<const float> values, uint32_t components, std::string_view type,
                     bool with_min_max) {
  // Bounds are computed only when asked for.
  if (!with_min_max) return glb::add_f32_accessor(bin, values, components, type);
  auto [min, max] = glb::f32_bounds(values, components);
  return glb::add_f32_accessor(bin, values, components, type, std::move(min), std::move(max));
}

std::optional<std::string> check_clip(const rig_import::Clip& clip, std::size_t node_count) {
  for (std::size_t c = 0; c < clip.channels.size(); ++c) {
    const rig_import::Channel& ch = clip.channels[c];
    auto bad = [&](std::string_view why) { return fmt::format("clip \"{}\" channel {}: {}", clip.name, c, why); };
    // node_count is the length of the target document's nodes array, not of the rig the clip came
    // from.
    if (ch.node >= node_count) return bad(fmt::format("node {} is not in the file", ch.node));
    if (ch.times.empty()) return bad("no keys");
    // Both tests are needed: a rotation with 3 keys and 13 values passes 13 / 4 == 3 but fails 13
    // % 4 == 1.
    if (ch.values.size() / rig_import::components(ch.path) != ch.times.size() ||
        ch.values.size() % rig_import::components(ch.path) != 0)
      return bad("the values do not match the key times");
    for (std::size_t k = 0; k < ch.times.size(); ++k) {
      const float t = ch.times[k];
      if (!std::isfinite(t) || t < 0.0f) return bad(fmt::format("key time {} is not a finite time >= 0", t));
      // Written as !(t > previous) so that equal times are refused as well, and a NaN would fail
      // too.
      if (k > 0 && !(t > ch.times[k - 1])) return bad("key times must increase strictly");
    }
    for (float v : ch.values)
      if (!std::isfinite(v)) return bad("a value is not finite");
  }
  return std::nullopt;
}

std::optional<std::string> export_clip(const std::string& in_path, const std::string& out_path,
                                       const rig_import::Clip& clip) {
  auto bytes = import::read_file(in_path);
  if (auto* err = std::get_if<std::string>(&bytes)) return *err;
  auto split = import::split_glb(std::get<std::vector<uint8_t>>(bytes));
  if (auto* err = std::get_if<std::string>(&split)) return *err;
  import::Glb& glb = std::get<import::Glb>(split);
  json::Value& doc = glb.doc;
  if (!doc.is_object()) return fmt::format("{}: the JSON chunk is not an object", in_path);
  if (auto refused = refuse_other_buffers(doc)) return fmt::format("{}: {}", in_path, *refused);
  // The clip's error text is returned as is, without the input path in front.
  if (auto bad = check_clip(clip, array_or_empty(doc, "nodes").size())) return *bad;

  // Seeded with the old bytes, views and accessors, so new views and accessors get indices after
  // the existing ones; glb.bin is moved out and not used again.
  Bin bin{std::move(glb.bin), array_or_empty(doc, "bufferViews"), array_or_empty(doc, "accessors")};
  json::Value anim = animation(bin, clip);
  // Padded after every push and before the size becomes byteLength, so the recorded length covers
  // the bytes that are written.
  glb::pad4(bin.bytes);

  // Existing animations are kept; the new one's index is their old count.
  std::vector<json::Value> animations = array_or_empty(doc, "animations");
  animations.push_back(std::move(anim));
  set(doc, "animations", json::Value::array(std::move(animations)));
  set(doc, "bufferViews", json::Value::array(std::move(bin.views)));
  set(doc, "accessors", json::Value::array(std::move(bin.accessors)));
  json::Value buffer = json::Value::object();
  buffer.add("byteLength", json::Value::integer(uint64_t{bin.bytes.size()}));
  set(doc, "buffers", json::Value::array({std::move(buffer)}));
  // An existing asset member is left untouched; only a missing one is added.
  if (!doc.find("asset")) {
    json::Value asset = json::Value::object();
    asset.add("version", json::Value::string("2.0"));
    doc.add("asset", std::move(asset));
  }
  json::sort_keys(doc);

  auto file = glb::assemble(json::write_compact(doc), bin.bytes);
  // An empty result from assemble means the sizes did not fit in a GLB.
  if (!file) return fmt::format("{}: the result would pass the 4 GiB a GLB file can hold", out_path);
  const std::string_view data(reinterpret_cast<const char*>(file->data()), file->size());
  // The error from the write is prefixed with the output path.
  if (auto err = files::write_atomically(out_path, data)) return fmt::format("{}: {}", out_path, *err);
  logger()->info("rig-export: clip \"{}\" ({} channels, {:.2f}s) -> {}", clip.name, clip.channels.size(),
                 clip.duration, out_path);
  return std::nullopt;
}

}  // namespace morvane::rig_export
