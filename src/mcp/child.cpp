#include "mcp/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/process.h"

namespace morvane::child {
namespace {

using Clock = std::chrono::steady_clock;

// Standard error is kept only as its tail: the job's message is at the end.
constexpr std::size_t kErrorTail = 64u << 10;
// How often a waiting runner looks at the cancel flag and the clock.
constexpr int kPollMs = 20;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Splits standard error into lines for the caller and keeps its tail.
struct ErrorStream {
  const Request& request;
  std::string line;
  std::string tail;
  void add(const char* data, std::size_t n) {
    tail.append(data, n);
    if (tail.size() > 2 * kErrorTail) tail.erase(0, tail.size() - kErrorTail);
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] != '\n') {
        if (line.size() < kErrorTail) line.push_back(data[i]);
        continue;
      }
      if (request.on_error_line) request.on_error_line(line);
      line.clear();
    }
  }
  void flush() {
    if (!line.empty() && request.on_error_line) request.on_error_line(line);
    line.clear();
    if (tail.size() > kErrorTail) tail.erase(0, tail.size() - kErrorTail);
  }
};

bool looks_like_log_line(std::string_view line) {
  for (std::string_view level : {"trace ", "debug ", "info ", "warning ", "warn ", "error ", "critical "})
    if (line.substr(0, level.size()) == level && line.find(": ") != std::string_view::npos) return true;
  return false;
}

}  // namespace

Outcome run(const Request& request) {
  Outcome o;
  if (request.argv.empty()) {
    o.error = "no program to run";
    return o;
  }
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    o.error = std::string("pipe: ") + std::strerror(errno);
    return o;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    o.error = std::string("pipe: ") + std::strerror(errno);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return o;
  }
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]}, err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
  // A group of its own, so that ending the job ends what it started too; the
  // signals the server handles or blocks are the child's defaults again.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = request.argv;
  process::Options changes;
  for (const auto& [k, v] : request.env) changes.env.emplace_back(k, v);
  std::vector<std::string> envs = process::child_environment(changes);
  auto c_args = process::c_strings(args);
  auto c_envs = process::c_strings(envs);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, c_args.data(), c_envs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    o.error = args[0] + ": " + std::strerror(rc);
    return o;
  }
  ::close(out_w.fd);
  out_w.fd = -1;
  ::close(err_w.fd);
  err_w.fd = -1;

  ErrorStream err{request, {}, {}};
  bool killed = false;
  auto end_group = [&](Ending why) {
    if (killed) return;
    killed = true;
    o.ending = why;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };
  pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (!killed && request.stop && request.stop()) end_group(Ending::cancelled);
    if (!killed && request.time_limit.count() > 0 && Clock::now() - start > request.time_limit)
      end_group(Ending::timed_out);
    const int ready = ::poll(fds, 2, kPollMs);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        const auto size = static_cast<std::size_t>(n);
        if (i == 1) {
          err.add(buf, size);
        } else if (o.out.size() + size <= request.output_limit) {
          o.out.append(buf, size);
        } else {
          o.truncated = true;
        }
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  err.flush();
  o.err = std::move(err.tail);

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Whatever the job started and left behind in its group goes with it.
  if (!killed) ::kill(-pid, SIGKILL);
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (killed) {
    o.status = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
  } else if (WIFEXITED(wstatus)) {
    o.ending = Ending::exited;
    o.status = WEXITSTATUS(wstatus);
  } else {
    o.ending = Ending::signalled;
    o.status = WTERMSIG(wstatus);
  }
  return o;
}

std::string last_message(std::string_view err) {
  std::string_view any;
  while (!err.empty()) {
    std::size_t nl = err.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? err : err.substr(nl + 1);
    err = nl == std::string_view::npos ? std::string_view{} : err.substr(0, nl);
    if (line.empty()) continue;
    if (!looks_like_log_line(line)) return std::string(line);
    if (any.empty()) any = line;
  }
  return std::string(any);
}

}  // namespace morvane::child
