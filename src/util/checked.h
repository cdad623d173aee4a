// Overflow-checked arithmetic for sizes and offsets read from files: every
// operation says whether its exact result fits instead of wrapping.
#pragma once

#include <cstdint>
#include <optional>

namespace morvane::checked {

inline std::optional<uint64_t> add(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<uint64_t> mul(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// a * b + c.
inline std::optional<uint64_t> mul_add(uint64_t a, uint64_t b, uint64_t c) {
  auto product = mul(a, b);
  if (!product) return std::nullopt;
  return add(*product, c);
}

}  // namespace morvane::checked
