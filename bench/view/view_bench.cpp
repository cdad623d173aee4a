// The live viewport as its users meet it: the real program in a window on a
// private Xvfb (started here and ended by its pid), timed through its
// control socket, at 256 x 256.
//
// - ViewFirstImage: from starting `morvane --view` on the blank recipe to
//   the first traced sample being answered by ping (window, device, mesh,
//   tracer and pipeline included). Also its CPU seconds.
// - ViewPing: the round trip of one ping while the viewport converges in
//   good quality (every redraw adds samples) and, for the rig viewer, while
//   the avatar plays (every redraw poses, swaps the mesh and presents).
//   p50 and p95 in milliseconds; ms_per_spp is the redraw's cost per
//   sample per pixel while converging.
// - ViewIdleCpu: the share of one core the process uses once converged at
//   the fast cap with nothing to do.
// - RigPose: what the rig viewer adds to each frame of a playing clip on
//   the CPU: the avatar posed at a new time and its hierarchy rebuilt.
// - RigPoseIntoTracer: the same pose swapped into a tracer (96 x 72), as
//   the viewer does: the tracer refits its walk hierarchy to the new pose
//   and uploads the mesh.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "avatar/avatar_export.h"
#include "gltf/rig_import.h"
#include "gpu/gem_tracer.h"
#include "scene/gem_scene.h"
#include "shaders/sources.h"
#include "support/gpu_bench.h"
#include "util/json.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kMorvane = MORVANE_BIN_PATH;

// A folder for one benchmark's files, removed afterwards.
struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "morvane-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  fs::path path;
};

// A child with extra environment, its output in a log file; killed and
// reaped by its pid when dropped.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra, const fs::path& log,
        const fs::path& cwd) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 2, 1);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    if (posix_spawnp(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

  // User plus system CPU seconds so far.
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
};

template <class F>
bool eventually(F ok, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return ok();
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Xvfb on a display number nobody holds.
std::unique_ptr<Child> start_xvfb(const fs::path& dir, std::string& display) {
  for (int n = 150 + getpid() % 100; n < 400; ++n) {
    const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists(sock)) continue;
    display = ":" + std::to_string(n);
    auto x = std::make_unique<Child>(std::vector<std::string>{"Xvfb", display, "-screen", "0", "640x480x24", "-nolisten",
                                                              "tcp"},
                                     std::vector<std::string>{}, dir / "xvfb.log", dir);
    if (eventually([&] { return fs::exists(sock); }, 5000ms)) return x;
  }
  return nullptr;
}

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
  std::string ask(const std::string& request) {
    const std::string line = request + "\n";
    if (fd_ < 0 || ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return "";
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return "";
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

uint32_t spp_of(const std::string& ping) {
  auto v = morvane::json::parse(ping);
  if (!std::holds_alternative<morvane::json::Value>(v)) return 0;
  const morvane::json::Value* spp = std::get<morvane::json::Value>(v).find("spp");
  return spp ? static_cast<uint32_t>(spp->number().u) : 0;
}

// A viewport at 256 x 256 on its own display, with its socket connected.
struct Session {
  Folder folder;
  std::string display;
  std::unique_ptr<Child> xvfb;
  std::unique_ptr<Child> view;
  std::unique_ptr<Client> client;
  Clock::time_point started;

  // The error text, or nothing once the socket answers.
  std::optional<std::string> start(const std::vector<std::string>& args) {
    xvfb = start_xvfb(folder.path, display);
    if (!xvfb) return "Xvfb did not start";
    std::vector<std::string> argv = {kMorvane};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path log = folder.path / "view.log";
    started = Clock::now();
    view = std::make_unique<Child>(argv,
                                   std::vector<std::string>{"DISPLAY=" + display, "MORVANE_VIEW_W=256",
                                                            "MORVANE_VIEW_H=256", "MORVANE_VIEW_PORT=0",
                                                            "MORVANE_LOG_STYLE=never"},
                                   log, folder.path);
    std::optional<uint16_t> port;
    eventually(
        [&] {
          std::smatch m;
          const std::string text = read_text(log);
          if (std::regex_search(text, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
            port = static_cast<uint16_t>(std::stoi(m[1]));
          return port.has_value();
        },
        30000ms);
    if (!port) return "the viewport named no port: " + read_text(log);
    client = std::make_unique<Client>(*port);
    if (!client->connected()) return "cannot connect to the viewport";
    return std::nullopt;
  }
  bool wait_spp(uint32_t at_least, std::chrono::milliseconds limit) {
    return eventually([&] { return spp_of(client->ask(R"({"cmd":"ping"})")) >= at_least; }, limit);
  }
};

bool write_blank_scene(const fs::path& dir) {
  std::ofstream(dir / "blank.scene") << "recipe=blank\n";
  return fs::exists(dir / "blank.scene");
}

bool write_avatar(const fs::path& dir) {
  return std::holds_alternative<morvane::avatar_export::Written>(
      morvane::avatar_export::write(dir / "av.glb", morvane::scene::GemScene{}));
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

void ViewFirstImage(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    Session s;
    if (!write_blank_scene(s.folder.path)) return state.SkipWithError("cannot write the scene file");
    if (auto err = s.start({"--view", "blank.scene"})) return state.SkipWithError(err->c_str());
    if (!s.wait_spp(1, 120000ms)) return state.SkipWithError("no traced sample");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - s.started).count());
    cpu += s.view->cpu_seconds();
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(ViewFirstImage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Arg 0: the blank recipe converging in good quality; 1: the avatar
// playing in the rig viewer.
void ViewPing(benchmark::State& state) {
  Session s;
  const bool rig = state.range(0) == 1;
  if (rig ? !write_avatar(s.folder.path) : !write_blank_scene(s.folder.path))
    return state.SkipWithError("cannot write the subject");
  const std::vector<std::string> args =
      rig ? std::vector<std::string>{"--view", "av.glb", "Walk"} : std::vector<std::string>{"--view", "blank.scene"};
  if (auto err = s.start(args)) return state.SkipWithError(err->c_str());
  if (!s.wait_spp(1, 120000ms)) return state.SkipWithError("no traced sample");
  s.client->ask(rig ? R"({"cmd":"play"})" : R"({"cmd":"quality","mode":"good"})");
  std::vector<double> ms;
  const uint32_t spp_before = spp_of(s.client->ask(R"({"cmd":"ping"})"));
  const auto from = Clock::now();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::string reply = s.client->ask(R"({"cmd":"ping"})");
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (reply.empty()) return state.SkipWithError("no reply");
    state.SetIterationTime(secs);
    ms.push_back(secs * 1000.0);
    std::this_thread::sleep_for(50ms);  // a script polling, not a flood
  }
  const double wall = std::chrono::duration<double>(Clock::now() - from).count();
  const uint32_t spp_after = spp_of(s.client->ask(R"({"cmd":"ping"})"));
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  if (!rig && spp_after > spp_before) state.counters["ms_per_spp"] = wall * 1000.0 / (spp_after - spp_before);
}
BENCHMARK(ViewPing)->Arg(0)->Arg(1)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

void ViewIdleCpu(benchmark::State& state) {
  Session s;
  if (!write_blank_scene(s.folder.path)) return state.SkipWithError("cannot write the scene file");
  if (auto err = s.start({"--view", "blank.scene"})) return state.SkipWithError(err->c_str());
  if (!s.wait_spp(64, 300000ms)) return state.SkipWithError("did not converge");
  std::this_thread::sleep_for(1s);  // the last image goes up
  double share = 0;
  for (auto _ : state) {
    const double cpu0 = s.view->cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(3s);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    share = (s.view->cpu_seconds() - cpu0) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["core_share"] = share;
}
BENCHMARK(ViewIdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The avatar as the rig viewer loads it, with its walk clip.
struct WalkingRig {
  morvane::rig_import::Rigged rig;
  std::size_t walk = 0;
};

std::variant<WalkingRig, std::string> walking_avatar() {
  Folder folder;
  if (!write_avatar(folder.path)) return std::string("cannot write the avatar");
  auto loaded = morvane::rig_import::load((folder.path / "av.glb").string(), 2.2f);
  if (auto* err = std::get_if<std::string>(&loaded)) return *err;
  auto& rig = std::get<morvane::rig_import::Rigged>(loaded);
  const std::size_t walk = rig.clip_index("Walk").value_or(0);
  return WalkingRig{std::move(rig), walk};
}

void RigPose(benchmark::State& state) {
  auto avatar = walking_avatar();
  if (auto* err = std::get_if<std::string>(&avatar)) return state.SkipWithError(err->c_str());
  const auto& [rig, walk] = std::get<WalkingRig>(avatar);
  float t = 0;
  for (auto _ : state) {
    t = t + 0.013f >= 1.0f ? 0.0f : t + 0.013f;
    auto mesh = rig.pose(walk, t);
    if (auto* err = std::get_if<std::string>(&mesh)) return state.SkipWithError(err->c_str());
    benchmark::DoNotOptimize(mesh);
  }
}
BENCHMARK(RigPose)->Unit(benchmark::kMillisecond);

void RigPoseIntoTracer(benchmark::State& state) {
  auto avatar = walking_avatar();
  if (auto* err = std::get_if<std::string>(&avatar)) return state.SkipWithError(err->c_str());
  const auto& [rig, walk] = std::get<WalkingRig>(avatar);
  const morvane::gpu::Gpu* gpu = morvane::bench::device();
  if (!gpu) return state.SkipWithError("no GPU adapter");
  auto first = rig.pose(walk, 0.0f);
  if (auto* err = std::get_if<std::string>(&first)) return state.SkipWithError(err->c_str());
  auto made = morvane::gpu::GemTracer::create(*gpu, 96, 72, std::get<morvane::gem::GemMesh>(first), std::nullopt,
                                              morvane::shaders::gem_source());
  if (!morvane::bench::ok(state, made)) return;
  auto& tracer = std::get<morvane::gpu::GemTracer>(made);
  float t = 0;
  for (auto _ : state) {
    t = t + 0.013f >= 1.0f ? 0.0f : t + 0.013f;
    auto mesh = rig.pose(walk, t);
    if (auto* err = std::get_if<std::string>(&mesh)) return state.SkipWithError(err->c_str());
    if (auto err = tracer.replace_mesh(std::get<morvane::gem::GemMesh>(mesh))) return state.SkipWithError(err->c_str());
  }
}
BENCHMARK(RigPoseIntoTracer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
