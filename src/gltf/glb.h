// The GLB container as the writers emit it: a 12-byte header, a JSON chunk
// (compact text padded with spaces to a multiple of 4) and a BIN chunk, all
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"

namespace morvane::glb {

inline constexpr uint32_t kMagic = 0x46546C67;      // "glTF"
inline constexpr uint32_t kVersion = 2;
inline constexpr uint32_t kChunkJson = 0x4E4F534A;  // "JSON"
inline constexpr uint32_t kChunkBin = 0x004E4942;   // "BIN\0"
inline constexpr uint32_t kHeaderBytes = 12;
inline constexpr uint32_t kChunkHeaderBytes = 8;

// The JSON chunk's data: the text followed by spaces up to a multiple of 4.
std::string pad_json(std::string_view json);

// Total file length of a GLB with a padded JSON chunk and a BIN chunk of
// these sizes, or nothing when it does not fit the 32-bit length field.
// The BIN size must be a multiple of 4.
std::optional<uint32_t> file_length(uint64_t padded_json_bytes, uint64_t bin_bytes);

// Everything before the BIN chunk's data: file header, JSON chunk, BIN
// chunk header. `padded_json` comes from pad_json and file_length accepted
// the sizes.
std::string prefix(std::string_view padded_json, uint32_t bin_bytes);

// A whole file in memory; nothing when it would pass 4 GiB or the buffer is
// not a multiple of 4 bytes.
std::optional<std::vector<uint8_t>> assemble(std::string_view json, std::span<const uint8_t> bin);

// glTF enumerations the writers use.
inline constexpr uint32_t kArrayBuffer = 34962;
inline constexpr uint32_t kElementArrayBuffer = 34963;
inline constexpr uint32_t kUnsignedShort = 5123;
inline constexpr uint32_t kUnsignedInt = 5125;
inline constexpr uint32_t kFloat = 5126;

// A BIN chunk under construction with the `bufferViews` and `accessors`
// that describe it. Every view lies in buffer 0 and starts at a multiple of
// 4 bytes, so any component type may follow any other.
struct Bin {
  std::vector<uint8_t> bytes;
  std::vector<json::Value> views;
  std::vector<json::Value> accessors;
};

// Appends zero bytes until the length is a multiple of 4.
void pad4(std::vector<uint8_t>& bytes);

// Pads the buffer to a multiple of 4, appends `data` and a view
// {"buffer": 0, "byteOffset": the padded length, "byteLength": its size},
// with "target" when given. Returns the new view's index.
std::size_t add_view(Bin& bin, std::span<const uint8_t> data, std::optional<uint32_t> target = std::nullopt);

// Appends the accessor {"bufferView", "componentType", "count", "type"},
// with "min" and "max" when given. Returns its index.
std::size_t add_accessor(Bin& bin, std::size_t view, uint32_t component_type, uint64_t count, std::string_view type,
                         std::optional<json::Value> min = std::nullopt, std::optional<json::Value> max = std::nullopt);

// f32 values (little-endian) as a view of their own and an accessor of
// count values / components (0 when components is 0). Returns the
// accessor's index.
std::size_t add_f32_accessor(Bin& bin, std::span<const float> values, uint32_t components, std::string_view type,
                             std::optional<json::Value> min = std::nullopt,
                             std::optional<json::Value> max = std::nullopt,
                             std::optional<uint32_t> target = std::nullopt);

// The per-component smallest and largest values as JSON arrays of f32
// widened to f64. NaN values do not count; a component without values
// keeps +infinity and -infinity.
std::pair<json::Value, json::Value> f32_bounds(std::span<const float> values, uint32_t components);

}  // namespace morvane::glb
