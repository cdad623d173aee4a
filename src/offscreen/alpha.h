// Frames with an alpha channel, keyed from two renders of the same frame
// over a black and over a white backdrop.
//
// Where no subject is, the white render shows the backdrop as the camera
// sees it: a ramp with the shader's own corner vignette, then the filmic
// curve. Comparing the two renders against "white" would leave the
// corners and the curve's shoulder partly opaque. The key therefore
// compares the white render with a third one, the white backdrop alone
// (the same frame without its subject, which costs a miss per sample),
// in linear radiance before any grading: wherever a pixel's rays never
// met the subject the two agree to the bit, and alpha is exactly 0.
#pragma once

#include <cstdint>
#include <span>

#include "output/image.h"
#include "scene/gem_scene.h"

namespace morvane::offscreen {

// The record of a keyed render: a flat backdrop of the key colour (both
// ends of the vertical ramp), no floor, and no black point, grain or glow
// in the grade.
void key_record(scene::GemScene& record, scene::Vec3 key);

// Per pixel, from the linear sums (4 floats per pixel: r, g, b sums and the
// count) of the black render B, the white render W and the white backdrop
// alone W0: d = luma(W - B) / luma(W0 - B), alpha = 1 - clamp(d, 0, 1);
// where the backdrop alone shows no difference (nothing can be keyed) the
// pixel is opaque. The colour is the graded black render un-premultiplied:
// min(B / alpha, 1) x 255 per channel, truncated, when alpha > 0.004, else
// 0; the alpha byte is min(alpha x 255, 255), truncated.
image::Image compose_alpha(const image::Image& black_graded, std::span<const float> black_sums,
                           std::span<const float> white_sums, std::span<const float> backdrop_sums);

}  // namespace morvane::offscreen
