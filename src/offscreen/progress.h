// How long jobs report on themselves: renders/progress.json, rewritten
// atomically after every frame so other tools can poll it, and the
// start/done notifications of the TIDECALL_URL hook.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvane::progress {

inline constexpr const char* kFolder = "renders";
inline constexpr const char* kFile = "renders/progress.json";
inline constexpr const char* kHookVar = "TIDECALL_URL";

using Clock = std::chrono::steady_clock;

struct Progress {
  std::string job;
  std::string unit;  // "frame" everywhere
  uint32_t total = 0;
  std::string out;   // the output folder
  Clock::time_point started{};

  // Records the start, writes done 0 and sends the start notification.
  static Progress start(std::string job, std::string unit, uint32_t total, std::string out);
  // Logs "{job}: {unit} {done}/{total} ({eta}s left)" and writes the state.
  void tick(uint32_t done) const;
  // Rewrites the progress file; file-system errors are ignored.
  void write_state(uint32_t done, double eta_s) const;
  // Writes done = total and sends the done notification.
  void finish() const;

  double elapsed_s() const;
  // Seconds left at the mean pace so far.
  double eta_s(uint32_t done) const;
};

// The progress file's line (with its line feed).
std::string state_line(const Progress& p, uint32_t done, double eta_s, double elapsed_s);

// The notification payloads.
std::string start_payload(const Progress& p);
std::string done_payload(const Progress& p, double elapsed_s);

// Posts the payload with curl when TIDECALL_URL is set; never waits for it,
// never fails the job.
void tidecall(std::string_view payload);

}  // namespace morvane::progress
