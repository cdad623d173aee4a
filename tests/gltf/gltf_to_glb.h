// Turns a .gltf document and its buffers (files beside it or base64 data
// URIs) into one GLB in memory, so the binary reader can be tried on sample
// files that ship as text. Every buffer is appended to the one BIN chunk
// (4-byte aligned) and each buffer view's offset is moved by its buffer's
// place. A buffer that cannot be found contributes nothing, and a document
// that does not parse is stored as it is: the reader then meets the fault
// the original file has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gltf/glb.h"
#include "util/json.h"

namespace morvane::testing {

inline std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

// The bytes of one buffer entry, or nothing when its data cannot be had.
inline std::optional<std::vector<uint8_t>> buffer_bytes(const json::Value& buffer, const std::filesystem::path& dir) {
  const json::Value* uri = buffer.find("uri");
  if (!uri || uri->type() != json::Type::string) return std::nullopt;
  const std::string u(uri->str());
  if (u.starts_with("data:")) {
    const std::size_t comma = u.find(',');
    if (comma == std::string::npos || u.substr(0, comma).find(";base64") == std::string::npos) return std::nullopt;
    return decode_base64(std::string_view(u).substr(comma + 1));
  }
  std::ifstream in(dir / u, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> chunked(std::string_view json_text, const std::vector<uint8_t>& bin) {
  std::vector<uint8_t> padded = bin;
  while (padded.size() % 4 != 0) padded.push_back(0);
  return glb::assemble(json_text, padded).value_or(std::vector<uint8_t>{});
}

inline std::vector<uint8_t> gltf_to_glb(const std::filesystem::path& gltf) {
  std::ifstream in(gltf, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(text);
  if (std::holds_alternative<json::Error>(parsed)) return chunked(text, {});
  json::Value doc = std::get<json::Value>(std::move(parsed));

  std::vector<uint64_t> starts;
  std::vector<uint8_t> bin;
  if (const json::Value* buffers = doc.find("buffers"); buffers && buffers->is_array()) {
    for (const json::Value& buffer : buffers->items()) {
      while (bin.size() % 4 != 0) bin.push_back(0);
      starts.push_back(bin.size());
      if (auto bytes = buffer_bytes(buffer, gltf.parent_path())) bin.insert(bin.end(), bytes->begin(), bytes->end());
    }
  }
  for (json::Member& m : doc.members()) {
    if (m.key == "buffers") {
      json::Value buffer = json::Value::object();
      buffer.add("byteLength", json::Value::integer(uint64_t{bin.size()}));
      m.value = json::Value::array({std::move(buffer)});
    }
    if (m.key != "bufferViews" || !m.value.is_array()) continue;
    for (json::Value& view : m.value.items()) {
      const json::Value* buffer = view.find("buffer");
      if (!view.is_object() || !buffer || buffer->type() != json::Type::number ||
          buffer->number().kind != json::Number::Kind::unsigned_int || buffer->number().u >= starts.size())
        continue;
      const uint64_t start = starts[buffer->number().u];
      const json::Value* own = view.find("byteOffset");
      const bool valid = !own || (own->type() == json::Type::number &&
                                  own->number().kind == json::Number::Kind::unsigned_int);
      if (!valid) continue;  // left for the reader to refuse
      const uint64_t offset = own ? own->number().u : 0;
      std::erase_if(view.members(), [](const json::Member& f) { return f.key == "byteOffset" || f.key == "buffer"; });
      view.add("buffer", json::Value::integer(uint64_t{0}));
      view.add("byteOffset", json::Value::integer(start + offset));
    }
  }
  return chunked(json::write_compact(doc), bin);
}

}  // namespace morvane::testing
