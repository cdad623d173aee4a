/*
 * Provides named spdlog loggers that all share one stderr sink. A wrapper sink escapes control
 * characters in each message. Each logger's level comes from a filter string read from the
 * environment, or from the default filter when that is unset or empty. get() creates and registers
 * a logger on first use, and init() re-applies the filter to every logger already registered. Both
 * take one mutex around sink creation and registration.
 */
#include "util/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include "util/text.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace morvane::log {
namespace {

constexpr std::string_view kDefaultFilter = "info,webgpu::vulkan=error";

std::optional<spdlog::level::level_enum> parse_level(std::string_view s) {
  struct Name { std::string_view text; spdlog::level::level_enum level; };
  static constexpr Name names[] = {
      {"off", spdlog::level::off},     {"error", spdlog::level::err},
      {"warn", spdlog::level::warn},   {"info", spdlog::level::info},
      {"debug", spdlog::level::debug}, {"trace", spdlog::level::trace},
  };
  for (const Name& n : names)
    if (n.text == s) return n.level;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A target matches a directive when it is the directive's path or lies
// below it ("morvane::gpu" covers "morvane::gpu::device").
bool covers(std::string_view path, std::string_view target) {
  if (target.substr(0, path.size()) != path) return false;
  // For example, "morvane::gpu" covers "morvane::gpu::device" and itself, but not "morvane::gpux".
  return target.size() == path.size() || target.substr(path.size(), 2) == "::";
}

// Logger creation and the cached sink are the only shared state here; the
// mutex keeps connection threads that log for the first time safe.
std::mutex g_mutex;

std::string filter_text() {
  const char* env = std::getenv(kFilterVar);
  // An empty variable counts as unset and falls back to the default filter.
  return env && *env ? std::string(env) : std::string(kDefaultFilter);
}

// Passes every line on with the control characters of its message escaped:
// messages quote names, paths and ids from inputs, which must not move the
// cursor, recolour the terminal or forge a line of their own.
class EscapingSink final : public spdlog::sinks::sink {
 public:
  explicit EscapingSink(spdlog::sink_ptr inner) : inner_(std::move(inner)) {}
  void log(const spdlog::details::log_msg& msg) override {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    const std::string escaped = text::escape_controls(text);
    // When escaping leaves the length unchanged, the original message is passed on as is.
    // Otherwise a copy points its payload at the escaped text, which outlives the inner call.
    if (escaped.size() == text.size()) return inner_->log(msg);
    spdlog::details::log_msg copy = msg;
    copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
    inner_->log(copy);
  }
  void flush() override { inner_->flush(); }
  void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    inner_->set_formatter(std::move(formatter));
  }

 private:
  spdlog::sink_ptr inner_;
};

spdlog::sink_ptr make_sink() {
  spdlog::color_mode mode = spdlog::color_mode::automatic;
  // Values other than "always" and "never" keep automatic colour detection.
  if (const char* style = std::getenv(kStyleVar)) {
    std::string_view s = style;
    if (s == "always") mode = spdlog::color_mode::always;
    if (s == "never") mode = spdlog::color_mode::never;
  }
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  // spdlog pattern: the level name in colour, then the logger name and the message.
  sink->set_pattern("%^%l%$ %n: %v");
  return std::make_shared<EscapingSink>(std::move(sink));
}

spdlog::sink_ptr& shared_sink() {
  static spdlog::sink_ptr sink = make_sink();
  return sink;
}

}  // namespace

spdlog::level::level_enum level_for(std::string_view filter, std::string_view target) {
  spdlog::level::level_enum level = spdlog::level::info;
  // best is the matched path length plus one, so that an empty path ("=debug") still beats the
  // bare default, which only applies while best is 0.
  size_t best = 0;
  while (!filter.empty()) {
    size_t comma = filter.find(',');
    std::string_view item = trim(filter.substr(0, comma));
    filter = comma == std::string_view::npos ? std::string_view{} : filter.substr(comma + 1);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      // A bare level applies only while no target directive has matched. For example,
      // "warn,morvane=debug" and "morvane=debug,warn" both give morvane debug. Unknown level names
      // are skipped.
      if (auto l = parse_level(item); l && best == 0) level = *l;
      continue;
    }
    std::string_view path = trim(item.substr(0, eq));
    auto l = parse_level(trim(item.substr(eq + 1)));
    // The longest covering path wins, and a later directive with an equally long path does not
    // override an earlier one.
    if (l && covers(path, target) && path.size() + 1 > best) {
      level = *l;
      best = path.size() + 1;
    }
  }
  return level;
}

void init() {
  std::lock_guard lock(g_mutex);
  // Creates the shared sink now, so later loggers do not build it while holding other work.
  shared_sink();
  std::string filter = filter_text();
  // Only loggers already registered are updated. Later ones read the filter themselves in get().
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->set_level(level_for(filter, l->name())); });
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  std::lock_guard lock(g_mutex);
  std::string name(target);
  // The lookup and the registration happen under the same lock, so two threads asking for a new
  // target get one logger.
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, shared_sink());
  logger->set_level(level_for(filter_text(), name));
  // Flushes after every message at any level, so lines are not lost if the process dies.
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace morvane::log
