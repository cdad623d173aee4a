// The shared state behind a `Gpu`. Internal to the gpu layer: other
// modules use `Gpu` and the owned-object wrappers.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "gpu/device.h"

namespace morvane::gpu::detail {

// The first asynchronous error of a device. Callbacks may come from the
// library's own threads, hence the lock.
struct ErrorSink {
  void record(std::string message);
  std::optional<std::string> first() const;

 private:
  mutable std::mutex mutex_;
  std::string first_;
};

struct Core {
  std::shared_ptr<const Api> api;
  wgpu::WGPUInstance instance = nullptr;
  wgpu::WGPUAdapter adapter = nullptr;
  wgpu::WGPUDevice device = nullptr;
  wgpu::WGPUQueue queue = nullptr;
  AdapterFacts adapter_facts;
  wgpu::WGPULimits limits{};
  std::string label;
  std::shared_ptr<ErrorSink> errors = std::make_shared<ErrorSink>();

  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();
};

}  // namespace morvane::gpu::detail
