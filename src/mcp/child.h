// One job of the agent server: a child process of the program itself, run
// without a shell in a process group of its own, with its standard error
// read line by line while it runs, a time limit, and cancellation that ends
// it (and anything it started, such as the video encoder) at once. The
// child is killed by the kernel if the server dies first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::child {

// Set from another thread to end the running job.
struct Cancel {
  std::atomic<bool> requested{false};
};

struct Request {
  std::vector<std::string> argv;  // argv[0]: the program's full path
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::chrono::milliseconds time_limit{0};               // 0: none
  std::size_t output_limit = 16u << 20;                  // bytes of standard output kept
  // Called on the runner's thread with every line of standard error.
  std::function<void(std::string_view)> on_error_line;
  // Polled while the job runs; true ends it (the ending is "cancelled").
  std::function<bool()> stop;
};

enum class Ending { exited, signalled, cancelled, timed_out, not_started };

struct Outcome {
  Ending ending = Ending::not_started;
  int status = -1;  // exit status, or the signal number
  std::string out;  // standard output (up to the limit)
  std::string err;  // the last lines of standard error
  std::string error;  // why it did not start
  double seconds = 0;
  bool truncated = false;  // standard output exceeded the limit
};

Outcome run(const Request& request);

// Whether a line of standard error is one of the program's log lines,
// "<level> <logger>: <text>", rather than a message of its own.
bool is_log_line(std::string_view line);

// The last line of standard error that the program wrote as a message of
// its own rather than as a log line: a job's fatal error or refusal. The
// last line of any kind when there is none.
std::string last_message(std::string_view err);

}  // namespace morvane::child
