// The headless WebGPU device every renderer draws with.
//
// Errors. WebGPU reports validation errors, out-of-memory and device loss
// asynchronously, through callbacks, and otherwise hands back dead objects
// that draw nothing. Instead of ending the process from inside a callback,
// the device records the first such error, and every synchronous step of
// this layer (creating objects, submitting, waiting, reading back) checks
// the record and returns it as an error text. The command layer decides
// what is fatal, and a failed render can never be written out as a black
// image that looks like success.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/webgpu_lib.h"

namespace morvane::gpu {

template <class T>
using Result = std::variant<T, std::string>;

// An operation without a value: nullopt on success, else the error text.
using MaybeError = std::optional<std::string>;

inline constexpr const char* kRtVar = "MORVANE_RT";

// What the adapter said about itself.
struct AdapterFacts {
  std::string name;         // e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string description;  // driver text
  wgpu::WGPUBackendType backend = wgpu::WGPUBackendType::Undefined;
  wgpu::WGPULimits limits{};
  std::vector<wgpu::WGPUFeatureName> features;
};

// What the device request asks for beyond the defaults.
struct DeviceExtras {
  std::vector<wgpu::WGPUFeatureName> features;
  wgpu::WGPULimits limits{};
  bool experimental = false;  // the ray-query switch; never set by this build
};

// Features, limits and the experimental switch for a device on this adapter:
// the WebGPU default limits, with the maximum storage-buffer binding size
// and the maximum buffer size raised to the adapter's own. MORVANE_RT=1
// asks for ray query, which this WebGPU build does not offer: it warns and
// keeps the software path.
DeviceExtras rt_device_extras(const AdapterFacts& adapter);

namespace detail {
struct ErrorSink;
struct Core;
}  // namespace detail

// A device and its queue (with the instance and adapter they came from).
// Cheap to copy: copies share one device. Every GPU object made on it keeps
// the device alive, so objects may be dropped in any order.
class Gpu {
 public:
  const Api& api() const;
  wgpu::WGPUDevice device() const;
  wgpu::WGPUQueue queue() const;
  wgpu::WGPUInstance instance() const;
  wgpu::WGPUAdapter adapter_handle() const;
  const AdapterFacts& adapter() const;
  // The device's limits as granted.
  const wgpu::WGPULimits& limits() const;
  const std::string& label() const;

  // Delivers pending callbacks, then returns the first recorded
  // asynchronous error (uncaptured error or device loss), if any.
  MaybeError poll() const;

  // Blocks until `done` is set by a callback, delivering callbacks
  // meanwhile. Used for every wait on the device (map, queue done).
  void wait_for(const bool& done) const;

  // Blocks until the GPU has finished all submitted work.
  MaybeError wait_idle() const;

  // Runs `make` inside error scopes (validation, out-of-memory, internal)
  // and returns the error it raised, named after `what`.
  template <class F>
  MaybeError scoped(std::string_view what, F&& make) const {
    push_scopes();
    make();
    return pop_scopes(what);
  }

  const std::shared_ptr<detail::Core>& core() const { return core_; }

  explicit Gpu(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

 private:
  void push_scopes() const;
  MaybeError pop_scopes(std::string_view what) const;

  std::shared_ptr<detail::Core> core_;
};

// Opens a device with no window: instance over the default back-ends, a
// high-performance adapter (a Null-backend adapter counts as none: "no GPU
// adapter"), then the device named `label` ("request_device failed" when
// refused). Logs "{label} GPU: {adapter name}" at info.
Result<Gpu> headless_device(std::string_view label);

// A device that can draw into a window, and the window's surface. The
// surface belongs to the caller (release it before the last copy of the
// Gpu goes, which releases the instance).
struct SurfaceDevice {
  Gpu gpu;
  wgpu::WGPUSurface surface = nullptr;
};

// Makes the window's surface on a new instance (nullptr: failed).
using SurfaceMaker = std::function<wgpu::WGPUSurface(const Api&, wgpu::WGPUInstance)>;

// As `headless_device`, with an adapter compatible with the surface that
// `make_surface` makes on the new instance.
Result<SurfaceDevice> surface_device(std::string_view label, const SurfaceMaker& make_surface);

// Both of the above: `make_surface` may be null (no window).
Result<Gpu> open_device(std::string_view label, const SurfaceMaker* make_surface, wgpu::WGPUSurface* surface);

// Mesa's Vulkan loader complains when XDG_RUNTIME_DIR is unset; points it
// at a private folder of this user (created 0700) when it is unset.
void ensure_runtime_dir();

}  // namespace morvane::gpu
