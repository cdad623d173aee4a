// Environment variables set (or removed) for one scope, then restored.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::testing {

using EnvVars = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Saves the value each named variable had, or its absence, before setting or removing it, and puts
// every one back on destruction; copying is deleted so the restore cannot run twice.
class ScopedEnv {
 public:
  explicit ScopedEnv(EnvVars vars) {
    for (auto& [name, value] : vars) {
      const char* old = ::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  // Restores in reverse order so that a name listed twice ends at the value it had before the
  // first change, not the value saved between the two changes.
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

}  // namespace morvane::testing
