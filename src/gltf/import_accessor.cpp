// The GLB container and accessors: the byte-level half of the reader.
#include "gltf/import.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>


#include "gltf/glb.h"
#include "util/checked.h"
#include "util/files.h"

namespace morvane::import {
namespace {

static_assert(std::endian::native == std::endian::little, "buffer data is read from memory as little-endian");

// The caller must keep at + 4 within the span. memcpy avoids an unaligned load, and the
// static_assert makes the native order match the file's.
uint32_t u32_at(std::span<const uint8_t> bytes, uint64_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Where an accessor's components lie in the binary buffer.
struct Layout {
  uint64_t count = 0;
  uint64_t start = 0;   // byte of element 0, component 0
  uint64_t stride = 0;  // bytes from one element to the next
  uint32_t component_type = 0;
  uint32_t size = 0;  // bytes per component
};

// 0 marks a component type the reader does not support, and layout_of refuses it.
uint32_t component_size(uint64_t type) {
  switch (type) {
    case 5120:
    case 5121: return 1;
    case 5122:
    case 5123: return 2;
    case 5125:
    case 5126: return 4;
    default: return 0;
  }
}

// A byte offset or stride field: absent gives the fallback; present, it must
// be a non-negative integer (a wrong value would silently read other data).
std::optional<uint64_t> byte_field(const json::Value& object, std::string_view key, uint64_t fallback) {
  // A key that is present but not an index gives nothing, unlike a missing key, so a bad value is
  // rejected rather than replaced by the fallback.
  const json::Value* v = object.find(key);
  if (!v) return fallback;
  return index_of(v);
}

std::variant<Layout, std::string> layout_of(const json::Value& doc, uint64_t bin_bytes, uint64_t index,
                                            uint32_t components) {
  const auto* accessors = array_of(doc, "accessors");
  // An out-of-range index leaves accessor null, which surfaces as "no count".
  const json::Value* accessor = accessors && index < accessors->size() ? &(*accessors)[index] : nullptr;
  Layout l;
  const auto count = accessor ? index_of(accessor->find("count")) : std::nullopt;
  if (!count) return std::string("accessor: no count");
  l.count = *count;

  // A missing or non-index componentType reads as 5126, the f32 type.
  const auto type = index_of(accessor->find("componentType")).value_or(5126);
  l.size = component_size(type);
  if (l.size == 0) return fmt::format("accessor: componentType {} unsupported", type);
  l.component_type = static_cast<uint32_t>(type);

  // Sparse accessors substitute values the base view does not hold; reading
  // the base alone would give wrong data, so they are refused as a whole.
  const auto view_index = index_of(accessor->find("bufferView"));
  const auto* views = array_of(doc, "bufferViews");
  if (!view_index || accessor->find("sparse") || !views || *view_index >= views->size())
    return std::string("accessor: sparse/no view");
  const json::Value& view = (*views)[*view_index];

  const auto view_offset = byte_field(view, "byteOffset", 0);
  const auto own_offset = byte_field(*accessor, "byteOffset", 0);
  if (!view_offset || !own_offset) return std::string("accessor: byteOffset is not a non-negative integer");
  // An overflowing sum stays nothing here; it becomes an error only when bytes would be read.
  const auto start = checked::add(*view_offset, *own_offset);
  // Without byteStride, elements are packed tightly: 3 components of 4 bytes give a stride of 12.
  const auto stride = byte_field(view, "byteStride", uint64_t{components} * l.size);
  // A zero stride would let a tiny buffer stand for any number of elements.
  if (!stride || *stride == 0) return std::string("accessor: byteStride is not a positive integer");
  l.stride = *stride;

  // Nothing will be read, so no bounds are needed, and an unusable start falls back to 0.
  if (l.count == 0 || components == 0) {
    l.start = start.value_or(0);
    return l;
  }
  // The last component read ends the furthest into the buffer.
  const auto last = start ? checked::mul_add(l.count - 1, l.stride, *start) : std::nullopt;
  const auto end = last ? checked::mul_add(components, l.size, *last) : std::nullopt;
  if (!end || *end > bin_bytes) return std::string("accessor: out of bounds");
  l.start = *start;
  return l;
}

// One component as a double: exact for every component type.
double component(const uint8_t* p, uint32_t type) {
  switch (type) {
    // The cast to int8_t keeps the sign of the byte.
    case 5120: return static_cast<int8_t>(*p);
    case 5121: return *p;
    case 5122: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 5123: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 5125: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Calls fn(value) for every component in element order.
template <class Fn>
void for_each_component(const Layout& l, std::span<const uint8_t> bin, uint32_t components, Fn&& fn) {
  for (uint64_t e = 0; e < l.count; ++e) {
    // layout_of has checked the last component's end against the buffer, so every address here
    // lies inside it.
    const uint8_t* element = bin.data() + l.start + e * l.stride;
    for (uint32_t c = 0; c < components; ++c) fn(component(element + uint64_t{c} * l.size, l.component_type));
  }
}

}  // namespace

std::optional<uint64_t> index_of(const json::Value* v) {
  // Only numbers that the JSON reader classes as unsigned integers count, so negative and
  // fractional values give nothing.
  if (!v || v->type() != json::Type::number || v->number().kind != json::Number::Kind::unsigned_int)
    return std::nullopt;
  return v->number().u;
}

const std::vector<json::Value>* array_of(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && v->is_array() ? &v->items() : nullptr;
}

std::variant<std::vector<uint8_t>, std::string> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  // The file read is capped at kMaxGlbBytes, and errors are prefixed with the path.
  if (auto err = files::read_whole(path, kMaxGlbBytes, bytes)) return fmt::format("{}: {}", path, *err);
  return bytes;
}

std::variant<Glb, std::string> split_glb(std::span<const uint8_t> bytes) {
  // 12 bytes is the file header, and 20 also covers the first chunk's header.
  if (bytes.size() < 12 || u32_at(bytes, 0) != glb::kMagic) return std::string("not a GLB file (magic mismatch)");
  if (bytes.size() < 20) return std::string("GLB: no JSON chunk");
  Glb out;
  bool have_json = false;
  const uint64_t size = bytes.size();
  // d is where the current chunk's data begins; its 8-byte header sits just before it, length
  // first, then type.
  uint64_t d = 20;
  while (true) {
    const uint64_t length = u32_at(bytes, d - 8);
    const uint32_t type = u32_at(bytes, d - 4);
    // A chunk that claims more than the file holds is cut to the bytes present.
    const auto data = bytes.subspan(d, std::min(length, size - d));
    if (type == glb::kChunkJson) {
      auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      if (auto* err = std::get_if<json::Error>(&parsed)) return "GLB JSON: " + err->text();
      out.doc = std::move(std::get<json::Value>(parsed));
      have_json = true;
    } else if (type == glb::kChunkBin) {
      // Chunks of other types are skipped. A later JSON or BIN chunk replaces an earlier one.
      out.bin.assign(data.begin(), data.end());
    }
    // Lengths are 32-bit, so this sum cannot overflow 64 bits.
    const uint64_t next = d + length + (4 - length % 4) % 4 + 8;
    // next beyond the file means the next chunk's header is incomplete, so parsing stops. next
    // equal to the size still reads an empty final chunk.
    if (next > size) break;
    d = next;
  }
  if (!have_json) return std::string("GLB: no JSON chunk");
  return out;
}

std::variant<std::vector<float>, std::string> read_accessor(const json::Value& doc, std::span<const uint8_t> bin,
                                                            uint64_t index, uint32_t components) {
  auto layout = layout_of(doc, bin.size(), index, components);
  if (auto* err = std::get_if<std::string>(&layout)) return std::move(*err);
  const Layout& l = std::get<Layout>(layout);
  std::vector<float> out;
  // The bounds check keeps count at most one more than the buffer's byte count, since every step
  // is at least one byte.
  out.reserve(l.count * components);
  for_each_component(l, bin, components, [&](double v) { out.push_back(static_cast<float>(v)); });
  return out;
}

std::variant<std::vector<uint32_t>, std::string> read_accessor_u32(const json::Value& doc,
                                                                   std::span<const uint8_t> bin, uint64_t index,
                                                                   uint32_t components, std::string_view what) {
  auto layout = layout_of(doc, bin.size(), index, components);
  if (auto* err = std::get_if<std::string>(&layout)) return std::move(*err);
  const Layout& l = std::get<Layout>(layout);
  std::vector<uint32_t> out;
  out.reserve(l.count * components);
  std::optional<double> bad;
  for_each_component(l, bin, components, [&](double v) {
    // Components arrive as exact doubles, so the range and whole-number tests are exact for every
    // type, and NaN fails v >= 0.
    const bool whole = v >= 0 && v <= std::numeric_limits<uint32_t>::max() && std::floor(v) == v;
    // Only the first offending value is kept for the message.
    if (!whole && !bad) bad = v;
    // The zero keeps the output aligned with the input, but the vector is dropped when any value
    // was bad.
    out.push_back(whole ? static_cast<uint32_t>(v) : 0);
  });
  if (bad) return fmt::format("{} (accessor {}): {} is not a non-negative integer", what, index, *bad);
  return out;
}

}  // namespace morvane::import
