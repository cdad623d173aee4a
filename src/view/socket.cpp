#include "view/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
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

// Reads line-feed-terminated lines of at most kMaxLine bytes.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  enum class Status { line, end, too_long };

  Status next(std::string& line) {
    for (;;) {
      const size_t nl = buffer_.find('\n', scanned_);
      if (nl != std::string::npos) {
        line.assign(buffer_, 0, nl);
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        if (line.size() > kMaxLine) return Status::too_long;
        return Status::line;
      }
      scanned_ = buffer_.size();
      if (buffer_.size() > kMaxLine) return Status::too_long;
      char chunk[8192];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A last line without its line feed still counts.
        if (buffer_.empty()) return Status::end;
        line = std::move(buffer_);
        buffer_.clear();
        return Status::line;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
  size_t scanned_ = 0;
};

void accept_loop(Listener listener, std::shared_ptr<CmdChannel> commands, SocketOptions options) {
  auto open = std::make_shared<std::atomic<int>>(0);
  for (;;) {
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // a failed accept is not the listener's end
    if (open->fetch_add(1) >= options.max_connections) {
      open->fetch_sub(1);
      logger()->warn("view: too many control connections; closing a new one");
      close(fd);
      continue;
    }
    try {
      std::thread([fd, commands, options, open] {
        serve_connection(fd, *commands, options);
        open->fetch_sub(1);
      }).detach();
    } catch (const std::system_error&) {
      // Out of threads: refuse this client, keep the viewport.
      logger()->error("view: failed to spawn thread for a control connection");
      close(fd);
      open->fetch_sub(1);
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

void serve_connection(int fd, CmdChannel& commands, const SocketOptions& options) {
  LineReader reader(fd);
  std::string line;
  bool first = true;
  for (;;) {
    const LineReader::Status status = reader.next(line);
    if (status == LineReader::Status::end) break;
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
