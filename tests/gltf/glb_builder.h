// Crafted GLB files for the reader's tests: a document and a binary buffer
// assembled into the container, helpers that append typed data as
// accessors, and a patch helper that sets or removes one value of the
// document, so that a table of broken files can say only what is broken.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gltf/glb.h"
#include "util/json.h"

namespace morvane::testing {

inline json::Value parse_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (auto* err = std::get_if<json::Error>(&parsed)) {
    ADD_FAILURE() << "test JSON: " << err->text() << "\n" << text;
    return json::Value::object();
  }
  return std::get<json::Value>(parsed);
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// One chunk of a hand-made container: its declared length (the data's size
// unless given) and type, then the data and padding to a multiple of 4.
struct RawChunk {
  RawChunk(uint32_t t, std::string d, std::optional<uint32_t> length = std::nullopt)
      : type(t), data(std::move(d)), declared(length) {}
  uint32_t type;
  std::string data;
  std::optional<uint32_t> declared;
};

inline std::vector<uint8_t> raw_glb(const std::vector<RawChunk>& chunks, uint32_t version = 2) {
  std::vector<uint8_t> out;
  put_u32(out, glb::kMagic);
  put_u32(out, version);
  put_u32(out, 0);  // total length: the reader ignores it
  for (const RawChunk& c : chunks) {
    put_u32(out, c.declared.value_or(static_cast<uint32_t>(c.data.size())));
    put_u32(out, c.type);
    out.insert(out.end(), c.data.begin(), c.data.end());
    out.insert(out.end(), (4 - c.data.size() % 4) % 4, c.type == glb::kChunkJson ? ' ' : 0);
  }
  return out;
}

class GlbBuilder {
 public:
  explicit GlbBuilder(std::string_view document = R"({"asset":{"version":"2.0"}})") : doc(parse_json(document)) {}

  json::Value doc;
  std::vector<uint8_t> bin;

  // Appends the bytes (4-byte aligned) with a view and an accessor over
  // them; returns the accessor's index.
  template <class T>
  uint64_t add(const std::vector<T>& values, uint32_t component_type, uint32_t components, std::string_view type) {
    while (bin.size() % 4 != 0) bin.push_back(0);
    const uint64_t offset = bin.size();
    const std::size_t bytes = values.size() * sizeof(T);
    bin.resize(bin.size() + bytes);
    if (bytes) std::memcpy(bin.data() + offset, values.data(), bytes);
    json::Value& views = array("bufferViews");
    json::Value view = json::Value::object();
    view.add("buffer", json::Value::integer(uint64_t{0}));
    view.add("byteOffset", json::Value::integer(offset));
    view.add("byteLength", json::Value::integer(uint64_t{bytes}));
    views.push(std::move(view));
    const uint64_t view_index = views.items().size() - 1;
    // Adding "accessors" may move the document's members: `views` is not
    // used past this point.
    json::Value& accessors = array("accessors");
    json::Value a = json::Value::object();
    a.add("bufferView", json::Value::integer(view_index));
    a.add("componentType", json::Value::integer(uint64_t{component_type}));
    a.add("count", json::Value::integer(uint64_t{values.size() / components}));
    a.add("type", json::Value::string(std::string(type)));
    accessors.push(std::move(a));
    return accessors.items().size() - 1;
  }

  uint64_t floats(const std::vector<float>& v, uint32_t components) {
    static const char* kTypes[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
    return add(v, 5126, components, components <= 4 ? kTypes[components] : "MAT4");
  }
  uint64_t u16s(const std::vector<uint16_t>& v, uint32_t components = 1) {
    return add(v, 5123, components, components == 1 ? "SCALAR" : "VEC4");
  }
  uint64_t u32s(const std::vector<uint32_t>& v) { return add(v, 5125, 1, "SCALAR"); }

  // Sets the value at a slash-separated path ("/nodes/0/mesh") to the JSON
  // text, creating object members on the way; an array index equal to the
  // array's length appends.
  void set(std::string_view path, std::string_view json_text) { *at(path, true) = parse_json(json_text); }

  // Removes the object member at the path.
  void erase(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    json::Value* parent = slash == 0 ? &doc : at(path.substr(0, slash), false);
    ASSERT_NE(parent, nullptr) << path;
    auto& members = parent->members();
    const std::string key(path.substr(slash + 1));
    std::erase_if(members, [&](const json::Member& m) { return m.key == key; });
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> padded = bin;
    while (padded.size() % 4 != 0) padded.push_back(0);
    json::Value d = doc;
    json::Value buffers = json::Value::array();
    json::Value buffer = json::Value::object();
    buffer.add("byteLength", json::Value::integer(uint64_t{padded.size()}));
    buffers.push(std::move(buffer));
    if (!d.find("buffers")) d.add("buffers", std::move(buffers));
    auto out = glb::assemble(json::write_compact(d), padded);
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::vector<uint8_t>{});
  }

  std::filesystem::path write(const std::filesystem::path& file) const {
    const std::vector<uint8_t> b = bytes();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return file;
  }

 private:
  json::Value& array(std::string_view key) {
    for (auto it = doc.members().rbegin(); it != doc.members().rend(); ++it)
      if (it->key == key) return it->value;
    return doc.add(std::string(key), json::Value::array());
  }

  json::Value* at(std::string_view path, bool create) {
    json::Value* v = &doc;
    std::size_t start = 1;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string part(path.substr(start, end - start));
      const bool numeric = !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
      if (create && numeric && !v->is_array() && !v->is_object()) *v = json::Value::array();
      if (v->is_array()) {
        const std::size_t index = std::stoul(part);
        if (index == v->items().size() && create) v->push(json::Value());
        if (index >= v->items().size()) return nullptr;
        v = &v->items()[index];
      } else {
        if (!v->is_object()) {
          if (!create) return nullptr;
          *v = json::Value::object();
        }
        json::Value* next = nullptr;
        for (auto it = v->members().rbegin(); it != v->members().rend(); ++it)
          if (it->key == part) {
            next = &it->value;
            break;
          }
        if (!next) {
          if (!create) return nullptr;
          next = &v->add(part, json::Value());
        }
        v = next;
      }
      start = end + 1;
    }
    return v;
  }
};

// A document with one node carrying one mesh of one primitive; the caller
// adds the accessors. Node 0 is the scene's only root.
inline constexpr const char* kOneMeshDoc =
    R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
    R"("meshes":[{"primitives":[{"attributes":{}}]}]})";

// One triangle in the z = 0 plane: POSITION (accessor 0), NORMAL (1),
// TEXCOORD_0 (2), u16 indices (3) and material 0.
inline GlbBuilder one_triangle() {
  GlbBuilder b(kOneMeshDoc);
  b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
  b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, 3);
  b.floats({0, 0, 1, 0, 0, 1}, 2);
  b.u16s({0, 1, 2});
  b.set("/meshes/0/primitives/0/attributes/POSITION", "0");
  b.set("/meshes/0/primitives/0/attributes/NORMAL", "1");
  b.set("/meshes/0/primitives/0/attributes/TEXCOORD_0", "2");
  b.set("/meshes/0/primitives/0/indices", "3");
  b.set("/meshes/0/primitives/0/material", "0");
  b.set("/materials", R"([{"name":"red","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}}])");
  return b;
}

}  // namespace morvane::testing
