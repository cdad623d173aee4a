/*
 * Renders the optical bench's stills on a headless GPU device and writes them as PNGs.
 * render_to_png may shrink the request under draft mode. If the scene has a caustic, it fires
 * photons in chunks through a PhotonTracer to fill the caustic grid. It then runs one camera
 * dispatch per sample on a Tracer built with that same PhotonTracer, reads back the accumulation,
 * averages it per pixel and passes it through develop (bloom, optional dark grade, tone curve,
 * gamma). render_caustic_png fires photons alone and maps the caustic grid to an image scaled by
 * its peak. Each step that can fail returns its error text at once, ending the render.
 */
#include "prism/still.h"

#include <cmath>

#include "gpu/device.h"
#include "offscreen/draft.h"
#include "output/png.h"
#include "prism/passes.h"
#include "util/log.h"
#include "util/num.h"

namespace morvane::prism {
namespace {

std::shared_ptr<spdlog::logger> prism_log() { return log::get("morvane::prism"); }

float filmic(float x) {
  x = num::max(x, 0.0f);
  // Negative input is lifted to 0 first, so the curve starts at 0 (0 / 0.14). For large x the
  // ratio tends towards 2.51 / 2.43, which is above 1, so the clamp caps it at 1. For example, x =
  // 1 gives 2.54 / 3.16 ≈ 0.80.
  return num::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
}

// The cubic 3t² − 2t³ is 0 at 0 and 1 at 1, with zero slope at both ends, and gives 0.5 at t =
// 0.5. Its only caller keeps t within [0, 1].
float smooth01(float t) { return t * t * (3.0f - 2.0f * t); }

uint8_t to_byte(float encoded) {
  // The scaled value passes through num::saturate_cast before the min caps it at 255, so an
  // encoded value above 1 still yields 255.
  return static_cast<uint8_t>(std::min(num::saturate_cast<uint32_t>(encoded * 255.0f), 255u));
}

// A separable blur of 31 taps (Gaussian of sigma 6, normalised, edges
// clamped) of one channel of a w x h grid.
std::vector<float> blur31(const std::vector<float>& in, uint32_t w, uint32_t h) {
  std::array<float, 31> weight{};
  float total = 0.0f;
  for (int k = -15; k <= 15; ++k) {
    // The unnormalised weights are exp(−k²/72) for k in −15..15, which reaches 2.5 sigma; the
    // index k + 15 maps each tap to 0..30.
    weight[static_cast<std::size_t>(k + 15)] = std::exp(-0.5f * (k / 6.0f) * (k / 6.0f));
    total += weight[static_cast<std::size_t>(k + 15)];
  }
  // Dividing by the sum makes the weights add to 1, so a flat field keeps its value after
  // blurring.
  for (float& v : weight) v /= total;
  const auto pass = [&](const std::vector<float>& src, bool horizontal) {
    std::vector<float> out(src.size(), 0.0f);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        float sum = 0.0f;
        for (int k = -15; k <= 15; ++k) {
          // Only the axis being blurred moves. The clamp repeats the edge texel for taps outside
          // the grid, so x = 2 with k = −15 reads column 0. The int64 arithmetic keeps x + k from
          // wrapping as uint32 would.
          const int64_t sx = horizontal ? std::clamp<int64_t>(int64_t{x} + k, 0, w - 1) : x;
          const int64_t sy = horizontal ? y : std::clamp<int64_t>(int64_t{y} + k, 0, h - 1);
          sum += weight[static_cast<std::size_t>(k + 15)] * src[static_cast<std::size_t>(sy * w + sx)];
        }
        out[std::size_t{y} * w + x] = sum;
      }
    return out;
  };
  // The horizontal pass runs first and the vertical pass runs on its result. Because the kernel is
  // separable, this equals a 31×31 kernel at 62 taps per pixel instead of 961.
  return pass(pass(in, true), false);
}

// Adds the quarter-resolution bloom of everything brighter than 1.
void add_bloom(std::vector<float>& rgb, uint32_t width, uint32_t height, float strength) {
  // Blocks are 4×4 pixels, with the count rounded up so a partial edge block still counts: width
  // 1281 gives 321 block columns.
  const uint32_t bw = (width + 3) / 4;
  const uint32_t bh = (height + 3) / 4;
  for (int c = 0; c < 3; ++c) {
    std::vector<float> bright(std::size_t{bw} * bh, 0.0f);
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) {
        float sum = 0.0f;
        int n = 0;
        for (uint32_t y = by * 4; y < std::min(by * 4 + 4, height); ++y)
          for (uint32_t x = bx * 4; x < std::min(bx * 4 + 4, width); ++x) {
            // Only the excess above 1 contributes, so a pixel at or below 1 adds no bloom. The
            // loop bounds stop partial blocks at the image edge.
            sum += num::max(rgb[(std::size_t{y} * width + x) * 3 + c] - 1.0f, 0.0f);
            ++n;
          }
        // n counts only pixels inside the image, so a partial edge block is averaged over its real
        // pixels.
        bright[std::size_t{by} * bw + bx] = sum / static_cast<float>(std::max(n, 1));
      }
    // The blur runs at quarter resolution, so in full-resolution pixels the glow spreads about
    // four times as wide as the blur's sigma.
    const std::vector<float> blurred = blur31(bright, bw, bh);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // Bilinear between block centres, clamped at the edges.
        const float fx = std::clamp((x + 0.5f) / 4.0f - 0.5f, 0.0f, static_cast<float>(bw - 1));
        const float fy = std::clamp((y + 0.5f) / 4.0f - 0.5f, 0.0f, static_cast<float>(bh - 1));
        // Block centres fall at pixel coordinates 1.5, 5.5 and so on. For example, x = 5 gives fx
        // = 0.875, so the pixel takes 12.5% of block 0 and 87.5% of block 1.
        const uint32_t x0 = static_cast<uint32_t>(fx);
        const uint32_t y0 = static_cast<uint32_t>(fy);
        // x1 and y1 are clamped as well, so on the last block column or row both taps read the
        // same block.
        const uint32_t x1 = std::min(x0 + 1, bw - 1);
        const uint32_t y1 = std::min(y0 + 1, bh - 1);
        const float tx = fx - static_cast<float>(x0);
        const float ty = fy - static_cast<float>(y0);
        const auto at = [&](uint32_t xx, uint32_t yy) { return blurred[std::size_t{yy} * bw + xx]; };
        const float v = (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
        // The bloom is added on top of the original light, one channel at a time, scaled by
        // strength.
        rgb[(std::size_t{y} * width + x) * 3 + c] += v * strength;
      }
  }
}

// accum holds four floats per pixel: three summed channels, then a sample count from which the
// mean is taken.
std::vector<float> average(std::span<const float> accum, std::size_t pixels) {
  std::vector<float> rgb(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    // The count is floored at 1, so an unsampled pixel divides by 1 instead of 0.
    const float n = num::max(accum[i * 4 + 3], 1.0f);
    for (int c = 0; c < 3; ++c) {
      const float v = accum[i * 4 + c] / n;
      // A non-finite mean becomes 0, so it cannot spread through the bloom's blur into
      // neighbouring pixels.
      rgb[i * 3 + c] = std::isfinite(v) ? v : 0.0f;
    }
  }
  return rgb;
}

}  // namespace

// Dark stills use a 2048×1024 grid and 150 million photons; all other stills keep the struct's
// defaults of 512×512 and 60 million.
PhotonBudget still_photon_budget(bool dark) {
  if (dark) return {2048, 1024, 150000000};
  return {512, 512, 60000000};
}

image::Image develop(std::span<const float> rgb_in, uint32_t width, uint32_t height, float bloom, bool dark) {
  // The input is copied because add_bloom writes into the buffer in place.
  std::vector<float> rgb(rgb_in.begin(), rgb_in.end());
  if (bloom > 0.0f) add_bloom(rgb, width, height, bloom);
  image::Image img = image::Image::blank(width, height, 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    float r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    // The dark grade lowers red by 2% and raises blue by 2.5%, then pulls each channel 20% towards
    // the luminance computed with weights 0.2126, 0.7152 and 0.0722. All of this happens before
    // the tone curve.
    if (dark) {
      r *= 0.98f;
      b *= 1.025f;
      const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
      r = l + (r - l) * 0.8f;
      g = l + (g - l) * 0.8f;
      b = l + (b - l) * 0.8f;
    }
    const float channels[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
      float u = filmic(channels[c]);
      if (dark) {
        // After the curve, values at or below 0.012 go to black and the rest are rescaled so that
        // 1 stays 1. A 30% mix with the smoothstep then lowers mid-darks and raises highlights:
        // 0.2 becomes about 0.17 and 0.8 becomes about 0.83.
        u = num::max((u - 0.012f) / 0.988f, 0.0f);
        u = 0.7f * u + 0.3f * smooth01(num::min(u, 1.0f));
      }
      img.bytes[i * 3 + c] = to_byte(std::pow(u, 0.45454544f));
    }
  }
  return img;
}

float caustic_peak(std::span<const float> caustic) {
  // Starting at 1e-6 keeps the peak positive, so caustic_image can divide by it even when the grid
  // is all zero.
  float peak = 1e-6f;
  for (float v : caustic) peak = num::max(peak, v);
  return peak;
}

image::Image caustic_image(std::span<const float> caustic, uint32_t width, uint32_t height, float peak) {
  image::Image img = image::Image::blank(width, height, 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Row height−1−y is read, so the grid's last row becomes the image's top row. The grid holds
      // three floats per texel.
      const std::size_t src = (std::size_t{height - 1 - y} * width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        // Dividing by the peak and multiplying by 4 sends the peak to 4, where the curve gives
        // about 0.97. A quarter of the peak lands on filmic(1) ≈ 0.80.
        const float v = filmic(caustic[src + c] / peak * 4.0f);
        img.bytes[img.at(x, y) + c] = to_byte(std::pow(v, 0.45454544f));
      }
    }
  return img;
}

namespace {

// Fires `total` photons in chunks; waits and reports every 4 million when
// `report` is set.
gpu::MaybeError fire(const gpu::Gpu& gpu, PhotonTracer& photons, const harness::Scene& scene, uint64_t total,
                     bool report) {
  uint64_t done = 0;
  while (done < total) {
    // At most kPhotonChunk photons go per dispatch, and the last chunk takes the remainder: 4.5
    // million gives four full chunks and one of 500 000.
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(total - done, kPhotonChunk));
    if (auto e = photons.dispatch(scene, chunk)) return e;
    done += chunk;
    // Both branches wait for the device whenever the running total lands on a multiple of
    // kPhotonReportEvery, which with full chunks is every fourth chunk. Only the reporting call
    // logs.
    if (report && done % kPhotonReportEvery == 0) {
      if (auto e = gpu.wait_idle()) return e;
      prism_log()->info("  {}/{} photons", done, total);
    } else if (done % kPhotonReportEvery == 0) {
      // Keep the queue short on long runs.
      if (auto e = gpu.wait_idle()) return e;
    }
  }
  // The final wait ensures every dispatch has finished before the caller reads the grid back.
  return gpu.wait_idle();
}

// Returns true as soon as any value is positive. NaN compares false, so it counts as no photon.
bool any_photon(std::span<const float> caustic) {
  for (float v : caustic)
    if (v > 0.0f) return true;
  return false;
}

}  // namespace

std::optional<std::string> render_to_png(StillRequest r) {
  // Draft mode replaces spp, width and height before anything uses them, so the size check and the
  // tracer both see the reduced values.
  if (draft::active()) {
    const draft::Budget b = draft::apply({r.spp, r.width, r.height});
    r.spp = b.spp;
    r.width = b.width;
    r.height = b.height;
  }
  // The output is prepared before the device opens, so a path that cannot be written fails before
  // any GPU work.
  if (auto e = png::prepare_output(r.out)) return "failed to write PNG: " + *e;
  auto opened = gpu::headless_device("prism");
  if (auto* e = std::get_if<std::string>(&opened)) return *e;
  const gpu::Gpu& gpu = std::get<gpu::Gpu>(opened);
  if (auto e = check_accum_size(gpu.limits(), r.width, r.height)) return *e;

  // The photon tracer is created even when no photon fires, because Tracer::create takes it below.
  auto made_photons = PhotonTracer::create(gpu, r.photons.res_u, r.photons.res_v);
  if (auto* e = std::get_if<std::string>(&made_photons)) return *e;
  PhotonTracer& photons = std::get<PhotonTracer>(made_photons);
  // A scene without a caustic (the darkside floor) fires nothing: every
  // dispatch would deposit nothing, so none is made and the log says so.
  if (r.scene.caustic_scale > 0.0f && r.photons.photons > 0) {
    prism_log()->info("firing {}M photons for caustic ...", r.photons.photons / 1000000);
    // With report false, fire still waits at each report interval but logs nothing.
    if (auto e = fire(gpu, photons, r.scene, r.photons.photons, false)) return *e;
    auto caustic = photons.readback();
    if (auto* e = std::get_if<std::string>(&caustic)) return *e;
    if (!any_photon(std::get<std::vector<float>>(caustic)))
      prism_log()->warn("no photon reached the wall: the picture shows no caustic");
  } else {
    prism_log()->info("caustic off: no photons fired");
  }

  auto made = Tracer::create(gpu, r.width, r.height, photons, r.dark);
  if (auto* e = std::get_if<std::string>(&made)) return *e;
  Tracer& tracer = std::get<Tracer>(made);
  prism_log()->info("rendering {} samples at {}x{} ...", r.spp, r.width, r.height);
  // There is one render call per sample. Every 64th sample waits for the device and logs, so the
  // queue stays bounded; starting s at 1 makes the first log read 64/spp.
  for (uint32_t s = 1; s <= r.spp; ++s) {
    if (auto e = tracer.render(r.scene)) return *e;
    if (s % 64 == 0) {
      if (auto e = gpu.wait_idle()) return *e;
      prism_log()->info("  sample {}/{}", s, r.spp);
    }
  }
  auto accum = tracer.readback_accum();
  if (auto* e = std::get_if<std::string>(&accum)) return *e;
  // The pixel count must match the accumulation's layout of four floats per pixel at the possibly
  // draft-reduced size.
  const auto rgb = average(std::get<std::vector<float>>(accum), std::size_t{r.width} * r.height);
  if (auto e = png::write(r.out, develop(rgb, r.width, r.height, r.scene.bloom, r.dark)))
    return "failed to write PNG: " + *e;
  prism_log()->info("wrote {}", r.out);
  return std::nullopt;
}

std::optional<std::string> render_caustic_png(const harness::Scene& scene, const std::string& path, uint64_t photons,
                                              uint32_t width, uint32_t height) {
  if (auto e = png::prepare_output(path)) return "write caustic png: " + *e;
  auto opened = gpu::headless_device("caustic");
  if (auto* e = std::get_if<std::string>(&opened)) return *e;
  const gpu::Gpu& gpu = std::get<gpu::Gpu>(opened);
  // The caustic grid is created at the image size, so each texel becomes exactly one pixel.
  auto made = PhotonTracer::create(gpu, width, height);
  if (auto* e = std::get_if<std::string>(&made)) return *e;
  PhotonTracer& tracer = std::get<PhotonTracer>(made);
  // With reporting on, progress is logged every four million photons.
  if (auto e = fire(gpu, tracer, scene, photons, true)) return *e;
  auto read = tracer.readback();
  if (auto* e = std::get_if<std::string>(&read)) return *e;
  const auto& caustic = std::get<std::vector<float>>(read);
  if (!any_photon(caustic))
    prism_log()->warn("no photon reached the wall: the caustic image is black");
  const float peak = caustic_peak(caustic);
  prism_log()->info("caustic peak energy {}", peak);
  if (auto e = png::write(path, caustic_image(caustic, width, height, peak))) return "write caustic png: " + *e;
  prism_log()->info("wrote {}", path);
  return std::nullopt;
}

}  // namespace morvane::prism
