// How a sequence reports its frames: through the progress file (and its
// notifications) under a job name, or, for the films that keep no progress
// file, one "frame {}/{} ({:.0}s left)" log line per frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "offscreen/progress.h"

namespace morvane::offscreen {

class Pace {
 public:
  // Starts the progress record (writes done 0, sends the start
  // notification).
  static Pace with_progress(std::string job, uint32_t total, std::string folder);
  // Only log lines: "{prefix} {done}/{total} ({eta}s left)".
  static Pace log_only(uint32_t total, std::string prefix = "frame");

  // After each frame; `done` counts the frames finished so far.
  void tick(uint32_t done) const;
  // At the end: the progress record's final state and done notification.
  void finish() const;

  const progress::Progress& record() const { return record_; }

 private:
  progress::Progress record_;
  std::optional<std::string> log_prefix_;  // set: log lines only
};

}  // namespace morvane::offscreen
