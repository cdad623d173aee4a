#include "gltf/glb.h"

#include <limits>

namespace morvane::glb {
namespace {

void put_u32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

std::string pad_json(std::string_view json) {
  std::string out(json);
  out.append((4 - out.size() % 4) % 4, ' ');
  return out;
}

std::optional<uint32_t> file_length(uint64_t padded_json_bytes, uint64_t bin_bytes) {
  const uint64_t fixed = kHeaderBytes + 2 * kChunkHeaderBytes;
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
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
  if (bin.size() % 4 != 0 || !file_length(padded.size(), bin.size())) return std::nullopt;
  const std::string head = prefix(padded, static_cast<uint32_t>(bin.size()));
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

}  // namespace morvane::glb
