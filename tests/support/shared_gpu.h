// One headless device for a whole test suite: opening one costs most of a
// GPU test's time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "gpu/device.h"

namespace morvane::testing {

class SharedGpu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto r = gpu::headless_device("test");
    if (auto* e = std::get_if<std::string>(&r)) {
      open_error_ = new std::string(*e);
      return;
    }
    gpu_ = new gpu::Gpu(std::get<gpu::Gpu>(std::move(r)));
  }
  static void TearDownTestSuite() {
    delete gpu_;
    gpu_ = nullptr;
    delete open_error_;
    open_error_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(gpu_, nullptr) << "no device: " << *open_error_; }
  const gpu::Gpu& gpu() const { return *gpu_; }

  static inline gpu::Gpu* gpu_ = nullptr;
  static inline std::string* open_error_ = nullptr;
};

}  // namespace morvane::testing
