/*
 * Reports frames through a started progress record, which writes the file and sends notifications,
 * or, when log_prefix_ is set, only as log lines; that prefix decides the path tick and finish
 * take.
 */
#include "offscreen/pace.h"

#include <utility>

#include "util/log.h"

namespace morvane::offscreen {

Pace Pace::with_progress(std::string job, uint32_t total, std::string folder) {
  Pace p;
  p.record_ = progress::Progress::start(std::move(job), "frame", total, std::move(folder));
  return p;
}

// Fills only what eta_s and the log line read, so nothing is written or sent.
Pace Pace::log_only(uint32_t total, std::string prefix) {
  Pace p;
  p.record_.unit = "frame";
  p.record_.total = total;
  p.record_.started = progress::Clock::now();
  p.log_prefix_ = std::move(prefix);
  return p;
}

void Pace::tick(uint32_t done) const {
  if (!log_prefix_) {
    record_.tick(done);
    return;
  }
  log::get("morvane::offscreen")->info("{} {}/{} ({:.0f}s left)", *log_prefix_, done, record_.total,
                                       record_.eta_s(done));
}

void Pace::finish() const {
  if (!log_prefix_) record_.finish();
}

}  // namespace morvane::offscreen
