// Helpers of the scene tests: bit-exact record comparison through the knob
// walk, a private temporary folder, and scoped environment variables.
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

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvane-scene-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using EnvVars = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Sets (or with nullopt, removes) variables for one scope, then restores them.
class ScopedEnv {
 public:
  explicit ScopedEnv(EnvVars vars) {
    for (auto& [name, value] : vars) {
      const char* old = ::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set(it->first, it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  EnvVars saved_;
};

}  // namespace morvane::scene::test
