/*
 * Records each finished job as one JSON line appended to the telemetry log, and turns that log's
 * text back into the session report. Timer::start takes the steady-clock start time and done
 * measures from it, formats the line with line() and appends it. report reads the whole log within
 * a size limit and hands it to summarize, which parses the lines into entries, totals time and
 * frames, counts failures, times each known tier and lists the slowest jobs.
 */
#include "offscreen/telemetry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/files.h"
#include "util/log.h"
#include "util/text.h"

namespace morvane::telemetry {
namespace {

using Json = nlohmann::json;

// A count field of an entry: a non-negative integer, else nothing.
std::optional<uint64_t> count_field(const Json& entry, const char* key) {
  // Accepts an unsigned or a non-negative signed integer; a negative, fractional, string or
  // missing value gives nothing, which every caller reads as 0.
  auto it = entry.find(key);
  if (it == entry.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

std::string text_field(const Json& entry, const char* key, std::string_view missing) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::string(missing);
  return it->get<std::string>();
}

// Each line-feed-separated piece is parsed on its own without exceptions, and pieces that do not
// parse, such as a blank or truncated line, are dropped. For "a\nb\n" the pieces are "a", "b" and
// the empty tail, which is discarded.
std::vector<Json> parse_entries(std::string_view text) {
  std::vector<Json> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    Json value = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) entries.push_back(std::move(value));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return entries;
}

uint64_t unix_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before the epoch gives 0 instead of wrapping to a huge unsigned value.
  return since.count() < 0 ? 0 : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

Timer Timer::start(std::string cmd, std::string scene, std::string tier) {
  return Timer{std::move(cmd), std::move(scene), std::move(tier), std::chrono::steady_clock::now()};
}

std::string line(const Timer& t, uint32_t frames, std::string_view note, uint64_t ms, uint64_t ts) {
  using text::json_escape;
  // The doubled braces are literal braces for fmt. ok is derived only from frames > 0, so a job
  // that wrote no frames is logged as failed. The strings are escaped and the numbers are written
  // bare.
  return fmt::format(R"({{"ts":{},"cmd":"{}","scene":"{}","tier":"{}","frames":{},"ms":{},"ok":{},"note":"{}"}})"
                     "\n",
                     ts, json_escape(t.cmd), json_escape(t.scene), json_escape(t.tier), frames, ms,
                     frames > 0 ? "true" : "false", json_escape(note));
}

void Timer::done(uint32_t frames, std::string_view note) const {
  auto elapsed = std::chrono::steady_clock::now() - started;
  auto ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  std::string text = line(*this, frames, note, ms, unix_seconds());
  std::error_code ignored;
  // If this fails, the open below fails too and the line is dropped, but the log message is still
  // emitted.
  std::filesystem::create_directories(std::filesystem::path(kLog).parent_path(), ignored);
  // One write of the whole line to an O_APPEND file: concurrent jobs
  // interleave whole lines, never parts of them.
  // Never through a link, never waiting on a pipe put in its place.
  int fd = ::open(kLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
  }
  log::get("morvane::telemetry")->info("telemetry: {} {} {}ms {}f", cmd, tier, ms, frames);
}

std::string summarize(std::string_view log_text) {
  std::vector<Json> entries = parse_entries(log_text);
  // This text is also returned when the log has text but no line parses.
  if (entries.empty()) return "session-report: empty log\n";

  uint64_t total_ms = 0, frames = 0, failed = 0;
  for (const Json& e : entries) {
    total_ms += count_field(e, "ms").value_or(0);
    frames += count_field(e, "frames").value_or(0);
    auto ok = e.find("ok");
    // Only an explicit false counts as a failure; a missing or non-boolean ok counts as neither a
    // success nor a failure.
    if (ok != e.end() && ok->is_boolean() && !ok->get<bool>()) ++failed;
  }

  std::string out = fmt::format("session-report ({} renders, {:.1f}s total)\n", entries.size(),
                                static_cast<double>(total_ms) / 1000.0);
  // The guard avoids dividing by zero when no entry reports frames.
  if (frames > 0)
    out += fmt::format("  {} frames, {:.0f} ms/frame avg\n", frames,
                       static_cast<double>(total_ms) / static_cast<double>(frames));
  if (failed > 0) out += fmt::format("  ⚠ {} failed render(s)\n", failed);

  // Entries of any other tier still count in the totals above but get no tier row.
  for (const char* tier : {"draft", "preview", "final"}) {
    uint64_t runs = 0, ms = 0;
    for (const Json& e : entries) {
      auto it = e.find("tier");
      if (it == e.end() || !it->is_string() || it->get<std::string>() != tier) continue;
      ++runs;
      ms += count_field(e, "ms").value_or(0);
    }
    if (runs > 0) out += fmt::format("  tier {:<8} {:>3} runs  {:.1f}s\n", tier, runs, static_cast<double>(ms) / 1000.0);
  }

  out += "  slowest:\n";
  std::vector<const Json*> order;
  for (const Json& e : entries) order.push_back(&e);
  // Sorts descending by ms, with a missing ms counting as 0. The stable sort keeps log order among
  // equal times, so the earlier job is listed first.
  std::stable_sort(order.begin(), order.end(), [](const Json* a, const Json* b) {
    return count_field(*a, "ms").value_or(0) > count_field(*b, "ms").value_or(0);
  });
  for (size_t i = 0; i < order.size() && i < 5; ++i) {
    const Json& e = *order[i];
    out += fmt::format("    {:>6}ms  {} {} {}f  {}\n", count_field(e, "ms").value_or(0), text_field(e, "cmd", "?"),
                       text_field(e, "tier", "?"), count_field(e, "frames").value_or(0), text_field(e, "scene", ""));
  }
  return out;
}

// The largest log summarised: some 600 000 jobs. Each line is parsed into
// a JSON tree, about twelve times its size in memory, so a 256 MiB log
// took 3.3 GB; a larger log is named and refused.
constexpr std::uintmax_t kMaxLogBytes = 64ull << 20;

std::string report() {
  std::string text;
  struct stat st {};
  // Stat first so a missing log is reported with the system's reason, separately from a read
  // failure. read_whole refuses a file larger than kMaxLogBytes.
  if (::stat(kLog, &st) != 0) return fmt::format("session-report: no telemetry yet ({})\n", std::strerror(errno));
  if (auto err = files::read_whole(kLog, kMaxLogBytes, text))
    return fmt::format("session-report: cannot read {}: {}\n", kLog, *err);
  return summarize(text);
}

}  // namespace morvane::telemetry
