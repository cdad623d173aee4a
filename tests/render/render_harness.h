// Renders small pictures with the mesh tracer for the image tests: the
// blank recipe's cube (or a given mesh) in a world described by `.scene`
// text, traced on the real device, read back as linear radiance per pixel.
#pragma once

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "gpu/gem_tracer.h"
#include "gpu/gem_uniforms.h"
#include "recipes/registry.h"
#include "scene/preset.h"
#include "shaders/sources.h"
#include "world_knobs.h"

namespace morvane::testing {

// A traced picture: per pixel the mean linear radiance of its samples.
struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t samples = 0;
  std::vector<float> accum;  // as read back: sum r, g, b, sample count

  glm::vec3 at(uint32_t x, uint32_t y) const {
    const size_t i = (size_t{y} * width + x) * 4;
    return glm::vec3(accum[i], accum[i + 1], accum[i + 2]) / static_cast<float>(samples);
  }
  float count_at(uint32_t x, uint32_t y) const { return accum[(size_t{y} * width + x) * 4 + 3]; }
};

// A `.scene` file of the blank recipe with its cube in material `cube_mat`,
// then `knobs` (key=value lines; later lines win).
inline scene::LoadedScene blank_scene(uint32_t cube_mat, std::string_view knobs) {
  const std::string text = "recipe=blank\ncube_mat=" + std::to_string(cube_mat) + "\n" + std::string(knobs);
  auto loaded = scene::parse_preset(text, "test.scene");
  if (auto* e = std::get_if<std::string>(&loaded)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<scene::LoadedScene>(std::move(loaded));
}

// The transport with its NaN fallback swapped for a marker far below zero,
// so that a NaN sample shows in the sums instead of adding black.
inline std::string nan_marking_source() {
  std::string src = shaders::gem_source();
  const std::string fallback = "const NAN_SAMPLE: vec3<f32> = vec3<f32>(0.0);";
  const size_t at = src.find(fallback);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the transport has no NaN fallback to mark";
    return src;
  }
  return src.replace(at, fallback.size(), "const NAN_SAMPLE: vec3<f32> = vec3<f32>(-1e9);");
}

// One device for the whole test program, and the tracers made on it, kept
// by what they were made from so that tests sharing a mesh share one.
class Renderer {
 public:
  static Renderer& get() {
    static Renderer* r = new Renderer();
    return *r;
  }

  // Empty when the device opened; the reason otherwise.
  const std::optional<std::string>& open_error() const { return open_error_; }
  // The device, for tests that make tracers of their own; null when it did
  // not open.
  const gpu::Gpu* gpu() const { return gpu_.get(); }

  // Traces `samples` samples per pixel of the blank recipe's subject for
  // `scene`, in dispatches of `batch`, with the tracer's noise salt.
  std::optional<Frame> render(const scene::LoadedScene& scene, uint32_t width, uint32_t height, uint32_t samples,
                              uint32_t batch = 4, uint32_t salt = 0) {
    auto mesh = recipes::mesh(scene.recipe, scene.scene, scene.cube_mat, scene.chip_t);
    if (auto* e = std::get_if<std::string>(&mesh)) {
      ADD_FAILURE() << *e;
      return std::nullopt;
    }
    const Key key{"blank", scene.cube_mat, width, height, false};
    return render_mesh(key, std::get<gem::GemMesh>(mesh), scene.scene, samples, batch, salt);
  }

  // The same for a mesh of the test's own, named `name` (tracers are kept
  // by name).
  std::optional<Frame> render_mesh(const std::string& name, const gem::GemMesh& mesh, const scene::GemScene& scene,
                                   uint32_t width, uint32_t height, uint32_t samples, uint32_t batch = 4,
                                   bool mark_nan = false) {
    return render_mesh(Key{name, 0, width, height, mark_nan}, mesh, scene, samples, batch, 0);
  }

 private:
  using Key = std::tuple<std::string, uint32_t, uint32_t, uint32_t, bool>;

  Renderer() {
    auto r = gpu::headless_device("render-test");
    if (auto* e = std::get_if<std::string>(&r)) {
      open_error_ = *e;
      return;
    }
    gpu_ = std::make_unique<gpu::Gpu>(std::get<gpu::Gpu>(std::move(r)));
  }

  std::optional<Frame> render_mesh(const Key& key, const gem::GemMesh& mesh, const scene::GemScene& scene,
                                   uint32_t samples, uint32_t batch, uint32_t salt) {
    if (!gpu_) {
      ADD_FAILURE() << "no device: " << open_error_.value_or("");
      return std::nullopt;
    }
    auto found = tracers_.find(key);
    if (found == tracers_.end()) {
      const auto& [name, mat, width, height, mark_nan] = key;
      auto made = gpu::GemTracer::create(*gpu_, width, height, mesh, std::nullopt,
                                         mark_nan ? nan_marking_source() : shaders::gem_source());
      if (auto* e = std::get_if<std::string>(&made)) {
        ADD_FAILURE() << *e;
        return std::nullopt;
      }
      found = tracers_.emplace(key, std::make_unique<gpu::GemTracer>(std::get<gpu::GemTracer>(std::move(made))))
                  .first;
    }
    gpu::GemTracer& tracer = *found->second;
    tracer.frame = 0;  // a fresh picture
    tracer.salt = salt;
    if (auto e = tracer.converge(scene, samples, batch)) {
      ADD_FAILURE() << *e;
      return std::nullopt;
    }
    auto read = tracer.readback_accum();
    if (auto* e = std::get_if<std::string>(&read)) {
      ADD_FAILURE() << *e;
      return std::nullopt;
    }
    return Frame{tracer.width(), tracer.height(), samples, std::get<std::vector<float>>(std::move(read))};
  }

  std::optional<std::string> open_error_;
  std::unique_ptr<gpu::Gpu> gpu_;
  std::map<Key, std::unique_ptr<gpu::GemTracer>> tracers_;
};

// Where the world point p lands in a picture of `width` x `height` seen by
// the scene's camera (the tracer's own pinhole projection), or nothing when
// it lies behind the camera or outside the picture.
inline std::optional<std::pair<uint32_t, uint32_t>> project(const scene::GemScene& scene, glm::vec3 p,
                                                             uint32_t width, uint32_t height) {
  const gpu::CameraBasis cam = gpu::camera_basis(scene.camera);
  const glm::vec3 d = p - cam.pos;
  const float z = glm::dot(d, cam.fwd);
  if (z <= 0.0f) return std::nullopt;
  const float t = std::tan(scene.camera.fov_y * 0.5f);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const float nx = glm::dot(d, cam.right) / (z * t * aspect);
  const float ny = -glm::dot(d, cam.up) / (z * t);
  const float px = (nx + 1.0f) * 0.5f * static_cast<float>(width);
  const float py = (ny + 1.0f) * 0.5f * static_cast<float>(height);
  if (px < 0.0f || py < 0.0f || px >= static_cast<float>(width) || py >= static_cast<float>(height))
    return std::nullopt;
  return std::make_pair(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
}

}  // namespace morvane::testing
