// What the GPU benchmarks share: one device for every benchmark (opening
// one is not what is measured), and a result check that skips the
// benchmark with the error's text.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "gpu/device.h"

namespace morvane::bench {

inline const gpu::Gpu* device() {
  static const gpu::Gpu* gpu = [] {
    auto r = gpu::headless_device("bench");
    return std::holds_alternative<gpu::Gpu>(r) ? new gpu::Gpu(std::get<gpu::Gpu>(std::move(r))) : nullptr;
  }();
  return gpu;
}

template <class T>
bool ok(benchmark::State& state, const gpu::Result<T>& r) {
  if (auto* e = std::get_if<std::string>(&r)) {
    state.SkipWithError(e->c_str());
    return false;
  }
  return true;
}

}  // namespace morvane::bench
