/*
 * Opens a WebGPU instance, adapter, device and queue. It blocks on each asynchronous request by
 * pumping instance events until a callback sets a done flag, and turns asynchronous failures into
 * error text. Each callback writes into a small reply struct on the caller's stack, and wait_on
 * polls that struct. Uncaptured errors and device loss go to a shared ErrorSink, whose first
 * message poll, wait_idle and pop_scopes return. The handles live in a shared Core that copies of
 * Gpu share, and its destructor releases them.
 */
#include "gpu/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gpu/device_core.h"
#include "util/log.h"

namespace morvane::gpu {
namespace detail {

// Keeps only the first message, so the text returned to callers is the earliest failure; later
// ones, often knock-on errors, go to the debug log. An empty message would leave the slot open,
// but every caller here passes prefixed text.
void ErrorSink::record(std::string message) {
  std::lock_guard lock(mutex_);
  if (first_.empty()) {
    first_ = std::move(message);
  } else {
    log::get("morvane::gpu")->debug("further GPU error: {}", message);
  }
}

// Copies the message out under the lock, because a library thread may record at the same moment;
// an empty slot means no error has arrived.
std::optional<std::string> ErrorSink::first() const {
  std::lock_guard lock(mutex_);
  if (first_.empty()) return std::nullopt;
  return first_;
}

// Releases in reverse order of creation. The api check covers a Core whose library was never
// attached, and each handle is checked because open_device can fail after making only some of
// them.
Core::~Core() {
  if (api == nullptr) return;
  if (queue) api->QueueRelease(queue);
  if (device) api->DeviceRelease(device);
  // Lets the device-lost callback (reason: destroyed) run while the
  // instance still exists.
  if (instance) api->InstanceProcessEvents(instance);
  if (adapter) api->AdapterRelease(adapter);
  if (instance) api->InstanceRelease(instance);
}

}  // namespace detail

namespace {

using namespace wgpu;

std::shared_ptr<spdlog::logger> gpu_log() { return log::get("morvane::gpu"); }

// Drops only the trailing newlines and spaces that library messages end with, so the error reads
// as one line; leading whitespace and tabs stay. Example: "bad size" followed by a newline and a
// space becomes "bad size".
std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(text);
}

// Maps the error type to the word used in every error text here; NoError and any other value read
// as unknown.
const char* error_kind(WGPUErrorType type) {
  switch (type) {
    case WGPUErrorType::Validation: return "validation";
    case WGPUErrorType::OutOfMemory: return "out-of-memory";
    case WGPUErrorType::Internal: return "internal";
    default: return "unknown";
  }
}

// Produces text such as "GPU validation error: <message>". The sink pointer is core->errors.get(),
// which stays valid because both Core and the device-lost holder own the sink.
void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void* sink, void*) {
  static_cast<detail::ErrorSink*>(sink)->record(std::string("GPU ") + error_kind(type) +
                                                " error: " + trimmed(from_view(message)));
}

// Called exactly once per device; it owns one reference to the sink so
// that the sink outlives every callback that may still name it.
void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void* holder, void*) {
  // holder is the heap copy of the shared_ptr made in open_device; deleting it drops this
  // callback's reference to the sink.
  auto* sink = static_cast<std::shared_ptr<detail::ErrorSink>*>(holder);
  // Destroyed follows the normal release in Core's destructor, and CallbackCancelled follows
  // instance shutdown, so neither is recorded; any other reason is recorded.
  if (reason != WGPUDeviceLostReason::Destroyed && reason != WGPUDeviceLostReason::CallbackCancelled)
    (*sink)->record("GPU device lost: " + trimmed(from_view(message)));
  delete sink;
}

// Forwards the library's own log lines to a separate logger at the matching level; verbose and any
// other type go to debug.
void on_library_log(WGPULoggingType type, WGPUStringView message, void*, void*) {
  auto logger = log::get("webgpu::vulkan");
  std::string_view text = from_view(message);
  switch (type) {
    case WGPULoggingType::Error: logger->error("{}", text); break;
    case WGPULoggingType::Warning: logger->warn("{}", text); break;
    case WGPULoggingType::Info: logger->info("{}", text); break;
    default: logger->debug("{}", text); break;
  }
}

// Filled in by on_adapter. open_device reads the other fields only after wait_on sees done, and
// the struct stays on that caller's stack for the whole wait.
struct AdapterReply {
  bool done = false;
  WGPURequestAdapterStatus status{};
  WGPUAdapter adapter = nullptr;
  std::string message;
};

// In AllowProcessEvents mode the callback runs inside InstanceProcessEvents on the waiting thread,
// so these plain fields need no lock.
void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* reply, void*) {
  auto* r = static_cast<AdapterReply*>(reply);
  r->status = status;
  r->adapter = adapter;
  r->message = std::string(from_view(message));
  r->done = true;
}

// Same pattern as AdapterReply, for the device request.
struct DeviceReply {
  bool done = false;
  WGPURequestDeviceStatus status{};
  WGPUDevice device = nullptr;
  std::string message;
};

void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* reply, void*) {
  auto* r = static_cast<DeviceReply*>(reply);
  r->status = status;
  r->device = device;
  r->message = std::string(from_view(message));
  r->done = true;
}

// Reply for QueueOnSubmittedWorkDone; wait_idle reads status only after done is set.
struct WorkDone {
  bool done = false;
  WGPUQueueWorkDoneStatus status{};
};

void on_work_done(WGPUQueueWorkDoneStatus status, WGPUStringView, void* reply, void*) {
  auto* r = static_cast<WorkDone*>(reply);
  r->status = status;
  r->done = true;
}

struct ScopeReply {
  bool done = false;
  std::string error;
};

// A pop that itself fails (status not Success) leaves error empty, so only errors that a scope
// actually caught are reported.
void on_scope_popped(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* reply,
                     void*) {
  auto* r = static_cast<ScopeReply*>(reply);
  if (status == WGPUPopErrorScopeStatus::Success && type != WGPUErrorType::NoError)
    r->error = std::string("GPU ") + error_kind(type) + " error: " + trimmed(from_view(message));
  r->done = true;
}

// Pumps events, then sleeps with a pause that doubles from 20 microseconds up to a 1 ms ceiling:
// 20, 40, 80, 160, 320, 640, then 1000 each round. The loop ends only once done is set. done is
// read by reference, so the callback's write is seen on the next check.
void wait_on(const Api& api, WGPUInstance instance, const bool& done) {
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    api.InstanceProcessEvents(instance);
    if (done) return;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

// When GetInfo fails, the strings stay empty and backend stays Undefined, so the name falls back
// to an equally empty description. When GetLimits fails, the WebGPU default limits stand in.
AdapterFacts read_adapter(const Api& api, WGPUAdapter adapter) {
  AdapterFacts facts;
  WGPUAdapterInfo info{};
  if (api.AdapterGetInfo(adapter, &info) == WGPUStatus::Success) {
    facts.name = std::string(from_view(info.device));
    facts.description = std::string(from_view(info.description));
    facts.backend = info.backendType;
    api.AdapterInfoFreeMembers(info);
  }
  if (facts.name.empty()) facts.name = facts.description;
  // Cleared so that the library writes no chained extension structs.
  facts.limits.nextInChain = nullptr;
  if (api.AdapterGetLimits(adapter, &facts.limits) != WGPUStatus::Success) facts.limits = undefined_limits();
  WGPUSupportedFeatures features{};
  api.AdapterGetFeatures(adapter, &features);
  // The feature list is copied before SupportedFeaturesFreeMembers frees the library's array.
  facts.features.assign(features.features, features.features + features.featureCount);
  api.SupportedFeaturesFreeMembers(features);
  return facts;
}

// lstat does not follow a symlink, so a link placed at that name fails the directory test. The
// folder must belong to this user and have no group or other bits: 0700 passes, while 0755 fails
// because 0755 & 077 is 055.
bool private_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// Starts from undefined limits, so every limit not copied here stays at the WebGPU default.
// Features stay empty and experimental stays false, so the request never asks for ray query.
DeviceExtras rt_device_extras(const AdapterFacts& adapter) {
  DeviceExtras extras;
  // This WebGPU build has no switch for adapter-specific texture-format
  // capabilities; every format keeps its standard capabilities.
  extras.limits = undefined_limits();
  extras.limits.maxStorageBufferBindingSize = adapter.limits.maxStorageBufferBindingSize;
  extras.limits.maxBufferSize = adapter.limits.maxBufferSize;
  // The mesh tracer binds one storage buffer more than the default allows.
  extras.limits.maxStorageBuffersPerShaderStage = adapter.limits.maxStorageBuffersPerShaderStage;
  // Only the exact value 1 triggers the warning; the returned extras are the same either way.
  const char* rt = std::getenv(kRtVar);
  if (rt != nullptr && std::string_view(rt) == "1")
    gpu_log()->warn("MORVANE_RT=1 but adapter lacks ray query; software BVH");
  return extras;
}

// Leaves a set, non-empty variable alone. Otherwise it uses <temp dir>/morvane-runtime-<uid>,
// either freshly made with mode 0700 or an existing folder that passes private_dir.
void ensure_runtime_dir() {
  const char* current = std::getenv("XDG_RUNTIME_DIR");
  if (current != nullptr && *current != '\0') return;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // temp_directory_path reports an error when its path is missing or not a directory; /tmp is then
  // used instead.
  if (ec) base = "/tmp";
  std::filesystem::path dir = base / ("morvane-runtime-" + std::to_string(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && !private_dir(dir)) {
    // Someone else's folder of that name: fall back to a fresh one.
    std::string pattern = (base / "morvane-runtime-XXXXXX").string();
    // If mkdtemp also fails, the variable stays unset.
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
  }
  // An overwrite flag of 0 keeps any value that was set in the meantime.
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
}

const Api& Gpu::api() const { return *core_->api; }
WGPUDevice Gpu::device() const { return core_->device; }
WGPUQueue Gpu::queue() const { return core_->queue; }
WGPUInstance Gpu::instance() const { return core_->instance; }
WGPUAdapter Gpu::adapter_handle() const { return core_->adapter; }
const AdapterFacts& Gpu::adapter() const { return core_->adapter_facts; }
const WGPULimits& Gpu::limits() const { return core_->limits; }
const std::string& Gpu::label() const { return core_->label; }

// Delivers pending callbacks first, so an error raised by work that has already finished is in the
// sink before it is read.
MaybeError Gpu::poll() const {
  core_->api->InstanceProcessEvents(core_->instance);
  return core_->errors->first();
}

void Gpu::wait_for(const bool& done) const { wait_on(*core_->api, core_->instance, done); }

// The callback is registered after the last submit, so when it fires, all earlier submissions have
// finished. A recorded asynchronous error takes precedence over the bare work-done status.
MaybeError Gpu::wait_idle() const {
  WorkDone reply;
  WGPUQueueWorkDoneCallbackInfo info{nullptr, WGPUCallbackMode::AllowProcessEvents, on_work_done, &reply, nullptr};
  core_->api->QueueOnSubmittedWorkDone(core_->queue, info);
  wait_for(reply.done);
  if (auto e = poll()) return e;
  if (reply.status != WGPUQueueWorkDoneStatus::Success) return std::string("GPU work did not complete");
  return std::nullopt;
}

// Pushed in this order, so the innermost scope is Internal; every push must be matched by exactly
// three pops in pop_scopes.
void Gpu::push_scopes() const {
  const Api& api = *core_->api;
  api.DevicePushErrorScope(core_->device, WGPUErrorFilter::Validation);
  api.DevicePushErrorScope(core_->device, WGPUErrorFilter::OutOfMemory);
  api.DevicePushErrorScope(core_->device, WGPUErrorFilter::Internal);
}

// Issues all three pops before waiting, so every reply fills during the same event pumping. Pops
// come out innermost first, so replies[0] holds Internal, replies[1] OutOfMemory and replies[2]
// Validation; when several scopes caught errors, that is the order of precedence. If the scopes
// caught nothing, any error already in the sink, even from earlier work, is reported under what.
MaybeError Gpu::pop_scopes(std::string_view what) const {
  ScopeReply replies[3];
  for (ScopeReply& r : replies) {
    WGPUPopErrorScopeCallbackInfo info{nullptr, WGPUCallbackMode::AllowProcessEvents, on_scope_popped, &r, nullptr};
    core_->api->DevicePopErrorScope(core_->device, info);
  }
  for (ScopeReply& r : replies) wait_for(r.done);
  for (ScopeReply& r : replies)
    if (!r.error.empty()) return std::string(what) + ": " + r.error;
  if (auto e = core_->errors->first()) return std::string(what) + ": " + *e;
  return std::nullopt;
}

Result<Gpu> headless_device(std::string_view label) { return open_device(label, nullptr, nullptr); }

// open_device fills surface before the adapter request; on failure only the error text comes back.
Result<SurfaceDevice> surface_device(std::string_view label, const SurfaceMaker& make_surface) {
  wgpu::WGPUSurface surface = nullptr;
  Result<Gpu> opened = open_device(label, &make_surface, &surface);
  if (auto* e = std::get_if<std::string>(&opened)) return *e;
  return SurfaceDevice{std::get<Gpu>(std::move(opened)), surface};
}

// Every early return drops core, whose destructor releases whatever handles exist so far.
Result<Gpu> open_device(std::string_view label, const SurfaceMaker* make_surface, wgpu::WGPUSurface* surface) {
  auto loaded = load_api();
  if (auto* e = std::get_if<std::string>(&loaded)) return *e;
  auto core = std::make_shared<detail::Core>();
  core->api = std::get<std::shared_ptr<const Api>>(std::move(loaded));
  core->label = std::string(label);
  const Api& api = *core->api;

  ensure_runtime_dir();
  core->instance = api.CreateInstance(nullptr);
  if (core->instance == nullptr) return std::string("could not create a WebGPU instance");

  if (make_surface != nullptr) {
    *surface = (*make_surface)(api, core->instance);
    if (*surface == nullptr) return std::string("could not create a window surface");
  }
  // compatibleSurface is the window's surface, or nullptr for a headless device; the back-end type
  // is left Undefined, so none is forced.
  WGPURequestAdapterOptions options{nullptr, WGPUFeatureLevel::Core, WGPUPowerPreference::HighPerformance, 0,
                                    WGPUBackendType::Undefined, surface != nullptr ? *surface : nullptr};
  AdapterReply adapter;
  api.InstanceRequestAdapter(core->instance, &options,
                             {nullptr, WGPUCallbackMode::AllowProcessEvents, on_adapter, &adapter, nullptr});
  wait_on(api, core->instance, adapter.done);
  // Stored before the status check, so Core releases the adapter even when the request reports
  // failure.
  core->adapter = adapter.adapter;
  if (adapter.status != WGPURequestAdapterStatus::Success || adapter.adapter == nullptr) {
    if (!adapter.message.empty()) gpu_log()->warn("adapter request: {}", adapter.message);
    return std::string("no GPU adapter");
  }
  core->adapter_facts = read_adapter(api, core->adapter);
  // The Null back-end is what Dawn falls back to when the Vulkan driver is
  // unusable; it draws nothing.
  if (core->adapter_facts.backend == WGPUBackendType::Null) {
    gpu_log()->warn("only the Null back-end is available (is mesa-vulkan-drivers from bookworm-backports installed?)");
    return std::string("no GPU adapter");
  }
  gpu_log()->info("{} GPU: {}", label, core->adapter_facts.name);

  // lost_holder is a heap copy of the sink pointer that on_device_lost deletes, so the sink
  // outlives the device's last callback even if Core goes first.
  DeviceExtras extras = rt_device_extras(core->adapter_facts);
  auto* lost_holder = new std::shared_ptr<detail::ErrorSink>(core->errors);
  WGPUDeviceDescriptor desc{};
  desc.label = to_view(core->label);
  desc.requiredFeatureCount = extras.features.size();
  desc.requiredFeatures = extras.features.data();
  desc.requiredLimits = &extras.limits;
  // Both labels point into core->label, which lives as long as the Core and therefore as long as
  // the device.
  desc.defaultQueue = {nullptr, to_view(core->label)};
  desc.deviceLostCallbackInfo = {nullptr, WGPUCallbackMode::AllowProcessEvents, on_device_lost, lost_holder, nullptr};
  desc.uncapturedErrorCallbackInfo = {nullptr, on_uncaptured_error, core->errors.get(), nullptr};
  DeviceReply device;
  api.AdapterRequestDevice(core->adapter, &desc,
                           {nullptr, WGPUCallbackMode::AllowProcessEvents, on_device, &device, nullptr});
  wait_on(api, core->instance, device.done);
  core->device = device.device;
  if (device.status != WGPURequestDeviceStatus::Success || device.device == nullptr) {
    if (!device.message.empty()) gpu_log()->warn("device request: {}", device.message);
    return std::string("request_device failed");
  }
  // Registered only once the device exists, so library log lines from the request itself are not
  // forwarded.
  api.DeviceSetLoggingCallback(core->device, {nullptr, on_library_log, nullptr, nullptr});
  core->queue = api.DeviceGetQueue(core->device);
  // nextInChain is cleared as in read_adapter. When DeviceGetLimits fails, the requested limits
  // stand in for the granted ones.
  core->limits.nextInChain = nullptr;
  if (api.DeviceGetLimits(core->device, &core->limits) != WGPUStatus::Success) core->limits = extras.limits;
  return Gpu(std::move(core));
}

}  // namespace morvane::gpu
