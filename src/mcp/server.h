// The agent server: the Model Context Protocol on standard input and
// output, one JSON-RPC message per line, until input ends or the process
// is asked to stop. Requests are answered in arrival order on the reading
// thread, except tool calls: those wait in a queue and run one at a time on
// a worker thread, each as a child job, so that a ping, a cancel or a
// tools/list is answered while a render runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::server {

// The protocol revisions this server speaks, newest first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// The revision answered to a client that asked for `requested`: the same
// when it is spoken here, else the newest (the client then decides).
std::string_view negotiate(std::string_view requested);

// The longest message line read; a longer one is answered with a parse
// error and skipped without being kept.
inline constexpr std::size_t kMaxLine = 1u << 20;
// Tool calls that may wait behind the running one.
inline constexpr std::size_t kMaxWaiting = 32;

struct Options {
  std::string workspace;  // empty: the current folder
  std::string self;       // the program's own executable
  std::string version;    // the program's version, for serverInfo
  int in = 0;             // the streams (tests and benchmarks pass pipes)
  int out = 1;
};

// Serves until end of input, SIGTERM, SIGINT or SIGHUP; a running job is
// ended and its outputs removed before it returns. An error text when the
// server cannot start (the workspace is not a folder).
std::optional<std::string> serve(const Options& options);

}  // namespace morvane::server
