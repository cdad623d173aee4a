/*
 * Runs external programs through posix_spawn. run() resolves the program on PATH, wires stdout and
 * stderr to pipes and stdin to /dev/null, then drains both pipes, waits for the exit and reports
 * the status. The child's environment is the parent's, with the overrides from Options applied.
 * spawn_detached() starts a program in its own session with all three standard streams on
 * /dev/null, and never waits for it.
 */
#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

extern char** environ;

namespace morvane::process {
namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads both pipes until they close; poll keeps a chatty child from
// blocking on a full stderr while we wait on stdout.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  // sinks[i] receives the bytes of fds[i]. A closed pipe's fd is set to -1, which poll ignores.
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

}  // namespace

std::vector<std::string> child_environment(const Options& options) {
  std::map<std::string, std::string> vars;
  // Copies the parent environment into a map, so the result has one entry per name, sorted by
  // name.
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  for (const auto& [name, value] : options.env) {
    // An override with no value removes the variable from the child's environment.
    if (value) vars[name] = *value;
    else vars.erase(name);
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  // The pointers point into v's strings, so v must outlive the returned vector and must not be
  // resized.
  for (auto& s : v) out.push_back(s.data());
  // posix_spawn expects the argument and environment arrays to end with a null pointer.
  out.push_back(nullptr);
  return out;
}

std::optional<std::string> find_on_path(const std::string& name) {
  // A name containing a slash is used as given, without any search.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  // When PATH is unset, a fixed list of system directories is searched.
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);  // an empty entry means here
    candidate += '/';
    candidate += name;
    struct stat st{};
    // Only regular files executable by this process qualify, so directories of the same name are
    // skipped.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

RunResult run(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) return {std::nullopt, "no program to run"};
  auto program = find_on_path(argv[0]);
  if (!program) return {std::nullopt, argv[0] + ": not found on the search path"};

  Pipe out, err;
  // O_CLOEXEC keeps the pipe ends out of the child. dup2 onto fds 1 and 2 gives the child copies
  // without that flag.
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) return {std::nullopt, errno_text("pipe")};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> args = argv;
  std::vector<std::string> envs = child_environment(options);
  auto c_args = c_strings(args);
  auto c_envs = c_strings(envs);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, c_args.data(), c_envs.data());
  posix_spawn_file_actions_destroy(&actions);
  // On this early return, Pipe's destructor closes all four pipe ends.
  if (rc != 0) return {std::nullopt, *program + ": " + std::strerror(rc)};

  ::close(out.fd[1]);
  out.fd[1] = -1;
  ::close(err.fd[1]);
  err.fd[1] = -1;
  Finished f;
  drain(out.fd[0], err.fd[0], f.out, f.err);
  // Marked closed so that Pipe's destructor does not close them a second time.
  out.fd[0] = err.fd[0] = -1;  // closed by drain

  int wstatus = 0;
  // Retries when a signal interrupts the wait, so the child is always reaped before returning.
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return {std::nullopt, errno_text("waitpid")};
  }
  // Follows the shell convention: a child killed by signal 9 reports status 137.
  f.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return {std::move(f), {}};
}

std::string spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return "no program to run";
  auto program = find_on_path(argv[0]);
  if (!program) return argv[0] + ": not found on the search path";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A new session detaches the child from this process's controlling terminal. Its exit is never
  // waited for here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<std::string> args = argv;
  auto c_args = c_strings(args);
  pid_t pid = 0;
  // The child gets the unmodified parent environment, unlike run(), which applies Options.
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, c_args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return *program + ": " + std::strerror(rc);
  return {};
}

}  // namespace morvane::process
