/*
 * Writes the binary glTF container and builds its BIN chunk. assemble pads the JSON text, checks
 * that the total length fits 32 bits with file_length, and writes the header and both chunk
 * headers through prefix before it appends the buffer. add_view pads the shared byte buffer to a
 * 4-byte boundary before each append and records a bufferView for it. Accessors point at views by
 * index, add_f32_accessor chains the two steps, and f32_bounds makes the min and max arrays an
 * accessor may carry. prefix does no range check of its own, so file_length must accept its sizes
 * first.
 */
#include "gltf/glb.h"

#include <bit>
#include <cstring>
#include <limits>

namespace morvane::glb {
namespace {

// Least significant byte first, so the fields come out little-endian on any host: 2 becomes the
// bytes 02 00 00 00.
void put_u32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Only the float bytes that add_f32_accessor copies with memcpy depend on this; header fields go
// through put_u32.
static_assert(std::endian::native == std::endian::little, "the BIN chunk is written from memory as little-endian");

json::Value integer(uint64_t u) { return json::Value::integer(u); }

}  // namespace

std::string pad_json(std::string_view json) {
  std::string out(json);
  // (4 - size % 4) % 4 spaces: a 10-byte text gets 2 and a 12-byte text gets (4 - 0) % 4 = 0. JSON
  // allows trailing whitespace, so the padding does not change the parsed document.
  out.append((4 - out.size() % 4) % 4, ' ');
  return out;
}

std::optional<uint32_t> file_length(uint64_t padded_json_bytes, uint64_t bin_bytes) {
  // 12 + 2 * 8 = 28 bytes of file header and chunk headers.
  const uint64_t fixed = kHeaderBytes + 2 * kChunkHeaderBytes;
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // Each part is checked alone first, so the 64-bit sum of three values, each at most 2^32 - 1,
  // cannot wrap.
  if (padded_json_bytes > kMax || bin_bytes > kMax) return std::nullopt;
  const uint64_t total = fixed + padded_json_bytes + bin_bytes;
  if (total > kMax) return std::nullopt;
  return static_cast<uint32_t>(total);
}

std::string prefix(std::string_view padded_json, uint32_t bin_bytes) {
  const uint32_t json_bytes = static_cast<uint32_t>(padded_json.size());
  std::string out;
  out.reserve(kHeaderBytes + 2 * kChunkHeaderBytes + padded_json.size());
  put_u32(out, kMagic);
  put_u32(out, kVersion);
  // This sum is done in 32 bits and is correct only for sizes that file_length accepted.
  put_u32(out, kHeaderBytes + 2 * kChunkHeaderBytes + json_bytes + bin_bytes);
  put_u32(out, json_bytes);
  put_u32(out, kChunkJson);
  out.append(padded_json);
  put_u32(out, bin_bytes);
  put_u32(out, kChunkBin);
  return out;
}

std::optional<std::vector<uint8_t>> assemble(std::string_view json, std::span<const uint8_t> bin) {
  const std::string padded = pad_json(json);
  // No padding is added after the BIN data, so its size must already be a multiple of 4. For
  // example, 10 bytes of JSON pad to 12, and with 16 BIN bytes the total is 28 + 12 + 16 = 56.
  if (bin.size() % 4 != 0 || !file_length(padded.size(), bin.size())) return std::nullopt;
  const std::string head = prefix(padded, static_cast<uint32_t>(bin.size()));
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

void pad4(std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() + (4 - bytes.size() % 4) % 4, 0); }

std::size_t add_view(Bin& bin, std::span<const uint8_t> data, std::optional<uint32_t> target) {
  // Padding comes before the offset is taken, so each view starts on a 4-byte boundary: a 6-byte
  // buffer grows to 8, and the new view's byteOffset is 8.
  pad4(bin.bytes);
  const uint64_t offset = bin.bytes.size();
  bin.bytes.insert(bin.bytes.end(), data.begin(), data.end());
  json::Value view = json::Value::object();
  view.add("buffer", integer(0));
  view.add("byteOffset", integer(offset));
  // The length is the unpadded data size; padding belongs to the gap before the next view.
  view.add("byteLength", integer(data.size()));
  if (target) view.add("target", integer(*target));
  bin.views.push_back(std::move(view));
  // Views are only ever appended, so the index is the last position.
  return bin.views.size() - 1;
}

std::size_t add_accessor(Bin& bin, std::size_t view, uint32_t component_type, uint64_t count, std::string_view type,
                         std::optional<json::Value> min, std::optional<json::Value> max) {
  json::Value a = json::Value::object();
  a.add("bufferView", integer(view));
  a.add("componentType", integer(component_type));
  a.add("count", integer(count));
  a.add("type", json::Value::string(std::string(type)));
  if (min) a.add("min", std::move(*min));
  if (max) a.add("max", std::move(*max));
  bin.accessors.push_back(std::move(a));
  return bin.accessors.size() - 1;
}

std::size_t add_f32_accessor(Bin& bin, std::span<const float> values, uint32_t components, std::string_view type,
                             std::optional<json::Value> min, std::optional<json::Value> max,
                             std::optional<uint32_t> target) {
  std::vector<uint8_t> data(values.size() * sizeof(float));
  // The empty check keeps memcpy away from a span whose data pointer may be null.
  if (!data.empty()) std::memcpy(data.data(), values.data(), data.size());
  const std::size_t view = add_view(bin, data, target);
  // Integer division drops a partial element: 7 floats with 3 components give a count of 2, and
  // the seventh float stays in the view unreferenced.
  const uint64_t count = components == 0 ? 0 : values.size() / components;
  return add_accessor(bin, view, kFloat, count, type, std::move(min), std::move(max));
}

std::pair<json::Value, json::Value> f32_bounds(std::span<const float> values, uint32_t components) {
  // Bounds start at +infinity and -infinity, so the first real value of each component replaces
  // both.
  std::vector<float> lo(components, std::numeric_limits<float>::infinity());
  std::vector<float> hi(components, -std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < values.size() && components > 0; ++i) {
    const float v = values[i];
    // Only NaN compares unequal to itself.
    if (v != v) continue;  // NaN does not count
    // Values are interleaved by component. With 3 components, value 5 is component 2 of the second
    // element.
    const std::size_t c = i % components;
    if (v < lo[c]) lo[c] = v;
    if (v > hi[c]) hi[c] = v;
  }
  json::Value min = json::Value::array(), max = json::Value::array();
  for (uint32_t c = 0; c < components; ++c) {
    // Widening f32 to f64 is exact, so the bounds keep the stored values bit for bit.
    min.push(json::Value::f64(lo[c]));
    max.push(json::Value::f64(hi[c]));
  }
  return {std::move(min), std::move(max)};
}

}  // namespace morvane::glb
