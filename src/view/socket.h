// The viewport's control socket: newline-delimited JSON on 127.0.0.1.
//
// A listener thread accepts connections and gives each its own thread.
// Connection threads parse request lines and send them to the main thread
// as `Cmd` values over one channel, wake the window's event loop, and wait
// up to 15 s for the reply on the command's own reply channel. Everything
// that touches the viewport happens on the main thread; the socket threads
// share nothing with it but the channels.
//
// Hardening, because any local process (and any web page, through the
// browser) can reach a loopback port: only 127.0.0.1 is bound; a
// connection whose first line looks like an HTTP request is closed without
// a reply; a line longer than 1 MiB gets a bad-json reply and the
// connection is closed; a line not complete within the idle time-out (5 s)
// of its first byte closes the connection; at most `max_connections`
// connections are served at once, and a client past that number waits a
// second for a place to come free, then asks one connection idle for the
// idle time-out to give up its place, one that never sent a request first
// (it is closed when none does); every reply is one line of valid JSON
// with escaped strings.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/json.h"
#include "view/channel.h"

namespace morvane::view {

inline constexpr const char* kPortVar = "MORVANE_VIEW_PORT";
inline constexpr uint16_t kBasePort = 7878;
inline constexpr uint16_t kPortTries = 8;
inline constexpr size_t kMaxLine = size_t{1} << 20;
inline constexpr int kMaxConnections = 16;
inline constexpr std::chrono::seconds kReplyTimeout{15};
inline constexpr std::chrono::seconds kIdleTimeout{5};

// One request for the main thread and where its reply goes.
struct Cmd {
  json::Value request;
  std::shared_ptr<Channel<std::string>> reply;
};

using CmdChannel = Channel<Cmd>;

// Which ports to try: an explicit MORVANE_VIEW_PORT (digits with an
// optional "+", 0 to 65535; 0 asks the system for a free port) is the only
// one tried; otherwise 7878 to 7885.
struct PortPlan {
  uint16_t base = kBasePort;
  bool explicit_port = false;
};
PortPlan port_plan(std::optional<std::string_view> env_value);

// A bound, listening socket.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
};

// Binds as the plan says, logging each refusal and the port it answers on.
// An explicit port that cannot be bound is an error (the caller exits with
// status 2); when every default port is taken the viewport runs without a
// socket (nullopt, after the error line).
std::variant<std::optional<Listener>, std::string> bind_listener(const PortPlan& plan);

struct SocketOptions {
  int max_connections = kMaxConnections;
  std::chrono::milliseconds reply_timeout = kReplyTimeout;
  std::chrono::milliseconds idle_timeout = kIdleTimeout;
  // Called after each command is queued, from the connection's thread.
  std::function<void()> wake;
};

// Starts the listener thread on `listener` (detached; it lives as long as
// the process). Errors: "failed to spawn thread".
std::optional<std::string> spawn_socket(Listener listener, std::shared_ptr<CmdChannel> commands,
                                        SocketOptions options);

// Whether a connection's first line is an HTTP request line.
bool looks_like_http(std::string_view line);

// The replies the connection thread writes itself.
std::string bad_json_reply(std::string_view parser_message);
std::string gone_reply();
std::string timeout_reply();

// Replies built by the main thread: one line of JSON, members in the order
// given, strings escaped.
std::string ok_reply();
std::string error_reply(std::string_view err);

// The connections' shared count, and the requests of a waiting newcomer
// for a place: each is taken by one connection idle for the time-out,
// which then closes.
struct Places {
  std::atomic<int> open{0};
  std::atomic<int> waiting_silent{0};  // for a connection that never sent a line
  std::atomic<int> waiting{0};         // for any idle connection
};

// Serves one connected socket until it closes or idles past its time-out
// (the body of a connection thread; exposed for tests). `places`, when
// given, tells whether a new client waits for an idle connection's place.
void serve_connection(int fd, CmdChannel& commands, const SocketOptions& options, Places* places = nullptr);

}  // namespace morvane::view
