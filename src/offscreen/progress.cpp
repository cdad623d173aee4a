#include "offscreen/progress.h"

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "util/files.h"
#include "util/log.h"
#include "util/process.h"
#include "util/text.h"

namespace morvane::progress {
namespace {

using text::json_escape;

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += len;
  }
  return true;
}

}  // namespace

double Progress::elapsed_s() const { return std::chrono::duration<double>(Clock::now() - started).count(); }

double Progress::eta_s(uint32_t done) const {
  double left = done > total ? 0.0 : static_cast<double>(total - done);
  return elapsed_s() / static_cast<double>(done > 1 ? done : 1u) * left;
}

std::string state_line(const Progress& p, uint32_t done, double eta_s, double elapsed_s) {
  double pct = static_cast<double>(done) / static_cast<double>(p.total > 1 ? p.total : 1u) * 100.0;
  return fmt::format(R"({{"job":"{}","unit":"{}","done":{},"total":{},"pct":{:.1f},"eta_s":{:.0f},"elapsed_s":{:.0f},"out":"{}"}})"
                     "\n",
                     json_escape(p.job), json_escape(p.unit), done, p.total, pct, eta_s, elapsed_s, json_escape(p.out));
}

std::string start_payload(const Progress& p) {
  std::string message = fmt::format("{} — {} {}s -> {}", p.job, p.total, p.unit, p.out);
  return fmt::format(R"({{"title":"render started","emoji":"🎬","level":"info","message":"{}"}})", json_escape(message));
}

std::string done_payload(const Progress& p, double elapsed_s) {
  std::string message = fmt::format("{} — {} {}s in {:.0f}s -> {}", p.job, p.total, p.unit, elapsed_s, p.out);
  return fmt::format(R"({{"title":"render done","emoji":"✅","level":"success","message":"{}"}})", json_escape(message));
}

Progress Progress::start(std::string job, std::string unit, uint32_t total, std::string out) {
  Progress p{std::move(job), std::move(unit), total, std::move(out), Clock::now()};
  p.write_state(0, 0.0);
  tidecall(start_payload(p));
  return p;
}

void Progress::tick(uint32_t done) const {
  double eta = eta_s(done);
  log::get("morvane::progress")->info("{}: {} {}/{} ({:.0f}s left)", job, unit, done, total, eta);
  write_state(done, eta);
}

void Progress::write_state(uint32_t done, double eta) const {
  // A temporary file of this process's own, renamed over the old state: a
  // poller sees the previous line or the new one, never a partial one, even
  // while another job writes its own state in the same folder. A report
  // that only informs ignores its own I/O errors.
  [[maybe_unused]] auto ignored = files::write_atomically(kFile, state_line(*this, done, eta, elapsed_s()));
}

void Progress::finish() const {
  write_state(total, 0.0);
  tidecall(done_payload(*this, elapsed_s()));
}

void tidecall(std::string_view payload) {
  const char* url = std::getenv(kHookVar);
  if (!url || !valid_utf8(url)) return;
  // Failures to start curl are ignored: a notification never fails a job.
  process::spawn_detached({"curl", "-s", "-m", "5", "-X", "POST", "-H", "content-type: application/json", "-d",
                           std::string(payload), url});
}

}  // namespace morvane::progress
