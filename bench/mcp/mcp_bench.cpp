// The agent server (`morvane --mcp`) on pipes, as an agent client meets it.
//
// - ToolsList: the round trip of one tools/list request.
// - CallOverhead: what a tool call costs beyond its child job. The same job
//   (new_scene of the gem recipe, a child that writes one small file) runs
//   through the server and directly as `morvane --scene-new`; overhead_ms
//   is the difference of their means (framing, argument checks, staging
//   folder, rename, reading the file back, the answer). The two alternate,
//   and the figures are medians, so that the load of a shared machine
//   falls on both alike.
// - IdleMemory: the server's resident memory after initialize and a
//   tools/list, with no job running (rss_mb).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// One server on pipes, ended by its pid when the value goes.
class Server {
 public:
  explicit Server(const fs::path& ws) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_adddup2(&a, in[0], 0);
    posix_spawn_file_actions_adddup2(&a, out[1], 1);
    posix_spawn_file_actions_addopen(&a, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&a, in[1]);
    posix_spawn_file_actions_addclose(&a, out[0]);
    std::string bin = MORVANE_BIN_PATH, flag = "--mcp", dir = ws.string();
    char* argv[] = {bin.data(), flag.data(), dir.data(), nullptr};
    if (::posix_spawn(&pid_, bin.c_str(), &a, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&a);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    request("initialize", {{"protocolVersion", "2025-11-25"},
                           {"capabilities", Json::object()},
                           {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
  }
  ~Server() {
    ::close(to_);
    ::close(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

  // Sends a request and waits for the line that answers it.
  Json request(const std::string& method, const Json& params) {
    const int id = ++next_id_;
    const std::string line = Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    while (true) {
      const std::size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        Json m = Json::parse(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
        if (m.contains("id") && m["id"] == id) return m;
        continue;
      }
      char buf[65536];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) std::abort();
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
  int next_id_ = 0;
  std::string pending_;
};

struct Workspace {
  fs::path dir;
  Workspace() {
    std::string t = (fs::temp_directory_path() / "morvane-bench-mcp-XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    dir = t;
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void ToolsList(benchmark::State& state) {
  Workspace ws;
  Server server(ws.dir);
  for (auto _ : state) benchmark::DoNotOptimize(server.request("tools/list", Json::object()));
}
BENCHMARK(ToolsList)->Unit(benchmark::kMicrosecond);

void CallOverhead(benchmark::State& state) {
  Workspace ws;
  Server server(ws.dir);
  std::vector<double> via_server, direct, overhead;
  int n = 0;
  for (auto _ : state) {
    const std::string name = "s" + std::to_string(n) + ".scene";
    auto t = Clock::now();
    Json r = server.request("tools/call", {{"name", "new_scene"}, {"arguments", {{"recipe", "gem"}, {"path", name}}}});
    via_server.push_back(ms_since(t));
    if (r["result"]["isError"] != false) state.SkipWithError("new_scene failed");

    std::string bin = MORVANE_BIN_PATH, flag = "--scene-new", recipe = "gem";
    std::string out = (ws.dir / ("d" + std::to_string(n) + ".scene")).string();
    char* argv[] = {bin.data(), flag.data(), recipe.data(), out.data(), nullptr};
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 2, "/dev/null", O_WRONLY, 0);
    t = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, bin.c_str(), &a, nullptr, argv, environ) != 0) std::abort();
    int status = 0;
    ::waitpid(pid, &status, 0);
    direct.push_back(ms_since(t));
    overhead.push_back(via_server.back() - direct.back());
    posix_spawn_file_actions_destroy(&a);
    ++n;
  }
  state.counters["call_ms"] = median(via_server);
  state.counters["child_ms"] = median(direct);
  state.counters["overhead_ms"] = median(overhead);
}
BENCHMARK(CallOverhead)->Unit(benchmark::kMillisecond)->Iterations(40);

void IdleMemory(benchmark::State& state) {
  Workspace ws;
  Server server(ws.dir);
  server.request("tools/list", Json::object());
  double rss_kb = 0;
  for (auto _ : state) {
    std::ifstream status("/proc/" + std::to_string(server.pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) rss_kb = std::atof(line.c_str() + 6);
  }
  state.counters["rss_mb"] = rss_kb / 1024;
}
BENCHMARK(IdleMemory)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
