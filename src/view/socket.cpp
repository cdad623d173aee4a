#include "view/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "util/log.h"
#include "util/parse.h"

namespace morvane::view {
namespace {

auto logger() { return log::get("morvane::view"); }

std::string reply_with(std::vector<json::Member> members) {
  return json::write_compact(json::Value::object(std::move(members)));
}

json::Member member(std::string key, json::Value v) { return json::Member{std::move(key), {}, std::move(v)}; }

std::optional<int> bind_port(uint16_t port, std::string& error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
    error = std::strerror(errno);
    close(fd);
    return std::nullopt;
  }
  return fd;
}

uint16_t bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Answers one request line: parsed here, executed on the main thread.
std::string answer(std::string_view line, CmdChannel& commands, const SocketOptions& options) {
  auto parsed = json::parse(line);
  if (auto* err = std::get_if<json::Error>(&parsed)) return bad_json_reply(err->text());
  auto reply = std::make_shared<Channel<std::string>>();
  if (!commands.send(Cmd{std::get<json::Value>(std::move(parsed)), reply})) return gone_reply();
  if (options.wake) options.wake();
  std::optional<std::string> text = reply->receive_for(options.reply_timeout);
  // Closing tells the main thread its answer is no longer awaited.
  reply->close();
  return text ? *text : timeout_reply();
}

// Takes one request for a place if there is one (decrements `count` only
// when it is positive).
bool take_one(std::atomic<int>& count) {
  int n = count.load();
  while (n > 0)
    if (count.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

// Reads line-feed-terminated lines of at most kMaxLine bytes. A line must
// be complete within the idle time-out of its first byte; between lines a
// connection may stay idle as long as no new client waits for its place.
class LineReader {
 public:
  LineReader(int fd, std::chrono::milliseconds idle, Places* places)
      : fd_(fd), idle_(idle), places_(places) {}
  enum class Status { line, end, too_long, idle };

  Status next(std::string& line) {
    using Clock = std::chrono::steady_clock;
    auto idle_since = Clock::now();
    for (;;) {
      const size_t nl = buffer_.find('\n', scanned_);
      if (nl != std::string::npos) {
        line.assign(buffer_, 0, nl);
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        line_started_.reset();
        if (!buffer_.empty()) line_started_ = Clock::now();
        if (line.size() > kMaxLine) return Status::too_long;
        served_ = true;
        return Status::line;
      }
      scanned_ = buffer_.size();
      if (buffer_.size() > kMaxLine) return Status::too_long;
      // Wait in short steps so a waiting client is noticed.
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) return Status::end;
      if (ready <= 0) {
        const auto now = Clock::now();
        if (line_started_ && now - *line_started_ >= idle_) return Status::idle;
        // Idle between lines while a newcomer waits: one such connection
        // takes the request and gives up its place.
        if (!line_started_ && places_ && now - idle_since >= idle_ &&
            ((!served_ && take_one(places_->waiting_silent)) || take_one(places_->waiting)))
          return Status::idle;
        continue;
      }
      char chunk[8192];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A last line without its line feed still counts.
        if (buffer_.empty()) return Status::end;
        line = std::move(buffer_);
        buffer_.clear();
        line_started_.reset();
        return Status::line;
      }
      if (buffer_.empty()) line_started_ = Clock::now();
      buffer_.append(chunk, static_cast<size_t>(n));
      idle_since = Clock::now();
    }
  }

 private:
  int fd_;
  std::chrono::milliseconds idle_;
  Places* places_;
  bool served_ = false;  // a whole line has come
  std::string buffer_;
  size_t scanned_ = 0;
  std::optional<std::chrono::steady_clock::time_point> line_started_;
};

// Claims a place if one is free.
bool claim(Places& places, int max_connections) {
  int now = places.open.load();
  while (now < max_connections)
    if (places.open.compare_exchange_weak(now, now + 1)) return true;
  return false;
}

// Waits for a place for a new client: first for one that comes free by
// itself (connections that are closing), then by asking a connection idle
// for the time-out to give up its own: one that never sent a request
// first, any idle one after that. False when none came free.
bool wait_for_place(Places& places, int max_connections, std::chrono::milliseconds idle) {
  using Clock = std::chrono::steady_clock;
  const auto step = std::chrono::milliseconds(20);
  const auto wait_until = [&](Clock::time_point end) {
    while (Clock::now() < end) {
      if (claim(places, max_connections)) return true;
      std::this_thread::sleep_for(step);
    }
    return false;
  };
  if (wait_until(Clock::now() + std::chrono::seconds(1))) return true;
  for (std::atomic<int>* request : {&places.waiting_silent, &places.waiting}) {
    request->fetch_add(1);
    const bool placed = wait_until(Clock::now() + idle + idle / 2 + std::chrono::milliseconds(500));
    take_one(*request);  // the request, unless a connection took it
    if (placed) return true;
  }
  return false;
}

void accept_loop(Listener listener, std::shared_ptr<CmdChannel> commands, SocketOptions options) {
  auto places = std::make_shared<Places>();
  for (;;) {
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // a failed accept is not the listener's end
    // A full house: the listener waits here, one newcomer at a time.
    if (!claim(*places, options.max_connections) &&
        !wait_for_place(*places, options.max_connections, options.idle_timeout)) {
      logger()->warn("view: too many busy control connections; closing a new one");
      close(fd);
      continue;
    }
    try {
      std::thread([fd, commands, options, places] {
        serve_connection(fd, *commands, options, places.get());
        places->open.fetch_sub(1);
      }).detach();
    } catch (const std::system_error&) {
      // Out of threads: refuse this client, keep the viewport.
      logger()->error("view: failed to spawn thread for a control connection");
      close(fd);
      places->open.fetch_sub(1);
    }
  }
}

}  // namespace

PortPlan port_plan(std::optional<std::string_view> env_value) {
  if (env_value) {
    if (auto port = parse::unsigned_int<uint16_t>(*env_value)) return PortPlan{*port, true};
  }
  return PortPlan{kBasePort, false};
}

std::variant<std::optional<Listener>, std::string> bind_listener(const PortPlan& plan) {
  const int tries = plan.explicit_port ? 1 : kPortTries;
  for (int i = 0; i < tries; ++i) {
    const uint16_t port = static_cast<uint16_t>(plan.base + i);
    std::string error;
    if (auto fd = bind_port(port, error)) {
      const uint16_t real = bound_port(*fd);
      logger()->info("view: listening on 127.0.0.1:{}", real);
      if (i > 0) logger()->warn("view: port {} was taken (another viewport?); this one answers on {}", plan.base, real);
      return std::optional<Listener>(Listener{*fd, real});
    }
    logger()->warn("view: cannot bind {}: {}", port, error);
  }
  if (plan.explicit_port) {
    return fmt::format("view: MORVANE_VIEW_PORT={} is taken; exiting rather than running unreachable", plan.base);
  }
  logger()->error("view: no free port in {}..{}; this window has NO control socket", plan.base,
                  plan.base + kPortTries - 1);
  return std::optional<Listener>();
}

std::optional<std::string> spawn_socket(Listener listener, std::shared_ptr<CmdChannel> commands,
                                        SocketOptions options) {
  try {
    std::thread(accept_loop, listener, std::move(commands), std::move(options)).detach();
  } catch (const std::system_error&) {
    return std::string("failed to spawn thread");
  }
  return std::nullopt;
}

bool looks_like_http(std::string_view line) {
  static constexpr std::string_view kMethods[] = {"GET ",    "POST ",  "PUT ",     "DELETE ", "HEAD ",
                                                  "OPTIONS ", "PATCH ", "CONNECT ", "TRACE ",  "PRI "};
  for (std::string_view m : kMethods)
    if (line.starts_with(m)) return true;
  return line.find(" HTTP/") != std::string_view::npos;
}

std::string bad_json_reply(std::string_view parser_message) {
  return reply_with({member("ok", json::Value::boolean(false)),
                     member("err", json::Value::string("bad json: " + json::lossy_utf8(parser_message)))});
}
std::string gone_reply() { return error_reply("viewport gone"); }
std::string timeout_reply() { return error_reply("timeout"); }
std::string ok_reply() { return reply_with({member("ok", json::Value::boolean(true))}); }
std::string error_reply(std::string_view err) {
  return reply_with({member("ok", json::Value::boolean(false)), member("err", json::Value::string(json::lossy_utf8(err)))});
}

void serve_connection(int fd, CmdChannel& commands, const SocketOptions& options, Places* places) {
  LineReader reader(fd, options.idle_timeout, places);
  std::string line;
  bool first = true;
  for (;;) {
    const LineReader::Status status = reader.next(line);
    if (status == LineReader::Status::end || status == LineReader::Status::idle) break;
    if (status == LineReader::Status::too_long) {
      write_all(fd, bad_json_reply("line longer than 1 MiB") + "\n");
      break;
    }
    if (first && looks_like_http(line)) break;
    first = false;
    if (blank(line)) continue;
    if (!write_all(fd, answer(line, commands, options) + "\n")) break;
  }
  close(fd);
}

}  // namespace morvane::view
