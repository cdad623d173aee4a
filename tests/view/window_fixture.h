// A private X server and a viewport process for the window tests: Xvfb on
// a free display number, morvane --view under it, its log on a file, a
// client for its control socket and xdotool for keys and the title. Every
// process started here is ended by its pid.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_morvane.h"
#include "support/temp_dir.h"

extern char** environ;

namespace morvane::testing {

using namespace std::chrono_literals;

// A child process with extra environment and its stderr (and stdout) in a
// file; killed and reaped on destruction unless it has ended.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
        const std::filesystem::path& log, const std::filesystem::path& cwd = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      bool replaced = false;
      for (const std::string& x : extra_env)
        if (kv.substr(0, kv.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
      if (!replaced) env.push_back(kv);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 2, 1);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    if (posix_spawnp(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status once ended (128 + signal when killed), waiting up to
  // `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else
        std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits until `ok` holds, up to `limit`.
template <class F>
bool eventually(F ok, std::chrono::milliseconds limit = 20000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return ok();
}

// Whether display number n is free for a new server: no lock file, or a
// lock left by a server that is gone (its files are then removed, when this
// user may). A socket without a lock is left alone.
inline bool display_free(int n) {
  const std::filesystem::path lock = "/tmp/.X" + std::to_string(n) + "-lock";
  const std::filesystem::path sock = "/tmp/.X11-unix/X" + std::to_string(n);
  std::error_code ec;
  if (!std::filesystem::exists(lock, ec)) return !std::filesystem::exists(sock, ec);
  std::ifstream in(lock);
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return false;
  std::filesystem::remove(sock, ec);
  if (ec) return false;
  return std::filesystem::remove(lock, ec) && !ec;
}

// Xvfb on the first free display number from 90 + (pid mod 50), with a
// screen of `screen` (width x height x depth). Ended with SIGTERM, so that
// it removes its lock and socket; a server that has not ended after 5 s is
// killed.
class Xvfb {
 public:
  explicit Xvfb(const std::filesystem::path& dir, const std::string& screen = "640x480x24") {
    for (int n = 90 + getpid() % 50; n < 400 && !child_; ++n) {
      if (!display_free(n)) continue;
      display_ = ":" + std::to_string(n);
      child_ = std::make_unique<Child>(
          std::vector<std::string>{"Xvfb", display_, "-screen", "0", screen, "-nolisten", "tcp"},
          std::vector<std::string>{}, dir / ("xvfb" + std::to_string(n) + ".log"));
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (!eventually([&] { return std::filesystem::exists(sock); }, 5000ms)) {
        child_.reset();  // another server won the number; try the next
      }
    }
  }
  ~Xvfb() {
    if (child_ && child_->started() && !child_->wait_exit(0ms)) {
      kill(child_->pid(), SIGTERM);
      child_->wait_exit(5000ms);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }
  bool running() const { return child_ != nullptr; }

 private:
  std::string display_;
  std::unique_ptr<Child> child_;
};

// One control-socket connection.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void send_text(std::string_view text) const {
    if (fd_ >= 0) ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  }
  // The next reply line ("" when the connection closed or nothing came).
  std::string line(std::chrono::milliseconds limit = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (fd_ < 0 || left.count() <= 0) return "";
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  std::string ask(std::string_view request) {
    send_text(std::string(request) + "\n");
    return line();
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

inline std::string xdotool(const std::vector<std::string>& args, const std::string& display) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  process::Options o;
  o.env = {{"DISPLAY", display}};
  process::RunResult r = process::run(argv, o);
  if (!r.finished) return "";
  std::string out = r.finished->out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A viewport on a private display with a tiny window and a system-chosen
// port.
class Viewport {
 public:
  Viewport(const TempDir& dir, const Xvfb& x, std::vector<std::string> args, std::vector<std::string> env = {})
      : log_(dir.path() / ("view" + std::to_string(++counter_) + ".log")), display_(x.display()) {
    std::vector<std::string> base_env = {"DISPLAY=" + x.display(), "MORVANE_VIEW_W=96", "MORVANE_VIEW_H=72",
                                         "MORVANE_VIEW_PORT=0", "MORVANE_LOG_STYLE=never",
                                         "MORVANE_LOG=info,morvane::view=debug"};
    for (const std::string& e : env) {
      const std::string key = e.substr(0, e.find('=') + 1);
      std::erase_if(base_env, [&](const std::string& b) { return b.starts_with(key); });
      base_env.push_back(e);
    }
    args.insert(args.begin(), morvane_bin());
    child_ = std::make_unique<Child>(args, base_env, log_, dir.path());
  }
  Child& child() { return *child_; }
  std::string log() const { return read_text(log_); }
  // The port the log names, once it does.
  std::optional<uint16_t> port() const {
    std::optional<uint16_t> found;
    eventually([&] {
      std::smatch m;
      const std::string text = log();
      if (std::regex_search(text, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
        found = static_cast<uint16_t>(std::stoi(m[1]));
      return found.has_value();
    });
    return found;
  }
  size_t count(const std::string& needle) const {
    const std::string text = log();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  std::string title() const {
    return xdotool({"search", "--sync", "--name", "^morvane", "getwindowname"}, display_);
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path log_;
  std::string display_;
  std::unique_ptr<Child> child_;
};

}  // namespace morvane::testing
