// The leveled logger: one stderr sink, one named logger per target
// ("morvane::scene", "morvane::draft", ...).
//
// MORVANE_LOG sets the filter: a comma-separated list of "level" (the
// default for every target) and "target=level" (that target and every
// target below it, e.g. "morvane::gpu=debug"). Levels: off, error, warn,
// info, debug, trace. Unset: info for everything, error for the WebGPU
// layer's Vulkan instance messages ("webgpu::vulkan").
// MORVANE_LOG_STYLE picks colour: "always", "never" or "auto" (default).
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>

namespace morvane::log {

inline constexpr const char* kFilterVar = "MORVANE_LOG";
inline constexpr const char* kStyleVar = "MORVANE_LOG_STYLE";

// Installs the sink and reads the filter; call once at start-up. Loggers
// fetched before init still work (they are created on first use).
void init();

// The logger of one target, created on first use with the filter's level.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// The level the filter gives a target (longest matching prefix wins).
spdlog::level::level_enum level_for(std::string_view filter, std::string_view target);

}  // namespace morvane::log
