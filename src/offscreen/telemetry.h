// The telemetry log: one JSON line per finished job in
// renders/.telemetry.jsonl, and the --session-report summary of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvane::telemetry {

inline constexpr const char* kLog = "renders/.telemetry.jsonl";

struct Timer {
  std::string cmd;
  std::string scene;
  std::string tier;
  std::chrono::steady_clock::time_point started{};

  static Timer start(std::string cmd, std::string scene, std::string tier);
  // Appends the job's line (ok when frames > 0) and logs it; I/O errors are
  // ignored.
  void done(uint32_t frames, std::string_view note) const;
};

// The log line (with its line feed) for a job that ran `ms` milliseconds
// and finished at `ts` seconds since the epoch.
std::string line(const Timer& t, uint32_t frames, std::string_view note, uint64_t ms, uint64_t ts);

// The summary of a log's text.
std::string summarize(std::string_view log_text);

// The --session-report text for renders/.telemetry.jsonl.
std::string report();

}  // namespace morvane::telemetry
