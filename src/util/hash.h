// The 64-bit fold of 32-bit words behind the scene's tier keys: a word-wise
// FNV-1a step with its own starting value.
#pragma once

#include <bit>
#include <cstdint>

namespace morvane::hash {

inline constexpr uint64_t kFoldStart = 0x14650fb0739d0383ull;
inline constexpr uint64_t kFoldPrime = 0x100000001b3ull;

// One step: h = (h XOR word) * prime, wrapping at 64 bits.
constexpr uint64_t fold(uint64_t h, uint32_t word) { return (h ^ word) * kFoldPrime; }

// The words of the usual field types: a float's bit pattern, a bool as 0 or 1.
constexpr uint32_t word(float v) { return std::bit_cast<uint32_t>(v); }
constexpr uint32_t word(uint32_t v) { return v; }
constexpr uint32_t word(bool v) { return v ? 1u : 0u; }

}  // namespace morvane::hash
