/*
 * Sends one newline-ended line to a viewport listening on the loopback address and returns the
 * first line it answers, all over one non-blocking socket. A single deadline covers connecting,
 * sending and reading. Every wait goes through wait_for, which polls in short steps so that a
 * cancel request ends the exchange promptly.
 */
#include "mcp/viewport_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvane::viewport_client {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor on every return path of send.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for `events` on the socket in short steps, so that a cancel is seen
// at once. An error text, or empty when ready.
std::string wait_for(int fd, short events, Clock::time_point deadline, const child::Cancel* cancel,
                     bool& cancelled) {
  // Cancel is checked before the deadline, so a request past the timeout still reports as
  // cancelled. EINTR simply loops, and any ready event, including an error or hang-up, returns
  // empty so that the following call reports the real failure.
  while (true) {
    if (cancel && cancel->requested.load()) {
      cancelled = true;
      return "cancelled";
    }
    if (Clock::now() > deadline) return "the viewport did not answer in time";
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, 20);
    if (r < 0 && errno != EINTR) return std::string("poll: ") + std::strerror(errno);
    if (r > 0) return {};
  }
}

}  // namespace

Exchange send(uint16_t port, std::string_view line, std::chrono::milliseconds timeout, const child::Cancel* cancel) {
  Exchange ex;
  const Clock::time_point deadline = Clock::now() + timeout;
  Socket s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (s.fd < 0) {
    ex.error = std::string("socket: ") + std::strerror(errno);
    return ex;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string where = "no viewport answers on 127.0.0.1:" + std::to_string(port);
  // A non-blocking connect normally returns EINPROGRESS, so the outcome is read from SO_ERROR once
  // the socket turns writable.
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) {
      ex.error = where + " (" + std::strerror(errno) + "); start one with morvane --view";
      return ex;
    }
    ex.error = wait_for(s.fd, POLLOUT, deadline, cancel, ex.cancelled);
    if (!ex.error.empty()) return ex;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      ex.error = where + " (" + std::strerror(err) + "); start one with morvane --view";
      return ex;
    }
  }
  std::string out(line);
  out += '\n';
  // send may take only part of the buffer, so the loop resumes from the first unsent byte;
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  for (std::size_t sent = 0; sent < out.size();) {
    ex.error = wait_for(s.fd, POLLOUT, deadline, cancel, ex.cancelled);
    if (!ex.error.empty()) return ex;
    const ssize_t n = ::send(s.fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ex.error = std::string("send: ") + std::strerror(errno);
      return ex;
    }
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  char buf[4096];
  while (true) {
    ex.error = wait_for(s.fd, POLLIN, deadline, cancel, ex.cancelled);
    if (!ex.error.empty()) return ex;
    const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n == 0) {
      ex.error = "the viewport closed the connection without a reply";
      return ex;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      ex.error = std::string("recv: ") + std::strerror(errno);
      return ex;
    }
    ex.reply.append(buf, static_cast<std::size_t>(n));
    // Only the first line is kept: bytes after the newline are dropped and a trailing carriage
    // return is stripped, so CRLF replies read the same.
    if (const std::size_t nl = ex.reply.find('\n'); nl != std::string::npos) {
      ex.reply.resize(nl);
      if (!ex.reply.empty() && ex.reply.back() == '\r') ex.reply.pop_back();
      return ex;
    }
    if (ex.reply.size() > kMaxReply) {
      ex.error = "the viewport's reply is longer than 1 MiB";
      return ex;
    }
  }
}

}  // namespace morvane::viewport_client
