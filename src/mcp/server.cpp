/*
 * Runs the agent protocol server over standard input and output. A reading thread splits input
 * into lines, answers the quick methods itself, and queues tool calls for a single worker thread
 * that runs them one at a time. The two threads share the queue, the running call and the stopping
 * flag under queue_mutex_, and every outgoing line goes through send under out_mutex_, so the
 * worker's progress, log lines and answers never interleave with the reader's. On end of input or
 * a stop signal, stop_all empties the queue and cancels the running call, and the worker is joined
 * before serve restores the signal mask.
 */
#include "mcp/server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "mcp/child.h"
#include "mcp/rpc.h"
#include "mcp/tool_jobs.h"
#include "mcp/tools.h"
#include "mcp/workspace.h"
#include "scene/recipe.h"
#include "util/log.h"

namespace morvane::server {
namespace {

using rpc::Json;

constexpr std::string_view kManualUri = "morvane://manual";
constexpr std::string_view kRecipeUri = "morvane://recipes/";

// The levels of logging notifications, lowest first.
constexpr std::array<std::string_view, 8> kLevels = {"debug",    "info",  "notice", "warning",
                                                     "error",    "critical", "alert", "emergency"};
// The index into kLevels, so a higher rank is more severe; -1 for any other name, which callers
// treat as invalid.
int level_rank(std::string_view level) {
  for (std::size_t i = 0; i < kLevels.size(); ++i)
    if (kLevels[i] == level) return static_cast<int>(i);
  return -1;
}
// The program's own log levels in the protocol's words.
std::string_view protocol_level(std::string_view level) {
  // For example, "warn" becomes "warning", "error" passes through because it is in kLevels, and an
  // unknown name falls back to "info", so a line is never dropped only because of its level's
  // name.
  if (level == "trace" || level == "debug") return "debug";
  if (level == "warn") return "warning";
  return level_rank(level) >= 0 ? level : "info";
}

auto logger() { return log::get("morvane::mcp"); }

// One queued tool call, owned by the queue and then by the worker's local pointer while running_
// points at it.
struct Call {
  Json id;
  // The id's JSON text, so the string "7" and the integer 7 get distinct keys and a cancel never
  // hits the wrong call.
  std::string key;  // the id's text, to find the call on a cancel
  std::string name;
  Json arguments;
  Json progress_token;  // null: the client asked for no progress
  child::Cancel cancel;
};

class Server {
 public:
  Server(const Options& o, std::filesystem::path root) : options_(o), root_(std::move(root)) {}

  void run(int signal_fd);

 private:
  void send(const std::string& line);
  void handle(const rpc::LineReader::Line& line);
  void handle_request(rpc::Request& r);
  void answer(const Json& id, const Json& result) { send(rpc::result_line(id, result)); }
  void fail(const Json& id, int code, std::string_view message, const Json& data = nullptr) {
    send(rpc::error_line(id, code, message, data));
  }
  Json initialize(const Json& params);
  void call_tool(const rpc::Request& r);
  void cancel(const Json& params);
  Json resources() const;
  void read_resource(const rpc::Request& r);
  void work();
  void run_call(Call& call);
  void stop_all();

  Options options_;
  std::filesystem::path root_;
  std::mutex out_mutex_;
  // Atomic because the reading thread writes it in logging/setLevel while the worker reads it in
  // ctx.log without any lock.
  std::atomic<int> log_level_{-1};  // -1: the client asked for no log notifications

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::unique_ptr<Call>> waiting_;
  // Points at the call held by the worker's local unique_ptr; it is read and changed only under
  // queue_mutex_.
  Call* running_ = nullptr;
  // Set by cancel for the current call and reset by work when the next call starts; run_call reads
  // it under the lock to decide whether to answer.
  bool running_cancelled_ = false;
  bool stopping_ = false;
  std::string manual_;  // the manual, read from the program once
  // The revision negotiated at initialize (read and written on the reading
  // thread only); the newest until then.
  std::string version_{kProtocolVersions[0]};
};

// Adds the line feed and writes until every byte is out, retrying on EINTR and partial writes; the
// lock keeps each message whole when both threads send.
void Server::send(const std::string& line) {
  std::lock_guard lock(out_mutex_);
  std::string text = line + "\n";
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(options_.out, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client has gone; reading will end too
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// An overlong line is answered with a null id, because its id was never kept; a line of only
// blanks gets no answer at all.
void Server::handle(const rpc::LineReader::Line& line) {
  if (line.overlong) {
    fail(nullptr, rpc::kParseError, "Parse error: a line longer than " + std::to_string(kMaxLine) + " bytes");
    return;
  }
  if (line.text.find_first_not_of(" \t\r") == std::string::npos) return;
  auto classified = rpc::classify(line.text);
  if (auto* f = std::get_if<rpc::Failure>(&classified)) {
    fail(f->id, f->code, f->message);
    return;
  }
  rpc::Request& request = std::get<rpc::Request>(classified);
  // A fault of ours is an answer, never the end of the server.
  try {
    handle_request(request);
  } catch (const std::exception& e) {
    // Notifications are never answered, even when handling them throws.
    if (!request.notification) fail(request.id, rpc::kInternalError, std::string("Internal error: ") + e.what());
  }
}

void Server::handle_request(rpc::Request& r) {
  // Copied as an object, so handlers can call value on it even when the request had no params.
  const Json params = r.params.is_object() ? r.params : Json::object();
  if (r.notification) {
    if (r.method == "notifications/cancelled") cancel(params);
    return;  // initialized, roots changes and answers need nothing
  }
  if (r.method == "initialize") return answer(r.id, initialize(params));
  if (r.method == "ping") return answer(r.id, Json::object());
  if (r.method == "tools/list") return answer(r.id, {{"tools", tools::list()}});
  if (r.method == "tools/call") return call_tool(r);
  if (r.method == "resources/list") return answer(r.id, {{"resources", resources()}});
  if (r.method == "resources/templates/list") return answer(r.id, {{"resourceTemplates", Json::array()}});
  if (r.method == "resources/read") return read_resource(r);
  if (r.method == "logging/setLevel") {
    const Json level = params.value("level", Json());
    // A non-string level and a name outside kLevels both rank -1 and are refused.
    const int rank = level.is_string() ? level_rank(level.get<std::string>()) : -1;
    if (rank < 0) return fail(r.id, rpc::kInvalidParams, "'level' must be one of debug, info, notice, warning, "
                                                         "error, critical, alert, emergency");
    log_level_ = rank;
    return answer(r.id, Json::object());
  }
  fail(r.id, rpc::kMethodNotFound, "Method not found: " + r.method);
}

Json Server::initialize(const Json& params) {
  const Json asked = params.value("protocolVersion", Json());
  // A missing or unknown revision gets kProtocolVersions[0]; version_ then decides how call_tool
  // reports arguments that do not fit.
  version_ = negotiate(asked.is_string() ? asked.get<std::string_view>() : "");
  return {{"protocolVersion", version_},
          {"capabilities", {{"tools", {{"listChanged", false}}},
                            {"resources", {{"subscribe", false}, {"listChanged", false}}},
                            {"logging", Json::object()}}},
          {"serverInfo",
           {{"name", "morvane"}, {"title", "morvane spectral path tracer"}, {"version", options_.version}}},
          {"instructions",
           "morvane renders product stills and reels on the CPU. Start with list_recipes and new_scene, "
           "look with render_still (small spp and size first), adjust with get_scene/set_scene_knobs. Paths "
           "are relative to the workspace. The manual is the resource " + std::string(kManualUri) + "."}};
}

void Server::call_tool(const rpc::Request& r) {
  const Json name = r.params.is_object() ? r.params.value("name", Json()) : Json();
  if (!name.is_string()) return fail(r.id, rpc::kInvalidParams, "'name' must be the tool's name");
  const std::string tool = name.get<std::string>();
  if (!tools::known(tool)) return fail(r.id, rpc::kInvalidParams, "Unknown tool: " + tool);
  Json arguments = r.params.value("arguments", Json::object());
  if (auto err = tools::check_arguments(tool, arguments)) {
    const std::string message = "Invalid arguments for " + tool + ": " + *err;
    // From revision 2025-11-25 on, arguments that do not fit are a tool
    // error, which clients hand to the model so that it can correct the
    // call; earlier revisions make them a protocol error.
    if (version_ < "2025-11-25") return fail(r.id, rpc::kInvalidParams, message);
    // The tool error is answered at once as text content with isError set; the call is never
    // queued.
    return answer(r.id, {{"content", Json::array({{{"type", "text"}, {"text", message}}})}, {"isError", true}});
  }

  auto call = std::make_unique<Call>();
  call->id = r.id;
  // Matched later against the requestId of a cancel, which is dumped the same way.
  call->key = r.id.dump();
  call->name = tool;
  call->arguments = std::move(arguments);
  // progress_token stays null unless _meta is an object with a progressToken, and a null token
  // turns off progress notifications in run_call.
  if (auto meta = r.params.find("_meta"); meta != r.params.end() && meta->is_object())
    call->progress_token = meta->value("progressToken", Json());
  bool full = false;
  {
    std::lock_guard lock(queue_mutex_);
    // At most kMaxWaiting calls wait besides the running one; a full queue refuses the new call at
    // once rather than blocking the reading thread.
    full = waiting_.size() >= kMaxWaiting;
    if (!full) waiting_.push_back(std::move(call));
  }
  if (full)
    return fail(r.id, rpc::kInternalError,
                "busy: " + std::to_string(kMaxWaiting) + " tool calls are already waiting; try again later");
  // Notified after the lock is released, so the woken worker does not block on it straight away.
  queue_cv_.notify_one();
}

void Server::cancel(const Json& params) {
  const Json id = params.value("requestId", Json());
  if (id.is_null()) return;
  const std::string key = id.dump();
  std::lock_guard lock(queue_mutex_);
  // A running call is only flagged: the tool sees the flag through ctx.cancel, and its answer is
  // suppressed. A waiting call is removed and never answered, and an id matching neither is
  // ignored.
  if (running_ && running_->key == key) {
    running_->cancel.requested = true;
    running_cancelled_ = true;
    logger()->info("cancelled {} (request {})", running_->name, key);
    return;
  }
  std::erase_if(waiting_, [&](const std::unique_ptr<Call>& c) { return c->key == key; });
}

Json Server::resources() const {
  Json out = Json::array();
  out.push_back({{"uri", kManualUri},
                 {"name", "manual"},
                 {"title", "morvane manual"},
                 {"description", "The full manual: commands, scene files and knobs, viewport socket, motion files."},
                 {"mimeType", "text/plain"}});
  // Each URI is kRecipeUri, the recipe's name and ".scene", the same shape that read_resource
  // takes apart.
  for (scene::Recipe recipe : scene::kRecipes) {
    const std::string name(scene::recipe_name(recipe));
    out.push_back({{"uri", std::string(kRecipeUri) + name + ".scene"},
                   {"name", name + ".scene"},
                   {"title", "starting scene of " + name},
                   {"description", std::string(scene::recipe_summary(recipe))},
                   {"mimeType", "text/plain"}});
  }
  return out;
}

void Server::read_resource(const rpc::Request& r) {
  const Json uri_json = r.params.is_object() ? r.params.value("uri", Json()) : Json();
  if (!uri_json.is_string()) return fail(r.id, rpc::kInvalidParams, "'uri' must be a resource's URI");
  const std::string uri = uri_json.get<std::string>();
  std::string text;
  if (uri == kManualUri) {
    // The manual is the output of this program run with --help-ai under a 30-second limit; only a
    // successful run is cached, so a failure is tried again on the next read.
    if (manual_.empty()) {
      child::Request req;
      req.argv = {options_.self, "--help-ai"};
      req.time_limit = std::chrono::seconds(30);
      const child::Outcome o = child::run(req);
      if (o.ending != child::Ending::exited || o.status != 0)
        return fail(r.id, rpc::kInternalError, "the manual could not be read: " + child::last_message(o.err));
      manual_ = o.out;
    }
    text = manual_;
  } else if (uri.starts_with(kRecipeUri) && uri.ends_with(".scene")) {
    const std::string name = uri.substr(kRecipeUri.size(), uri.size() - kRecipeUri.size() - 6);
    text = tool_jobs::recipe_scene_text(name);
  }
  // Reached by a URI of neither shape and by a lookup that produced no text; the URI goes back in
  // the error's data.
  if (text.empty()) return fail(r.id, rpc::kResourceNotFound, "Resource not found", {{"uri", uri}});
  answer(r.id, {{"contents", Json::array({{{"uri", uri}, {"mimeType", "text/plain"}, {"text", text}}})}});
}

void Server::run_call(Call& call) {
  tools::Context ctx;
  ctx.root = root_;
  ctx.self = options_.self;
  ctx.limits = tools::limits_from_env();
  ctx.cancel = &call.cancel;
  double last = 0;
  if (!call.progress_token.is_null()) {
    ctx.progress = [&](double done, double total, const std::string& message) {
      // last lives on this stack frame and is captured by reference, so the lambda must not be
      // kept after run_call returns.
      if (done <= last) return;  // progress only ever grows
      last = done;
      // Counts read as whole numbers.
      auto number = [](double v) { return v == std::floor(v) && v < 9e15 ? Json(static_cast<int64_t>(v)) : Json(v); };
      Json p = {{"progressToken", call.progress_token}, {"progress", number(done)}};
      if (total > 0) p["total"] = number(total);
      if (!message.empty()) p["message"] = message;
      send(rpc::notification_line("notifications/progress", p));
    };
  }
  ctx.log = [&](std::string_view level, std::string_view name, std::string_view text) {
    // Levels are compared in protocol terms: after setLevel "warning" (rank 3), an "info" line
    // (rank 1) is dropped and an "error" line (rank 4) is sent.
    const int rank = level_rank(protocol_level(level));
    const int wanted = log_level_.load();
    if (wanted < 0 || rank < wanted) return;
    send(rpc::notification_line("notifications/message", {{"level", protocol_level(level)},
                                                           {"logger", std::string(name)},
                                                           {"data", std::string(text)}}));
  };
  // The arguments as the log shows them: inline ops can be long.
  std::string shown = call.arguments.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Keeps the first 400 bytes and marks the cut with "...".
  if (shown.size() > 400) shown = shown.substr(0, 400) + "...";
  logger()->info("{} {}", call.name, shown);
  tools::Result result;
  try {
    result = tools::call(call.name, call.arguments, ctx);
  } catch (const std::exception& e) {
    // A tool that throws becomes a tool error result, so the worker thread keeps running.
    result = {};
    result.content.push_back({{"type", "text"}, {"text", std::string("internal error: ") + e.what()}});
    result.is_error = true;
  }
  {
    // Taken under the lock because cancel and stop_all set these flags from the reading thread.
    std::lock_guard lock(queue_mutex_);
    // A cancelled call is not answered, whatever came of it.
    if (running_cancelled_ || stopping_ || result.cancelled) return;
  }
  Json answer_json = {{"content", result.content}};
  if (!result.structured.is_null()) answer_json["structuredContent"] = result.structured;
  answer_json["isError"] = result.is_error;
  answer(call.id, answer_json);
}

void Server::work() {
  while (true) {
    std::unique_ptr<Call> call;
    {
      std::unique_lock lock(queue_mutex_);
      // Wakes for work or for stopping; stopping wins even when calls are still queued.
      queue_cv_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      call = std::move(waiting_.front());
      waiting_.pop_front();
      // running_ is set and the flag reset in the same locked step as the pop, so a cancel can
      // neither miss this call nor see the previous call's flag.
      running_ = call.get();
      running_cancelled_ = false;
    }
    run_call(*call);
    // running_ is cleared while locked; the lock is released before the call object is destroyed
    // at the end of the iteration, so cancel never sees a dangling pointer.
    std::lock_guard lock(queue_mutex_);
    running_ = nullptr;
  }
}

void Server::stop_all() {
  std::lock_guard lock(queue_mutex_);
  stopping_ = true;
  waiting_.clear();
  if (running_) running_->cancel.requested = true;
  queue_cv_.notify_all();
}

void Server::run(int signal_fd) {
  std::thread worker([this] { work(); });
  rpc::LineReader reader(kMaxLine);
  std::vector<rpc::LineReader::Line> lines;
  char buf[65536];
  pollfd fds[2] = {{options_.in, POLLIN, 0}, {signal_fd, POLLIN, 0}};
  while (true) {
    // With no signal descriptor only standard input is watched; a timeout of -1 waits
    // indefinitely.
    if (::poll(fds, signal_fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (signal_fd >= 0 && (fds[1].revents & POLLIN)) {
      // Taken off the queue, so that unblocking it later does not kill us.
      signalfd_siginfo info{};
      // Reading consumes the pending signal; a failed read only makes the log show signal 0.
      if (::read(signal_fd, &info, sizeof info) < 0) info.ssi_signo = 0;
      logger()->info("asked to stop (signal {}): ending the running job", info.ssi_signo);
      break;
    }
    // POLLHUP and POLLERR also lead to a read, whose end-of-input or error result ends the loop.
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::read(options_.in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A last line without a line feed is still handled before stopping.
      if (auto last = reader.finish()) handle(*last);
      break;
    }
    lines.clear();
    reader.feed(std::string_view(buf, static_cast<std::size_t>(n)), lines);
    for (const auto& line : lines) handle(line);
  }
  // Reached on end of input, a stop signal or a poll failure; stop_all and then join mean the
  // running tool has been cancelled and has returned before run does.
  stop_all();
  worker.join();
}

}  // namespace

// An exact match in kProtocolVersions, or else the first entry.
std::string_view negotiate(std::string_view requested) {
  for (std::string_view v : kProtocolVersions)
    if (v == requested) return v;
  return kProtocolVersions[0];
}

std::optional<std::string> serve(const Options& options) {
  // A workspace that cannot be opened fails the call before any signal handling is changed.
  auto root = workspace::open_root(options.workspace);
  if (auto* err = std::get_if<std::string>(&root)) return *err;
  const std::filesystem::path& dir = std::get<std::filesystem::path>(root);
  workspace::sweep_stale(dir);

  // The stop signals arrive on a descriptor the reading loop watches; every
  // thread blocks them (jobs get them back as defaults). A client that
  // closes its end must not kill the server with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &stops, &before);
  // If this fails, the descriptor is negative and run watches standard input alone.
  const int signal_fd = ::signalfd(-1, &stops, SFD_CLOEXEC);

  logger()->info("serving the workspace {} on standard input and output", dir.string());
  Server server(options, dir);
  server.run(signal_fd);
  // The mask is restored only after run has read any stop signal off the descriptor, as the
  // comment in run describes.
  if (signal_fd >= 0) ::close(signal_fd);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // The workspace is swept at the end as well as at the start.
  workspace::sweep_stale(dir);
  return std::nullopt;
}

}  // namespace morvane::server
