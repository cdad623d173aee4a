// The tracer a sequence keeps for its job, on the real device with the real
// transport: swapping meshes on one tracer gives the same bits as a fresh
// tracer for each frame, and the pipeline is built once.
#include "offscreen/frame_tracer.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "offscreen/alpha.h"
#include "offscreen/frames.h"
#include "recipes/registry.h"
#include "scene/recipe.h"
#include "support/shared_gpu.h"

namespace morvane::offscreen {
namespace {

constexpr uint32_t kW = 24, kH = 18, kSpp = 2;

template <class T>
T take(std::variant<T, std::string> r) {
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    throw std::runtime_error(*e);
  }
  return std::get<T>(std::move(r));
}

// Two different subjects: the clay cube, and a small rough stone.
struct Subjects {
  scene::GemScene studio = scene::recipe_scene(scene::Recipe::blank);
  gem::GemMesh cube, stone;
  Subjects() {
    cube = take(recipes::mesh(scene::Recipe::blank, studio, 3, 0.0f));
    scene::Params p = studio.params;
    p.subdiv = 2;
    p.spin = 0.7f;
    stone = take(recipes::stone_mesh(p));
  }
};

class FrameTracerTest : public testing::SharedGpu {};

TEST_F(FrameTracerTest, AReusedTracerTracesTheBitsOfAFreshOne) {
  Subjects s;
  scene::GemScene moved = s.studio;
  moved.camera.yaw += 0.4f;
  struct Frame { const gem::GemMesh* mesh; bool swap; const scene::GemScene* scene; uint32_t index; };
  // Cube, stone, the stone again without a swap (another camera), no
  // subject at all (the studio alone), cube.
  const gem::GemMesh nothing;
  const Frame frames[] = {
      {&s.cube, true, &s.studio, 0}, {&s.stone, true, &s.studio, 1}, {&s.stone, false, &moved, 2},
      {&nothing, true, &moved, 3},   {&s.cube, true, &moved, 4},
  };
  FrameTracer reused(gpu(), kW, kH, std::nullopt);
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.index);
    const auto again = take(reused.trace(*f.scene, f.swap ? f.mesh : nullptr, kSpp, frame_salt(f.index)));
    FrameTracer fresh(gpu(), kW, kH, std::nullopt);
    const auto first = take(fresh.trace(*f.scene, f.mesh, kSpp, frame_salt(f.index)));
    ASSERT_EQ(again.size(), size_t{kW} * kH * 4);
    EXPECT_EQ(again, first);  // float equality, element by element: the same bits
    EXPECT_EQ(again[3], float(kSpp)) << "each frame starts from an empty accumulator";
  }
  EXPECT_EQ(reused.pipelines_built(), 1u);
}

TEST_F(FrameTracerTest, TheStudioAloneIsTheStudioWithTheSubjectOutOfSight) {
  Subjects s;
  scene::GemScene studio = s.studio;
  key_record(studio, {1, 1, 1});  // a white backdrop and no floor to catch a shadow
  FrameTracer t(gpu(), kW, kH, std::nullopt);
  const gem::GemMesh nothing;
  const auto alone = take(t.trace(studio, &nothing, kSpp, 9));
  // The cube moved far above the studio: every ray misses it.
  gem::GemMesh far = s.cube;
  for (glm::vec4& v : far.verts) v += glm::vec4(0.0f, 5.0e4f, 0.0f, 0.0f);
  for (gem::BvhNode& n : far.nodes) n.bmin.y += 5.0e4f, n.bmax.y += 5.0e4f;
  const auto out_of_sight = take(t.trace(studio, &far, kSpp, 9));
  EXPECT_EQ(alone, out_of_sight);
  double light = 0;
  for (size_t i = 0; i < alone.size(); i += 4) light += alone[i] + alone[i + 1] + alone[i + 2];
  EXPECT_GT(light, 0.0) << "the backdrop shows";
}

TEST_F(FrameTracerTest, SaltChangesTheNoiseAndNoSamplesGiveAnEmptyFrame) {
  Subjects s;
  FrameTracer t(gpu(), kW, kH, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<std::string>(t.trace(s.studio, nullptr, kSpp, 0)))
      << "the first frame needs a subject";
  const auto a = take(t.trace(s.studio, &s.cube, kSpp, frame_salt(0)));
  const auto b = take(t.trace(s.studio, nullptr, kSpp, frame_salt(1)));
  EXPECT_NE(a, b);
  const auto none = take(t.trace(s.studio, nullptr, 0, frame_salt(2)));
  EXPECT_EQ(none, std::vector<float>(size_t{kW} * kH * 4, 0.0f)) << "never the previous frame's sums";
}

// A job that wants guides gets them with every frame, for the same samples
// as its sums, which stay the bits of a job without them; a frame of no
// samples has guides of no samples.
TEST_F(FrameTracerTest, GuidesComeWithEveryFrameAndLeaveTheSumsAlone) {
  Subjects s;
  FrameTracer plain(gpu(), kW, kH, std::nullopt);
  FrameTracer guided(gpu(), kW, kH, std::nullopt);
  guided.want_guides(true);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const gem::GemMesh* mesh = i == 0 ? &s.cube : i == 1 ? &s.stone : nullptr;
    const auto a = take(plain.trace(s.studio, mesh, kSpp, frame_salt(i)));
    const auto b = take(guided.trace(s.studio, mesh, kSpp, frame_salt(i)));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(plain.guides().empty());
    ASSERT_EQ(guided.guides().size(), size_t{kW} * kH * gpu::kGuideFloats);
    for (size_t p = 0; p < size_t{kW} * kH; ++p) EXPECT_NE(guided.guides()[p * gpu::kGuideFloats + 3], 0.0f);
  }
  take(guided.trace(s.studio, nullptr, 0, frame_salt(3)));
  EXPECT_EQ(guided.guides(), std::vector<float>(size_t{kW} * kH * gpu::kGuideFloats, 0.0f));
}

}  // namespace
}  // namespace morvane::offscreen
