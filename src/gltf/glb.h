// The GLB container as the writers emit it: a 12-byte header, a JSON chunk
// (compact text padded with spaces to a multiple of 4) and a BIN chunk, all
// little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace morvane::glb
