// Helpers of the scene tests: bit-exact record comparison through the knob
// walk; the shared temporary folder and scoped environment.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/knob_walk.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvane::scene::test {

// Every walked field's bit pattern by key (bools as 0/1).
inline std::map<std::string, uint32_t> field_bits(const LoadedScene& file, bool with_code_only) {
  std::map<std::string, uint32_t> out;
  visit_fields(file, [&](const Knob& knob, const auto& field) {
    if (knob.code_only && !with_code_only) return;
    using T = std::remove_cvref_t<decltype(field)>;
    uint32_t bits = 0;
    if constexpr (std::is_same_v<T, float>) bits = std::bit_cast<uint32_t>(field);
    else bits = static_cast<uint32_t>(field);
    out[std::string(knob.key)] = bits;
  });
  return out;
}

// The keys whose bits differ (and "recipe"/"glass" when those do); empty
// when the two agree bit for bit.
inline std::vector<std::string> differing(const LoadedScene& a, const LoadedScene& b, bool with_code_only = true) {
  std::vector<std::string> out;
  if (a.recipe != b.recipe) out.push_back("recipe");
  if (a.scene.glass != b.scene.glass) out.push_back("glass");
  const auto fa = field_bits(a, with_code_only), fb = field_bits(b, with_code_only);
  for (const auto& [key, bits] : fa)
    if (fb.at(key) != bits) out.push_back(key);
  return out;
}

// Changes a field to a different value of its type, whatever it holds
// (adding 1 would leave 1e9 unchanged in f32).
template <class T>
void bump(T& field) {
  if constexpr (std::is_same_v<T, float>) field = std::bit_cast<float>(std::bit_cast<uint32_t>(field) ^ 1u);
  else if constexpr (std::is_same_v<T, bool>) field = !field;
  else field = field ^ 1u;
}

using testing::ScopedEnv;
using testing::TempDir;
using EnvVars = testing::EnvVars;

}  // namespace morvane::scene::test
