// The denoiser's guides from the real transport: summed beside the radiance
// without moving one bit of it, for every recipe; the same whatever the
// batch; and meaning what they say where the answer is known.
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gem_tracer.h"
#include "gpu/gem_uniforms.h"
#include "recipes/registry.h"
#include "render_harness.h"
#include "scene/recipe.h"
#include "shaders/sources.h"

namespace morvane {
namespace {

using testing::Renderer;

constexpr uint32_t kW = 40, kH = 30;

template <class T>
T taken(gpu::Result<T> r) {
  if (auto* e = std::get_if<std::string>(&r)) throw std::runtime_error(*e);
  return std::get<T>(std::move(r));
}

struct Traced {
  std::vector<float> sums, guides;
};

Traced trace(gpu::GemTracer& tracer, const scene::GemScene& s, bool guides, uint32_t samples, uint32_t batch) {
  if (auto e = tracer.keep_guides(guides)) throw std::runtime_error(*e);
  tracer.frame = 0;
  if (auto e = tracer.converge(s, samples, batch)) throw std::runtime_error(*e);
  Traced t{taken(tracer.readback_accum()), {}};
  if (guides) t.guides = taken(tracer.readback_guides());
  return t;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

gpu::GemTracer tracer_for(const gem::GemMesh& mesh) {
  const gpu::Gpu* gpu = Renderer::get().gpu();
  if (gpu == nullptr) throw std::runtime_error("no device");
  return taken(gpu::GemTracer::create(*gpu, kW, kH, mesh, std::nullopt, shaders::gem_source()));
}

TEST(Guides, EveryRecipeTracesTheSameRadianceWithOrWithoutThem) {
  std::optional<gpu::GemTracer> tracer;
  for (scene::Recipe r : scene::kRecipes) {
    SCOPED_TRACE(std::string(scene::recipe_name(r)));
    const scene::GemScene s = scene::recipe_scene(r);
    auto mesh = recipes::mesh(r, s, 8, 0.0f);
    ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mesh)) << std::get<std::string>(mesh);
    if (!tracer) {
      tracer.emplace(tracer_for(std::get<gem::GemMesh>(mesh)));
    } else if (auto e = tracer->replace_mesh(std::get<gem::GemMesh>(mesh))) {
      FAIL() << *e;
    }
    const Traced plain = trace(*tracer, s, false, 3, 2);
    const Traced guided = trace(*tracer, s, true, 3, 2);
    EXPECT_TRUE(same_bits(plain.sums, guided.sums));
    ASSERT_EQ(guided.guides.size(), size_t{kW} * kH * gpu::kGuideFloats);
    for (float v : guided.guides) ASSERT_TRUE(std::isfinite(v));
  }
}

// Guides are summed sample by sample like the radiance, so the batch never
// changes them either (the gem: glass, the path that takes most passes).
TEST(Guides, TheBatchNeverChangesThem) {
  const scene::GemScene s = scene::recipe_scene(scene::Recipe::gem);
  auto mesh = recipes::mesh(scene::Recipe::gem, s, 8, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mesh));
  gpu::GemTracer tracer = tracer_for(std::get<gem::GemMesh>(mesh));
  const Traced one = trace(tracer, s, true, 5, 1);
  const Traced five = trace(tracer, s, true, 5, 5);
  const Traced two = trace(tracer, s, true, 5, 2);
  EXPECT_TRUE(same_bits(one.guides, five.guides));
  EXPECT_TRUE(same_bits(one.guides, two.guides));
  EXPECT_TRUE(same_bits(one.sums, two.sums));
}

// The blank recipe's cube in clay, the floor off: pixels on the cube see a
// grey surface at the cube's distance whose normal faces the camera; pixels
// of the backdrop see the fixed backdrop normal (towards the camera) at the
// far cap, with the backdrop's own light as their albedo.
TEST(Guides, OnASurfaceAndOnTheBackdropTheyMeanWhatTheySay) {
  const scene::LoadedScene file = testing::blank_scene(8, "floor_on=false\n");
  scene::GemScene s = file.scene;
  s.shade_clay = true;
  auto mesh = recipes::mesh(file.recipe, s, file.cube_mat, file.chip_t);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mesh));
  gpu::GemTracer tracer = tracer_for(std::get<gem::GemMesh>(mesh));
  const Traced t = trace(tracer, s, true, 4, 4);
  const gpu::CameraBasis cam = gpu::camera_basis(s.camera);
  auto guide = [&](uint32_t x, uint32_t y, int k) { return t.guides[(size_t{y} * kW + x) * gpu::kGuideFloats + k] / 4.0f; };

  const auto centre = testing::project(s, glm::vec3(0.0f), kW, kH);
  ASSERT_TRUE(centre.has_value());
  const auto [cx, cy] = *centre;
  const glm::vec3 n(guide(cx, cy, 4), guide(cx, cy, 5), guide(cx, cy, 6));
  EXPECT_GT(glm::dot(glm::normalize(n), -cam.fwd), 0.3f);
  EXPECT_GT(guide(cx, cy, 3), 0.5f * s.camera.distance);
  EXPECT_LT(guide(cx, cy, 3), s.camera.distance);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(guide(cx, cy, c), 0.05f);
    EXPECT_LE(guide(cx, cy, c), 1.0f);
  }

  // Pixels that see only the backdrop: every sample met nothing.
  uint32_t backdrop = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      if (guide(x, y, 3) != 1e5f) continue;
      ++backdrop;
      const float* sums = &t.sums[(size_t{y} * kW + x) * 4];
      const glm::vec3 bn(guide(x, y, 4), guide(x, y, 5), guide(x, y, 6));
      ASSERT_LT(glm::length(bn + cam.fwd), 1e-5f);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(guide(x, y, c), sums[c] / sums[3], 1e-5f);
      // The brightness's second moment is at least its mean squared.
      const float bright = (sums[0] + sums[1] + sums[2]) / 3.0f / sums[3];
      ASSERT_GE(guide(x, y, 7), bright * bright * 0.999f);
    }
  EXPECT_GT(backdrop, kW * kH / 10);
}

// A material that takes one of its ways at random gives the same guide
// whichever it took: on the blank studio's glossy floor a sample either
// mirrors the studio or scatters off the dark floor, and a pixel's albedo
// must not depend on which (it would come back as speckle when the filter
// multiplies the albedo back). One sample a pixel, two salts: wherever both
// samples met the floor, their albedos agree (the two ways differ
// twentyfold).
TEST(Guides, AGlossyFloorsGuideDoesNotShowWhichWayTheSampleWent) {
  const scene::GemScene s = scene::recipe_scene(scene::Recipe::blank);
  ASSERT_TRUE(s.floor_on);
  auto mesh = recipes::mesh(scene::Recipe::blank, s, 8, 0.0f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mesh));
  gpu::GemTracer tracer = tracer_for(std::get<gem::GemMesh>(mesh));
  tracer.salt = 1;
  const Traced a = trace(tracer, s, true, 1, 1);
  tracer.salt = 2;
  const Traced b = trace(tracer, s, true, 1, 1);
  uint32_t floor = 0;
  // The lower half of the frame, where the floor is seen steeply; towards
  // the horizon the Fresnel weight changes fast over a pixel and the lens.
  for (size_t p = size_t{kW} * (kH / 2); p < size_t{kW} * kH; ++p) {
    const float* ga = &a.guides[p * gpu::kGuideFloats];
    const float* gb = &b.guides[p * gpu::kGuideFloats];
    const bool on_floor = ga[4] == 0.0f && ga[5] == 1.0f && ga[6] == 0.0f && gb[4] == 0.0f && gb[5] == 1.0f &&
                          gb[6] == 0.0f;
    if (!on_floor) continue;
    ++floor;
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(ga[c], gb[c], 0.05f * std::max(ga[c], gb[c])) << "pixel " << p;
  }
  EXPECT_GT(floor, kW * kH / 8);
}

}  // namespace
}  // namespace morvane
