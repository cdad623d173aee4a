// libFuzzer target for the control socket's connection handling: any bytes
// a client sends (lines of any length, HTTP, broken UTF-8, a last line
// without its line feed) are answered line by line, and every reply is one
// line of valid JSON. A stand-in main thread answers each request by
// quoting it back, as the viewport's error replies do.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "util/json.h"
#include "view/socket.h"

namespace {

using namespace morvane;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server closed early (a refused connection)
    data += n;
    size -= static_cast<size_t>(n);
  }
}

std::string read_all(int fd) {
  std::string out;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return out;
    out.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  view::CmdChannel commands;
  const view::SocketOptions options{view::kMaxConnections, std::chrono::milliseconds(2000), {}};

  std::thread main_thread([&] {
    for (;;) {
      std::optional<view::Cmd> cmd = commands.receive_for(std::chrono::milliseconds(1000));
      if (!cmd) {
        if (commands.closed()) return;
        continue;
      }
      cmd->reply->send(view::error_reply(json::write_compact(cmd->request)));
    }
  });
  std::thread server([&] { view::serve_connection(fds[1], commands, options); });
  std::thread client([&] {
    write_all(fds[0], data, size);
    ::shutdown(fds[0], SHUT_WR);
  });
  const std::string replies = read_all(fds[0]);
  client.join();
  server.join();
  commands.close();
  main_thread.join();
  ::close(fds[0]);

  size_t at = 0;
  while (at < replies.size()) {
    size_t end = replies.find('\n', at);
    require(end != std::string::npos);  // every reply ends its line
    const std::string_view line(replies.data() + at, end - at);
    require(std::holds_alternative<json::Value>(json::parse(line)));
    at = end + 1;
  }
  return 0;
}
