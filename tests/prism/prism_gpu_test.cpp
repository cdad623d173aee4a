// The bench's two passes on the real device (lavapipe), at small sizes:
// where the default photons land, that the tetrahedron, which reflects every photon, leaves no mark, that a
// switched-off caustic dispatches nothing, that counters saturate instead of
// wrapping, that equal runs give equal bits, and that the darkside fan puts
// red and violet on opposite sides, red least deviated; and the window's
// drawing: the raster preview and the view of the accumulation, drawn into
// an offscreen target and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu/commands.h"
#include "prism/passes.h"
#include "prism/renderer.h"
#include "prism/still.h"
#include "support/shared_gpu.h"
#include "support/temp_dir.h"

namespace morvane::prism {
namespace {

// After every test, TearDown asks the shared device for a pending error, so a test that leaves one
// behind fails itself rather than the next test that uses the device.
class PrismGpuTest : public testing::SharedGpu {
 protected:
  void TearDown() override { EXPECT_EQ(gpu_->poll(), std::nullopt) << "the test left a GPU error behind"; }

  // Unwraps a gpu::Result. The error alternative records its message as a failure and then throws,
  // which ends the test, because callers cannot continue without the value.
  template <class T>
  static T value(gpu::Result<T> r) {
    if (auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << *e;
      throw std::runtime_error(*e);
    }
    return std::get<T>(std::move(r));
  }

  // Creates a fresh tracer for each call, so every readback holds exactly one dispatch of
  // `photons` photons.
  std::vector<float> caustic_of(const harness::Scene& scene, uint32_t res_u, uint32_t res_v, uint32_t photons) {
    PhotonTracer p = value(PhotonTracer::create(gpu(), res_u, res_v));
    EXPECT_EQ(p.dispatch(scene, photons), std::nullopt);
    return value(p.readback());
  }
};

// Sums in double so that totals of many float texels are not rounded away.
double total(const std::vector<float>& v) {
  double sum = 0.0;
  for (float x : v) sum += x;
  return sum;
}

// Half-extents of 1000 keep any photon from missing the wall by passing its edge.
harness::Scene with_huge_wall(harness::Scene s) {
  s.wall_half_u = 1000.0f;
  s.wall_half_v = 1000.0f;
  return s;
}

TEST_F(PrismGpuTest, DefaultPrismLightsTheWallAndTheTetrahedronReflectsEverything) {
  const harness::Scene prism = harness::default_scene();
  // 200000 photons on a 64x64 wall must deposit a total above 1000.
  EXPECT_GT(total(caustic_of(prism, 64, 64, 200000)), 1000.0);
  // The tetrahedron turns every photon back inside: even a wall a
  // kilometre wide receives nothing.
  harness::Scene tet = with_huge_wall(prism);
  tet.shape = harness::Shape::Tetrahedron;
  // The comparison is exact: no texel of the tetrahedron's caustic may hold any energy at all.
  EXPECT_EQ(total(caustic_of(tet, 16, 16, 200000)), 0.0);
}

TEST_F(PrismGpuTest, CausticScaleOffDispatchesNothing) {
  harness::Scene s = harness::default_scene();
  s.caustic_scale = 0.0f;
  PhotonTracer p = value(PhotonTracer::create(gpu(), 8, 8));
  EXPECT_EQ(p.dispatch(s, 100000), std::nullopt);
  // The dispatch still returns no error, but the tracer counts no dispatches and reads back all
  // zeros.
  EXPECT_EQ(p.dispatches(), 0u);
  EXPECT_EQ(total(value(p.readback())), 0.0);
}

TEST_F(PrismGpuTest, CountersSaturateInsteadOfWrapping) {
  // One texel catching everything: some 5 million photons add more than a
  // 32-bit counter holds.
  harness::Scene s = with_huge_wall(harness::default_scene());
  PhotonTracer p = value(PhotonTracer::create(gpu(), 1, 1));
  // Five dispatches of one million photons, all landing on one texel.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(p.dispatch(s, 1000000), std::nullopt);
  const std::vector<float> c = value(p.readback());
  // The readback value of a 32-bit counter at its maximum. At least one channel must equal it
  // exactly, and every channel must stay above 100000, which a counter that wrapped back to small
  // values would not.
  const float full = 4294967295.0f / kFixed;
  EXPECT_EQ(std::max({c[0], c[1], c[2]}), full) << c[0] << " " << c[1] << " " << c[2];
  for (float v : c) EXPECT_GT(v, 100000.0f);
}

TEST_F(PrismGpuTest, RefusesSizesTheDeviceCannotTake) {
  // Zero and oversized caustics are refused while 2048x1024 passes. For both the accumulation size
  // and the photon count, the largest 32-bit value is refused, and one chunk of photons is
  // accepted.
  EXPECT_NE(check_caustic_size(gpu().limits(), 0, 5), std::nullopt);
  EXPECT_NE(check_caustic_size(gpu().limits(), 100000, 100000), std::nullopt);
  EXPECT_EQ(check_caustic_size(gpu().limits(), 2048, 1024), std::nullopt);
  EXPECT_NE(check_accum_size(gpu().limits(), 4294967295u, 4294967295u), std::nullopt);
  EXPECT_NE(check_accum_size(gpu().limits(), 16, 0), std::nullopt);
  EXPECT_NE(check_photon_dispatch(gpu().limits(), 4294967295u), std::nullopt);
  EXPECT_EQ(check_photon_dispatch(gpu().limits(), kPhotonChunk), std::nullopt);
  auto made = PhotonTracer::create(gpu(), 100000, 100000);
  // Creating an oversized tracer must return the error alternative rather than throw.
  EXPECT_TRUE(std::holds_alternative<std::string>(made));
}

// Linear rgb of pixel (x, y), averaged with its neighbours.
glm::vec3 pixel(const std::vector<float>& accum, uint32_t w, uint32_t h, int x, int y) {
  // Averages the 3x3 neighbourhood. Coordinates are clamped at the edges, so border pixels reuse
  // their nearest texels. Each texel is divided by its fourth channel, floored at 1 so that a zero
  // there divides by 1.
  glm::vec3 sum(0.0f);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = std::clamp(x + dx, 0, static_cast<int>(w) - 1);
      const int py = std::clamp(y + dy, 0, static_cast<int>(h) - 1);
      const std::size_t i = (static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)) * 4;
      sum += glm::vec3(accum[i], accum[i + 1], accum[i + 2]) / std::max(accum[i + 3], 1.0f);
    }
  return sum / 9.0f;
}

glm::ivec2 project(const harness::Scene& s, glm::vec3 p, uint32_t w, uint32_t h) {
  // Converts clip space to pixels, flipping y so that row 0 is the top. For example, NDC (0, 0) at
  // 240x160 maps to pixel (120, 80); the casts truncate toward zero.
  const glm::vec4 c = s.camera.view_proj(static_cast<float>(w) / static_cast<float>(h)) * glm::vec4(p, 1.0f);
  return {static_cast<int>((c.x / c.w * 0.5f + 0.5f) * static_cast<float>(w)),
          static_cast<int>((0.5f - c.y / c.w * 0.5f) * static_cast<float>(h))};
}

TEST_F(PrismGpuTest, DarksideFanIsRedNearTheBeamAndVioletFarFromIt) {
  const harness::Scene s = harness::darkside_scene(nullptr, nullptr);
  const harness::FanInfo fan = *harness::fan_pair(s).fan1;
  const uint32_t w = 240, h = 160;
  PhotonTracer photons = value(PhotonTracer::create(gpu(), 8, 8));
  Tracer tracer = value(Tracer::create(gpu(), w, h, photons, true));
  // Each render adds one frame, so the image is the accumulation of 48 frames.
  for (int i = 0; i < 48; ++i) ASSERT_EQ(tracer.render(s), std::nullopt);
  const std::vector<float> accum = value(tracer.readback_accum());

  // Points of the wedge 1.5 units out, a fifth of the way in from each edge.
  const auto at = [&](float f) {
    // Blends the red and violet directions of the fan, so f = 0.2 lies near the red edge and f =
    // 0.8 near the violet edge.
    const glm::vec3 d = glm::normalize(glm::mix(fan.dir_red, fan.dir_violet, f));
    return fan.origin + d * 1.5f;
  };
  const glm::ivec2 red_px = project(s, at(0.2f), w, h);
  const glm::ivec2 violet_px = project(s, at(0.8f), w, h);
  // A point on the undeviated beam line, at the same distance from the fan's origin as the two
  // probe points.
  const glm::ivec2 beam_px = project(s, fan.origin + glm::normalize(s.beam_dir) * 1.5f, w, h);
  // If both probes fell on one pixel, the colour comparisons below would prove nothing.
  ASSERT_NE(red_px, violet_px);
  const glm::vec3 red = pixel(accum, w, h, red_px.x, red_px.y);
  const glm::vec3 violet = pixel(accum, w, h, violet_px.x, violet_px.y);
  // Each side must be dominated by its own colour by a factor of two.
  EXPECT_GT(red.r, 2.0f * red.b) << red.r << " " << red.g << " " << red.b;
  EXPECT_GT(violet.b, 2.0f * violet.r) << violet.r << " " << violet.g << " " << violet.b;
  // Red is deviated least: on screen it lies closer to the beam's own line.
  EXPECT_LT(glm::length(glm::vec2(red_px - beam_px)), glm::length(glm::vec2(violet_px - beam_px)));
}

std::string bytes_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(PrismGpuTest, EqualStillsAreByteIdentical) {
  testing::TempDir dir;
  const auto still = [&](const std::string& name, bool dark) {
    StillRequest r;
    r.scene = dark ? harness::darkside_scene(nullptr, nullptr) : harness::default_scene();
    r.out = dir.file(name);
    r.spp = 6;
    r.width = 48;
    r.height = 30;
    r.dark = dark;
    r.photons = {64, 64, 300000};
    // The same request rendered twice, first for the default scene and then for the darkside
    // scene, must produce identical files.
    EXPECT_EQ(render_to_png(r), std::nullopt);
    return bytes_of_file(r.out);
  };
  const std::string a = still("a.png", false), b = still("b.png", false);
  // Requires a non-empty file, because two missing files would both read as empty and compare
  // equal.
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(still("c.png", true), still("d.png", true));
}


// An offscreen stand-in for the window's surface: RGBA8 (linear), read back.
struct Target {
  // The texture holds the pixels that are read back; the view is what the renderers draw into.
  gpu::Texture texture;
  gpu::TextureView view;
  uint32_t width = 0;
  uint32_t height = 0;
};

class PrismDrawTest : public PrismGpuTest {
 protected:
  Target target(uint32_t w, uint32_t h) {
    Target t;
    // RenderAttachment lets the renderers draw into the texture, and CopySrc lets read_texture
    // copy it out.
    t.texture = value(gpu::make_texture(gpu(), {"test-target", w, h, gpu::wgpu::WGPUTextureFormat::RGBA8Unorm,
                                                gpu::wgpu::TextureUsage::RenderAttachment |
                                                    gpu::wgpu::TextureUsage::CopySrc}));
    t.view = value(gpu::make_view(gpu(), t.texture));
    t.width = w;
    t.height = h;
    return t;
  }
  std::vector<std::byte> pixels(const Target& t) {
    // Reads back 4 bytes per pixel, in row-major order from the top row.
    return value(gpu::read_texture(gpu(), t.texture, t.width, t.height, 4, "test-staging", "test-readback"));
  }
  static glm::ivec3 rgb(const std::vector<std::byte>& px, uint32_t w, int x, int y) {
    // Returns the RGB of pixel (x, y) and ignores alpha.
    const std::size_t i = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
    return {std::to_integer<int>(px[i]), std::to_integer<int>(px[i + 1]), std::to_integer<int>(px[i + 2])};
  }
};

// The clear colour (0.02, 0.02, 0.03) in an 8-bit linear target.
const glm::ivec3 kClear{5, 5, 8};

TEST_F(PrismDrawTest, RasterDrawsTheSolidWhereTheCameraSeesItOverTheClearColour) {
  const uint32_t w = 96, h = 72;
  Renderer r = value(Renderer::create(gpu(), gpu::wgpu::WGPUTextureFormat::RGBA8Unorm, w, h));
  Target t = target(w, h);
  for (harness::Shape shape : {harness::Shape::Prism, harness::Shape::Tetrahedron}) {
    harness::Scene s = harness::default_scene();
    s.shape = shape;
    ASSERT_EQ(r.render(s, t.view.get()), std::nullopt);
    // The default prism yields 24 indices and the tetrahedron 12, matching the mesh counts checked
    // in the window-rules tests.
    EXPECT_EQ(r.index_count(), shape == harness::Shape::Prism ? 24u : 12u);
    const std::vector<std::byte> px = pixels(t);
    // The four corner pixels of the 96x72 frame must show only the clear colour.
    for (auto [x, y] : {std::pair{0, 0}, {95, 0}, {0, 71}, {95, 71}}) EXPECT_EQ(rgb(px, w, x, y), kClear) << x << "," << y;
    const glm::ivec2 centre = project(s, s.center, w, h);
    EXPECT_NE(rgb(px, w, centre.x, centre.y), kClear) << "no solid at its centre";
    // Three units below the solid there is only background.
    const glm::ivec2 below = project(s, s.center - glm::vec3(0.0f, 3.0f, 0.0f), w, h);
    // Ensures the projected point lies inside the frame, so the read below stays within the pixel
    // buffer.
    ASSERT_LT(below.y, 72);
    EXPECT_EQ(rgb(px, w, below.x, below.y), kClear);
  }
}

TEST_F(PrismDrawTest, ResizesFollowTheWindowAndRefuseWhatTheDeviceCannotTake) {
  Renderer r = value(Renderer::create(gpu(), gpu::wgpu::WGPUTextureFormat::RGBA8Unorm, 32, 24));
  ASSERT_EQ(r.resize(48, 20), std::nullopt);
  EXPECT_EQ(r.width(), 48u);
  Target t = target(48, 20);
  ASSERT_EQ(r.render(harness::default_scene(), t.view.get()), std::nullopt);
  // An impossible width is refused. A zero width returns no error but leaves the size unchanged,
  // as does the refusal; both keep 48x20.
  EXPECT_NE(r.resize(4294967295u, 20), std::nullopt);
  EXPECT_EQ(r.resize(0, 20), std::nullopt);
  EXPECT_EQ(r.width(), 48u);
  EXPECT_EQ(r.height(), 20u);

  PhotonTracer photons = value(PhotonTracer::create(gpu(), 8, 8));
  Tracer tracer = value(Tracer::create(gpu(), 16, 12, photons, false));
  ASSERT_EQ(tracer.render(harness::default_scene()), std::nullopt);
  ASSERT_EQ(tracer.resize(24, 10), std::nullopt);
  // Resizing restarts the accumulation at frame 0, and the next render takes it to 1. The later
  // refused and zero resizes keep both the size and that frame count.
  EXPECT_EQ(tracer.frame(), 0u);
  ASSERT_EQ(tracer.render(harness::default_scene()), std::nullopt);
  // The accumulation has four floats per pixel of the new 24x10 size.
  EXPECT_EQ(value(tracer.readback_accum()).size(), 24u * 10u * 4u);
  EXPECT_NE(tracer.resize(4294967295u, 4294967295u), std::nullopt);
  EXPECT_EQ(tracer.resize(24, 0), std::nullopt);
  EXPECT_EQ(tracer.width(), 24u);
  EXPECT_EQ(tracer.height(), 10u);
  EXPECT_EQ(tracer.frame(), 1u);
}

float aces(float x) {
  // Negative inputs become 0. The rational curve maps 0 to 0 and is clamped at 1. For example, x =
  // 1 gives 2.54 / 3.16, about 0.804.
  x = std::max(x, 0.0f);
  return std::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
}

TEST_F(PrismDrawTest, AccumulationViewShowsTheAverageExposedAndCurvedTopRowFirst) {
  const uint32_t w = 40, h = 24;
  PhotonTracer photons = value(PhotonTracer::create(gpu(), 32, 32));
  Tracer tracer = value(Tracer::create(gpu(), w, h, photons, false));
  const harness::Scene s = harness::default_scene();
  // The photons are fired before the tracer renders, so the frames can include the caustic from
  // the PhotonTracer the tracer was created with.
  ASSERT_EQ(photons.dispatch(s, 100000), std::nullopt);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(tracer.render(s), std::nullopt);
  AccumPresenter present = value(AccumPresenter::create(gpu(), gpu::wgpu::WGPUTextureFormat::RGBA8Unorm));
  ASSERT_EQ(present.bind(tracer), std::nullopt);
  Target t = target(w, h);
  ASSERT_EQ(present.draw(t.view.get()), std::nullopt);
  const std::vector<float> accum = value(tracer.readback_accum());
  const std::vector<std::byte> px = pixels(t);
  int worst = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t{y} * w + x) * 4;
      for (int c = 0; c < 3; ++c) {
        // The expected pixel is the mean (sum over the fourth channel, floored at 1) times an
        // exposure of 3, curved and rounded to 8 bits. Comparing readback row y with accumulation
        // row y means the presenter must not flip the image.
        const float v = aces(accum[i + c] / std::max(accum[i + 3], 1.0f) * 3.0f);
        const int expected = static_cast<int>(std::lround(v * 255.0f));
        worst = std::max(worst, std::abs(std::to_integer<int>(px[i + c]) - expected));
      }
    }
  // One step of difference is allowed for rounding between the GPU and this reference.
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace morvane::prism
