// The agent server's tools: their names, one-line descriptions and JSON
// Schemas (what tools/list answers), the check of a call's arguments
// against its schema, and the dispatch of a call to its job.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/child.h"

namespace morvane::tools {

using Json = nlohmann::ordered_json;

// What one call may ask for. The manual and the tool descriptions quote them.
struct Limits {
  uint64_t max_sample_work = 16'000'000'000ull;  // samples x width x height of one still
  uint32_t max_side = 8192;                      // pixels on either side
  uint32_t max_frames = 600;                     // frames of one reel call
  std::size_t max_ops_bytes = 256u << 10;        // inline op JSON, as compact text
  std::chrono::seconds time_limit{900};          // one call's child, then it is ended
};
// The time limit may be lowered or raised with this variable (seconds).
inline constexpr const char* kTimeLimitVar = "MORVANE_MCP_TIME_LIMIT";
Limits limits_from_env();

// Everything a job needs from the server.
struct Context {
  std::filesystem::path root;  // the workspace, absolute and resolved
  std::string self;            // the program's own executable
  Limits limits;
  const child::Cancel* cancel = nullptr;
  // Progress of the running job: done of total (total 0 when unknown).
  std::function<void(double done, double total, const std::string& message)> progress;
  // A log line of the job: level name ("info", "warning", ...), the logger
  // and the text.
  std::function<void(std::string_view level, std::string_view logger, std::string_view text)> log;
};

// A tool's answer: content blocks, the structured result that matches the
// tool's output schema, and whether it is an error the agent should read.
struct Result {
  Json content = Json::array();
  Json structured;  // null for errors
  bool is_error = false;
  // The job was cancelled: no answer is sent.
  bool cancelled = false;
};

// The tools/list answer's array.
const Json& list();

bool known(std::string_view name);

// The arguments checked against the tool's input schema: an error text
// naming the first field that does not fit.
std::optional<std::string> check_arguments(std::string_view name, const Json& arguments);

// Runs a call whose arguments passed the check.
Result call(std::string_view name, const Json& arguments, const Context& context);

// The text of one limit set, for the manual and the descriptions.
std::string limits_text(const Limits& limits);

}  // namespace morvane::tools
