#include "mcp/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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

  std::vector<std::string> args = request.argv;
  process::Options changes;
  for (const auto& [k, v] : request.env) changes.env.emplace_back(k, v);
  std::vector<std::string> envs = process::child_environment(changes);
  auto c_args = process::c_strings(args);
  auto c_envs = process::c_strings(envs);
  const char* cwd = request.cwd.empty() ? nullptr : request.cwd.c_str();
  // The child reports a failed start through this pipe; exec closes it.
  int exec_pipe[2];
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    o.error = std::string("pipe: ") + std::strerror(errno);
    return o;
  }
  Fd exec_r{exec_pipe[0]}, exec_w{exec_pipe[1]};
  const pid_t parent = ::getpid();
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    o.error = std::string("fork: ") + std::strerror(errno);
    return o;
  }
  if (pid == 0) {
    // In the child only calls that are safe after fork in a threaded
    // program, up to exec. A group of its own, so that ending the job ends
    // what it started too; killed with the server even when the server is
    // killed outright; the signals the server handles or blocks are the
    // defaults again.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    int err = 0;
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out_w.fd, 1) < 0 || ::dup2(err_w.fd, 2) < 0) err = errno;
    if (null_fd > 2) ::close(null_fd);
    if (err == 0 && cwd && ::chdir(cwd) != 0) err = errno;
    if (err == 0) {
      ::execve(c_args[0], c_args.data(), c_envs.data());
      err = errno;
    }
    [[maybe_unused]] ssize_t n = ::write(exec_w.fd, &err, sizeof err);
    ::_exit(127);
  }
  ::close(exec_w.fd);
  exec_w.fd = -1;
  int exec_errno = 0;
  if (::read(exec_r.fd, &exec_errno, sizeof exec_errno) == static_cast<ssize_t>(sizeof exec_errno)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.error = args[0] + ": " + std::strerror(exec_errno);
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

bool is_log_line(std::string_view line) {
  for (std::string_view level : {"trace ", "debug ", "info ", "warning ", "error ", "critical "})
    if (line.substr(0, level.size()) == level && line.find(": ") != std::string_view::npos) return true;
  return false;
}

std::string last_message(std::string_view err) {
  std::string_view any;
  while (!err.empty()) {
    std::size_t nl = err.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? err : err.substr(nl + 1);
    err = nl == std::string_view::npos ? std::string_view{} : err.substr(0, nl);
    if (line.empty()) continue;
    if (!is_log_line(line)) return std::string(line);
    if (any.empty()) any = line;
  }
  return std::string(any);
}

}  // namespace morvane::child
