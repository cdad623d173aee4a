// The control socket's connection handling, against a stand-in main thread:
// ordering, blank lines, parse errors, the hardening rules, the time-out
// and the listener's port rules.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "util/json.h"
#include "view/socket.h"

namespace morvane::view {
namespace {

using namespace std::chrono_literals;

// Answers every command with {"echo": <its cmd>} until stopped.
class StandInViewport {
 public:
  explicit StandInViewport(std::shared_ptr<CmdChannel> commands) : commands_(std::move(commands)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (auto c = commands_->receive_for(20ms)) {
          const json::Value* cmd = c->request.find("cmd");
          std::string name = cmd && cmd->type() == json::Type::string ? std::string(cmd->str()) : "?";
          c->reply->send(json::write_compact(
              json::Value::object({json::Member{"echo", {}, json::Value::string(name)}})));
        }
      }
    });
  }
  ~StandInViewport() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::shared_ptr<CmdChannel> commands_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One end of a connected pair served by serve_connection on a thread.
struct Served {
  int client = -1;
  std::thread server;
  Served(CmdChannel& commands, SocketOptions options) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    client = fds[0];
    server = std::thread([fd = fds[1], &commands, options] { serve_connection(fd, commands, options); });
  }
  ~Served() {
    close(client);
    server.join();
  }
  void write(std::string_view text) const {
    while (!text.empty()) {
      ssize_t n = ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the server closed early
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Everything until the server closes the connection (or a time-out).
  std::string read_all(std::chrono::milliseconds limit = 5000ms) const {
    std::string out;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void finish_writing() const { shutdown(client, SHUT_WR); }
};

TEST(SocketConnection, RepliesInOrderOneLineEachSkippingBlankLines) {
  auto commands = std::make_shared<CmdChannel>();
  StandInViewport viewport(commands);
  Served s(*commands, {});
  s.write("{\"cmd\":\"a\"}\n\n   \r\n{\"cmd\":\"b\"}\r\n[1,2]\n{\"cmd\":\"c\"}");
  s.finish_writing();
  EXPECT_EQ(s.read_all(), "{\"echo\":\"a\"}\n{\"echo\":\"b\"}\n{\"echo\":\"?\"}\n{\"echo\":\"c\"}\n");
}

TEST(SocketConnection, BadJsonIsAnsweredWithEscapedParserText) {
  auto commands = std::make_shared<CmdChannel>();
  StandInViewport viewport(commands);
  Served s(*commands, {});
  s.write("{a:1}\n{\"cmd\":\"\x01\"}\n\"\\q\"\n{\"cmd\":\"after\"}\n");
  s.finish_writing();
  const std::string out = s.read_all();
  size_t lines = 0;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1, ++lines) {
    const std::string line = out.substr(at, nl - at);
    SCOPED_TRACE(line);
    auto parsed = json::parse(line);
    ASSERT_TRUE(std::holds_alternative<json::Value>(parsed));  // every reply is valid JSON
    if (lines < 3) {
      const json::Value& v = std::get<json::Value>(parsed);
      EXPECT_EQ(v.find("ok")->as_bool(), false);
      EXPECT_TRUE(v.find("err")->str().starts_with("bad json: "));
    }
  }
  EXPECT_EQ(lines, 4u);
  EXPECT_TRUE(out.ends_with("{\"echo\":\"after\"}\n"));
}

TEST(SocketConnection, HttpLookingFirstLineIsClosedWithoutReply) {
  auto commands = std::make_shared<CmdChannel>();
  StandInViewport viewport(commands);
  for (const char* first : {"GET / HTTP/1.1\r\n", "POST /x HTTP/1.1\r\n", "OPTIONS * HTTP/1.1\r\n",
                            "{\"cmd\":\"a\"} HTTP/1.0\n"}) {
    SCOPED_TRACE(first);
    Served s(*commands, {});
    s.write(std::string(first) + "Host: x\r\n\r\n{\"cmd\":\"ping\"}\n");
    EXPECT_EQ(s.read_all(), "");
  }
  // Only the first line counts: later text that mentions HTTP is a request.
  Served later(*commands, {});
  later.write("{\"cmd\":\"x\"}\nGET / HTTP/1.1\n");
  later.finish_writing();
  EXPECT_EQ(later.read_all().substr(0, 15), "{\"echo\":\"x\"}\n{\"");
}

TEST(SocketConnection, OverlongLineGetsBadJsonAndTheConnectionEnds) {
  auto commands = std::make_shared<CmdChannel>();
  StandInViewport viewport(commands);
  Served s(*commands, {});
  std::thread writer([&] { s.write(std::string(kMaxLine + 10, 'x')); });
  const std::string out = s.read_all();
  writer.join();
  EXPECT_TRUE(out.starts_with("{\"ok\":false,\"err\":\"bad json: ")) << out.substr(0, 80);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  // A line of exactly the cap is still read.
  Served ok(*commands, {});
  std::string line = "{\"cmd\":\"big\",\"pad\":\"" + std::string(kMaxLine - 30, 'y') + "\"}";
  ASSERT_LE(line.size(), kMaxLine);
  std::thread w2([&] {
    ok.write(line + "\n");
    ok.finish_writing();
  });
  EXPECT_EQ(ok.read_all(), "{\"echo\":\"big\"}\n");
  w2.join();
}

TEST(SocketConnection, TimeoutAndGoneAreAnsweredByTheConnection) {
  auto silent = std::make_shared<CmdChannel>();  // nobody drains it
  SocketOptions quick;
  quick.reply_timeout = 100ms;
  {
    Served s(*silent, quick);
    s.write("{\"cmd\":\"ping\"}\n");
    s.finish_writing();
    EXPECT_EQ(s.read_all(), "{\"ok\":false,\"err\":\"timeout\"}\n");
  }
  silent->close();
  Served gone(*silent, quick);
  gone.write("{\"cmd\":\"ping\"}\n");
  gone.finish_writing();
  EXPECT_EQ(gone.read_all(), "{\"ok\":false,\"err\":\"viewport gone\"}\n");
}

int connect_to(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ask(int fd, std::string_view line) {
  std::string out;
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) return out;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 5000) > 0 && recv(fd, &c, 1, 0) == 1 && c != '\n') out += c;
  return out;
}

TEST(SocketListener, PortZeroGivesARealPortAndATakenExplicitPortIsAnError) {
  auto bound = bind_listener({0, true});
  ASSERT_TRUE(std::holds_alternative<std::optional<Listener>>(bound));
  const Listener l = *std::get<std::optional<Listener>>(bound);
  EXPECT_NE(l.port, 0);
  auto again = bind_listener({l.port, true});
  ASSERT_TRUE(std::holds_alternative<std::string>(again));
  EXPECT_EQ(std::get<std::string>(again),
            "view: MORVANE_VIEW_PORT=" + std::to_string(l.port) + " is taken; exiting rather than running unreachable");
  close(l.fd);
}

// Whether the server has closed `fd` within `limit` (what it sent first is
// read and dropped).
bool closed_within(int fd, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char buf[256];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

// Clients that hold every place without finishing a line are closed after
// the idle time-out, and of clients idle between lines one gives way to a
// newcomer that waits, so a well-behaved client is always served; a line
// trickled byte by byte is timed from its first byte; an idle client below
// the cap keeps its place.
TEST(SocketListener, HalfLinesAndIdleClientsGiveWayToANewClient) {
  using Hold = void (*)(int fd);
  const Hold half_line = [](int fd) { ::send(fd, "{\"cmd\":", 7, MSG_NOSIGNAL); };
  const Hold served = [](int fd) { ASSERT_EQ(ask(fd, "{\"cmd\":\"a\"}\n"), "{\"echo\":\"a\"}"); };
  const Hold silent = [](int) {};
  struct Case {
    const char* name;
    Hold hold_a, hold_b;  // what the holders of the two places do
    bool a_closed, b_closed;
    int either_closed;    // when it does not matter which of two alike gives way
  };
  const Case cases[] = {
      {"half a line each", half_line, half_line, true, true, 2},
      {"idle after a request each", served, served, false, false, 1},
      {"one idle after a request, one never asking", served, silent, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bound = bind_listener({0, true});
    const Listener l = *std::get<std::optional<Listener>>(bound);
    auto commands = std::make_shared<CmdChannel>();
    StandInViewport viewport(commands);
    SocketOptions options;
    options.max_connections = 2;
    options.idle_timeout = 300ms;
    ASSERT_EQ(spawn_socket(l, commands, options), std::nullopt);
    int a = connect_to(l.port), b = connect_to(l.port);
    c.hold_a(a);
    c.hold_b(b);
    int newcomer = connect_to(l.port);
    EXPECT_EQ(ask(newcomer, "{\"cmd\":\"n\"}\n"), "{\"echo\":\"n\"}");
    const bool a_closed = closed_within(a, 2s);
    const bool b_closed = closed_within(b, 2s);
    EXPECT_EQ(int{a_closed} + int{b_closed}, c.either_closed);
    if (c.hold_a != c.hold_b) {
      EXPECT_EQ(a_closed, c.a_closed);
      EXPECT_EQ(b_closed, c.b_closed);
    }
    close(newcomer);
    close(a);
    close(b);
  }

  // A trickled line: one byte at a time, each well within the time-out,
  // the line never done.
  auto bound = bind_listener({0, true});
  const Listener l = *std::get<std::optional<Listener>>(bound);
  auto commands = std::make_shared<CmdChannel>();
  StandInViewport viewport(commands);
  SocketOptions options;
  options.idle_timeout = 300ms;
  ASSERT_EQ(spawn_socket(l, commands, options), std::nullopt);
  int trickle = connect_to(l.port);
  bool closed = false;
  for (int i = 0; i < 30 && !closed; ++i) {
    ::send(trickle, "{", 1, MSG_NOSIGNAL);
    closed = closed_within(trickle, 100ms);
  }
  EXPECT_TRUE(closed) << "a line trickled for 3 s was still open";
  close(trickle);

  // Below the cap an idle client keeps its place.
  int idle = connect_to(l.port);
  ASSERT_EQ(ask(idle, "{\"cmd\":\"x\"}\n"), "{\"echo\":\"x\"}");
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(ask(idle, "{\"cmd\":\"y\"}\n"), "{\"echo\":\"y\"}");
  close(idle);
}

}  // namespace
}  // namespace morvane::view
