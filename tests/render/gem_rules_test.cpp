// The mesh tracer's rules that a picture alone does not show: the same
// inputs give the same bits whatever the batch size; the values the host may
// legitimately leave at zero (a zero sun direction, the default gobo
// centre, a softbox of no extent) have fixed meanings; material ids that
// share a look render alike; and no sample of any material in any world is
// NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gem/cube.h"
#include "gpu/gem_walk.h"
#include "render_harness.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 72;

class GemRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto e = Renderer::get().open_error()) GTEST_SKIP() << "no GPU adapter: " << *e;
  }

  static Frame render(uint32_t cube_mat, const std::string& knobs, uint32_t samples, uint32_t batch = 4,
                      uint32_t salt = 0) {
    auto f = Renderer::get().render(blank_scene(cube_mat, knobs), kW, kH, samples, batch, salt);
    if (!f) throw std::runtime_error("render failed");
    return *f;
  }
};

bool same_bits(const Frame& a, const Frame& b) {
  return a.accum.size() == b.accum.size() &&
         std::memcmp(a.accum.data(), b.accum.data(), a.accum.size() * sizeof(float)) == 0;
}

// A glass cube in the studio with its smoke marched and a lens: many draws
// per sample, so a sample seeded or summed out of order shows.
TEST_F(GemRules, BatchSizeAndRepetitionNeverChangeTheBits) {
  const std::string knobs = "glass=diamond\nsmoke_t=1.2\naperture=0.05\n";
  const Frame one = render(0, knobs, 17, 1);
  const Frame sixteen = render(0, knobs, 17, 16);
  const Frame again = render(0, knobs, 17, 16);
  const Frame five = render(0, knobs, 17, 5);
  EXPECT_TRUE(same_bits(one, sixteen)) << "batch 1 and batch 16";
  EXPECT_TRUE(same_bits(sixteen, again)) << "two runs";
  EXPECT_TRUE(same_bits(one, five)) << "batch 1 and batch 5";
  EXPECT_EQ(one.count_at(kW - 1, kH - 1), 17.0f);
  EXPECT_FALSE(same_bits(one, render(0, knobs, 16, 16))) << "one sample more must change the sums";
  // The salt gives a frame of a sequence noise of its own, the same on
  // every run.
  const Frame salted = render(0, knobs, 17, 16, 2654435769u);
  EXPECT_FALSE(same_bits(one, salted));
  EXPECT_TRUE(same_bits(salted, render(0, knobs, 17, 1, 2654435769u)));
}

// Pixels are handed to invocations at run time, in runs of eight along a
// row: every pixel still gets each of its samples exactly once, in every
// dispatch (three samples in batches of two), for widths that end in a
// partial run and for a single pixel.
TEST_F(GemRules, EveryPixelGetsEachSampleOnce) {
  struct Size { uint32_t w, h; };
  for (const Size size : {Size{96, 72}, Size{13, 64}, Size{20, 129}, Size{1, 1}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    auto f = Renderer::get().render(blank_scene(8, ""), size.w, size.h, 3, 2, 0);
    ASSERT_TRUE(f);
    for (uint32_t y = 0; y < size.h; ++y)
      for (uint32_t x = 0; x < size.w; ++x) ASSERT_EQ(f->count_at(x, y), 3.0f) << x << "," << y;
  }
}

// The next pose of a rig (the same triangles, moved corners) refits the
// tracer's hierarchy instead of building it anew; the picture is the one a
// fresh tracer of that pose makes, to the bit.
TEST_F(GemRules, ANewPoseTracesAsAFreshTracerOfIt) {
  scene::GemScene s = scene::recipe_scene(scene::Recipe::avatar);
  auto pose = [&](float t) {
    s.avatar.anim_t = t;
    auto m = recipes::mesh(scene::Recipe::avatar, s, 0, 0.0f);
    if (auto* e = std::get_if<std::string>(&m)) throw std::runtime_error(*e);
    return std::get<gem::GemMesh>(std::move(m));
  };
  const gem::GemMesh first = pose(0.0f);
  const gem::GemMesh next = pose(0.6f);
  ASSERT_NE(first.verts, next.verts);
  auto first_tree = gem::build_walk_tree(first);
  ASSERT_TRUE(std::holds_alternative<gem::WalkTree>(first_tree));
  ASSERT_TRUE(gem::refit_walk_tree(std::get<gem::WalkTree>(first_tree), first.tris, next)) << "this pose is refitted";

  const gpu::Gpu& gpu = *Renderer::get().gpu();
  auto trace = [&](gpu::GemTracer& tracer) {
    EXPECT_EQ(tracer.converge(s, 3, 3), std::nullopt);
    auto read = tracer.readback_accum();
    return std::get<std::vector<float>>(std::move(read));
  };
  auto made = gpu::GemTracer::create(gpu, kW, kH, first, std::nullopt, shaders::gem_source());
  ASSERT_TRUE(std::holds_alternative<gpu::GemTracer>(made));
  gpu::GemTracer& posed = std::get<gpu::GemTracer>(made);
  const std::vector<float> before = trace(posed);
  ASSERT_EQ(posed.replace_mesh(next), std::nullopt);
  const std::vector<float> refitted = trace(posed);

  auto fresh = gpu::GemTracer::create(gpu, kW, kH, next, std::nullopt, shaders::gem_source());
  ASSERT_TRUE(std::holds_alternative<gpu::GemTracer>(fresh));
  const std::vector<float> built = trace(std::get<gpu::GemTracer>(fresh));
  ASSERT_EQ(refitted.size(), built.size());
  EXPECT_EQ(std::memcmp(refitted.data(), built.data(), built.size() * sizeof(float)), 0);
  EXPECT_NE(refitted, before) << "the pose shows";
}

// A softbox whose panel has no area cannot emit, be seen or be sampled: the
// picture is exactly the one without that light.
TEST_F(GemRules, SoftboxWithoutExtentIsDark) {
  const Frame off = render(29, "light1.radiance.x=0\nlight1.radiance.y=0\nlight1.radiance.z=0\n", 4);
  for (const char* flat : {"light1.half_w=0\n", "light1.half_h=0\n", "light1.half_w=0\nlight1.half_h=0\n"}) {
    EXPECT_TRUE(same_bits(render(29, flat, 4), off)) << flat;
  }
  // It is light 1 that lights the cube, or the comparison shows nothing.
  EXPECT_FALSE(same_bits(render(29, "", 4), off));
}

// The paper set under a sun and a venetian blind.
std::string paper_set() {
  return "set.on=true\nset.sun_color.x=1.3\nset.sun_color.y=1.2\nset.sun_color.z=1\nset.sun_ambient=0.1\n"
         "set.floor_tint.x=0.5\nset.floor_tint.y=0.45\nset.floor_tint.z=0.4\n"
         "set.gobo.freq=1.5\nset.gobo.blur=0.05\nset.gobo.pool_near=-100\nset.gobo.pool_far=100\n"
         "set.tooth=0.4\nset.tooth_scale=8\nset.mottle=0.2\nset.floor_rough=0.2\n";
}

// The gobo centre is the direction across the slats. Its default (0, 0)
// names none and means slats across x, exactly as (1, 0) does.
TEST_F(GemRules, DefaultGoboCentreMeansSlatsAcrossX) {
  const Frame zero = render(29, paper_set() + "set.gobo.center.x=0\nset.gobo.center.y=0\n", 4);
  EXPECT_TRUE(same_bits(zero, render(29, paper_set() + "set.gobo.center.x=1\nset.gobo.center.y=0\n", 4)));
  EXPECT_TRUE(same_bits(zero, render(29, paper_set() + "set.gobo.center.x=2.5\nset.gobo.center.y=0\n", 4)));
  EXPECT_FALSE(same_bits(zero, render(29, paper_set() + "set.gobo.center.x=0\nset.gobo.center.y=1\n", 4)));
}

// A zero sun direction is no sun: the picture of a sun below the horizon,
// which lights nothing the camera sees (and draws no numbers).
TEST_F(GemRules, ZeroSunDirectionIsNoSun) {
  const Frame zero = render(29, paper_set() + "set.sun_dir.x=0\nset.sun_dir.y=0\nset.sun_dir.z=0\n", 4);
  const Frame below = render(29, paper_set() + "set.sun_dir.x=0\nset.sun_dir.y=-1\nset.sun_dir.z=0\n", 4);
  EXPECT_TRUE(same_bits(zero, below));
  EXPECT_FALSE(same_bits(zero, render(29, paper_set(), 4))) << "the default sun does light the set";
}

// Every mesh hit in clay mode is clay, whatever its material.
TEST_F(GemRules, ClayModeOverridesEveryMaterial) {
  const std::string clay = "shade_clay=true\n";
  const Frame reference = render(8, clay, 4);
  for (uint32_t mat : {0u, 3u, 23u, 29u}) EXPECT_TRUE(same_bits(render(mat, clay, 4), reference)) << mat;
}

// The ids without a material of their own all render as plain dark carbon.
TEST_F(GemRules, UnassignedIdsRenderAlike) {
  const Frame first = render(30, "", 4);
  EXPECT_TRUE(same_bits(first, render(45, "", 4)));
  EXPECT_TRUE(same_bits(first, render(63, "", 4)));
  EXPECT_FALSE(same_bits(first, render(1, "", 4))) << "id 1 is brushed";
}

// A row of cubes, one per material id in `mats`, on the floor about the
// origin, with the imported materials `pbr`.
gem::GemMesh cube_row(const std::vector<uint32_t>& mats, const std::vector<gem::PbrMat>& pbr) {
  gem::TriMesh all;
  const float step = 0.55f;
  const uint32_t side = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<float>(mats.size()))));
  for (size_t i = 0; i < mats.size(); ++i) {
    gem::TriMesh c = gem::cube(mats[i], 0.4f, 0.3f);
    const glm::vec3 at((static_cast<float>(i % side) - 0.5f * static_cast<float>(side - 1)) * step, 0.0f,
                       (static_cast<float>(i / side) - 0.5f * static_cast<float>(side - 1)) * step);
    const uint32_t base = static_cast<uint32_t>(all.verts.size());
    for (size_t v = 0; v < c.verts.size(); ++v) {
      all.verts.push_back(c.verts[v] + glm::vec4(at, 0.0f));
      all.norms.push_back(c.norms[v]);
    }
    for (const glm::uvec4& t : c.tris) all.tris.emplace_back(t.x + base, t.y + base, t.z + base, t.w);
  }
  all.bmin = glm::vec3(-3.0f, 0.0f, -3.0f);
  all.bmax = glm::vec3(3.0f, 0.5f, 3.0f);
  auto mesh = recipes::to_gem_mesh(std::move(all));
  if (auto* e = std::get_if<std::string>(&mesh)) {
    ADD_FAILURE() << *e;
    return {};
  }
  gem::GemMesh out = std::get<gem::GemMesh>(std::move(mesh));
  out.pbr = pbr;
  return out;
}

// An imported material below the smallest roughness renders at it, and an
// id past the end of the table takes its last entry.
TEST_F(GemRules, ImportedMaterialsClampRoughnessAndIndex) {
  const gem::PbrMat rough0{{0.8f, 0.5f, 0.3f, 0.6f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
  gem::PbrMat rough_min = rough0;
  rough_min.emis_rough.w = 0.045f;
  const scene::GemScene s = blank_scene(8, "camera.distance=3\ncamera.target.y=0.2\n").scene;
  Renderer& r = Renderer::get();
  auto a = r.render_mesh("pbr-rough0", cube_row({64}, {rough0}), s, kW, kH, 4);
  auto b = r.render_mesh("pbr-rough-min", cube_row({64}, {rough_min}), s, kW, kH, 4);
  auto c = r.render_mesh("pbr-past-end", cube_row({70}, {rough_min, rough_min, rough0}), s, kW, kH, 4);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(same_bits(*a, *b));
  EXPECT_TRUE(same_bits(*a, *c));
}

// Every material id, the imported ones included, in every world the
// uniforms can select, with the zero vectors the host may leave: no sample
// is NaN (the NaN fallback is swapped for a marker far below zero).
TEST_F(GemRules, NoMaterialInAnyWorldGivesNaN) {
  std::vector<uint32_t> mats;
  for (uint32_t m = 0; m < 32; ++m) mats.push_back(m);
  mats.push_back(64);
  mats.push_back(65);
  const std::vector<gem::PbrMat> pbr = {
      {{0.8f, 0.5f, 0.3f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},  // textured metal, roughness 0
      {{0.2f, 0.6f, 0.9f, 0.0f}, {0.5f, 0.4f, 0.1f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},  // emissive plastic
  };
  const gem::GemMesh mesh = cube_row(mats, pbr);

  auto studio = [](const std::string& knobs) {
    scene::GemScene s = blank_scene(8, "camera.target.y=0.2\ncamera.distance=10\ncamera.pitch=0.7\n" + knobs).scene;
    // The card frames (tide) and the tyre's lettering frame (card 0).
    for (size_t i = 0; i < s.card_o.size(); ++i) {
      s.card_o[i] = {-0.2f, 0.0f, -0.2f, 1.0f};
      s.card_u[i] = {1.0f, 0.0f, 0.0f, 6.0f};
      s.card_v[i] = {0.0f, 0.0f, 1.0f, 6.0f};
    }
    s.decal_rect = {-1.0f, -1.0f, 0.5f, 0.5f};
    return s;
  };
  struct World {
    const char* name;
    scene::GemScene scene;
  };
  std::vector<World> worlds;
  {
    scene::GemScene s = studio("back_hi.x=0.02\nback_hi.y=0.05\nback_hi.z=0.06\nsmoke_t=2.8\naperture=0.05\n");
    s.haze = {0.3f, 0.3f, 0.35f, 0.05f};
    s.expl = {0.5f, 0.4f, 0.5f, 0.6f};
    s.expl2 = {0.4f, 2.0f, 1.0f, 0.0f};
    worlds.push_back({"void studio with smoke, haze and a burst", s});
  }
  worlds.push_back({"paper set, no sun, default gobo centre, a flat softbox",
                    studio(paper_set() + "set.sun_dir.x=0\nset.sun_dir.y=0\nset.sun_dir.z=0\nlight0.half_w=0\n")});
  worlds.push_back({"paper set in the sun", studio(paper_set() + "set.gobo.blur=0\nset.sun_softness=0\n")});
  {
    scene::GemScene s = studio("gem_grad=1\ngem_grad_y0=0\ngem_grad_y1=0.4\nglass_milk=0.5\nglass_rough=0.2\n"
                               "gem_absorb.x=1\ngem_absorb_hi.z=2\n");
    s.bg_vertical = 1.0f;
    s.back_lo = {0.1f, 0.1f, 0.12f};
    s.back_hi = {0.8f, 0.8f, 0.85f};
    worlds.push_back({"cyclorama, milky frosted graded glass", s});
    s.bg_backlit = 1.0f;
    worlds.push_back({"backlit cyclorama", s});
  }
  worlds.push_back({"clay", studio("shade_clay=true\n")});

  for (const World& w : worlds) {
    auto f = Renderer::get().render_mesh("all-materials", mesh, w.scene, kW, kH, 4, 4, /*mark_nan=*/true);
    ASSERT_TRUE(f.has_value());
    size_t lit = 0;
    for (size_t i = 0; i < f->accum.size(); ++i) {
      ASSERT_TRUE(std::isfinite(f->accum[i]) && f->accum[i] >= 0.0f)
          << w.name << ": pixel " << (i / 4) % kW << ", " << (i / 4) / kW << " holds " << f->accum[i];
      lit += i % 4 != 3 && f->accum[i] > 0.0f;
    }
    EXPECT_GT(lit, f->accum.size() / 4) << w.name << ": most of the picture is lit";
  }
}

}  // namespace
}  // namespace morvane::testing
