/*
 * Builds the drinks-can mesh and finds its label image. generate lathes kProfile round the Y axis,
 * may roll the result about Z by the scene's spin, and joins neighbouring rings into triangles of
 * one material. label and builtin_label read a PNG from the file that kLabelVar names, or from the
 * embedded bytes. Both pass through checked_label, which turns a read error or an oversized image
 * into an error text.
 */
#include "can/can.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include <fmt/format.h>

#include "output/png.h"
#include "scene/studios.h"
#include "util/env.h"

namespace morvane::embedded {
// The bytes of the built-in label PNG, which builtin_label decodes.
std::span<const unsigned char> can_label_png();
}

namespace morvane::can {

std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene) {
  // Each ring has kSteps + 1 vertices because h = 0 and h = kSteps both sit at the seam (angles 0
  // and 2π), so the 12 profile points give 12 × 257 = 3084 vertices.
  constexpr uint32_t ring = kSteps + 1;
  std::vector<glm::vec4> verts;
  verts.reserve(kProfile.size() * ring);
  for (const auto& [r, y] : kProfile)
    for (uint32_t h = 0; h <= kSteps; ++h) {
      // For example, h = 64 gives a = π/2, so the vertex lands at about (0, y, r).
      const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(h) / static_cast<float>(kSteps);
      verts.emplace_back(r * std::cos(a), y, r * std::sin(a), 0.0f);
    }
  // A NaN or infinite spin is treated as 0, so it can never reach cos and sin. Any |spin| up to
  // 0.0001 leaves the can upright and skips the re-seat.
  const float spin = std::isfinite(scene.params.spin) ? scene.params.spin : 0.0f;
  if (std::fabs(spin) > 0.0001f) {
    const float c = std::cos(spin), s = std::sin(spin);
    float lowest = INFINITY;
    for (glm::vec4& v : verts) {
      // This turns the vertex about Z; z keeps its value.
      const float x = v.x * c - v.y * s, y = v.x * s + v.y * c;
      v.x = x;
      v.y = y;
      lowest = std::min(lowest, y);
    }
    // This lifts the turned can so its lowest vertex rests on y = 0. At spin = π/2, y becomes the
    // old x, lowest is -0.68 (the widest radius), and y then spans 0 to 1.36.
    for (glm::vec4& v : verts) v.y -= lowest;
  }
  std::vector<glm::uvec4> tris;
  tris.reserve((kProfile.size() - 1) * kSteps * 2);
  for (uint32_t k = 0; k + 1 < kProfile.size(); ++k)
    for (uint32_t h = 0; h < kSteps; ++h) {
      // Vertex a is step h of ring k, and a + ring is the same step one ring up. Each quad is
      // split into two triangles, all with kMaterial, giving 11 × 256 × 2 = 5632 triangles.
      const uint32_t a = ring * k + h;
      tris.emplace_back(a, a + 1, a + ring, kMaterial);
      tris.emplace_back(a + 1, a + ring + 1, a + ring, kMaterial);
    }
  return gem::assemble_smooth(std::move(verts), std::move(tris));
}

scene::GemScene scene() { return scene::can_scene(); }

namespace {

// A read error comes back as "can label: " plus its text. An image wider or taller than
// kMaxLabelSide (8192) becomes an error naming `where`, so 8193×100 fails and 8192×8192 passes.
std::variant<image::Image, std::string> checked_label(std::variant<image::Image, std::string> read,
                                                      const std::string& where) {
  if (auto* err = std::get_if<std::string>(&read)) return fmt::format("can label: {}", *err);
  const image::Image& img = std::get<image::Image>(read);
  if (img.width > kMaxLabelSide || img.height > kMaxLabelSide)
    return fmt::format("can label {}: {}x{} is larger than the {}-pixel side a device is sure to take", where,
                       img.width, img.height, kMaxLabelSide);
  return read;
}

}  // namespace

// The embedded bytes are viewed as uint8_t for the decoder, and "built in" in the name marks the
// source in error texts.
std::variant<image::Image, std::string> builtin_label() {
  const auto bytes = embedded::can_label_png();
  return checked_label(png::decode_rgba8(std::span<const uint8_t>(bytes.data(), bytes.size())),
                       "can-label.png (built in)");
}

// Once the variable is set and non-empty, a missing or bad file is returned as an error; it does
// not fall back to the built-in label.
std::variant<image::Image, std::string> label() {
  // An empty value is taken as unset, as shells write "VAR= cmd".
  if (auto path = env::get(kLabelVar); path && !path->empty()) return checked_label(png::read_rgba8(*path), *path);
  return builtin_label();
}

}  // namespace morvane::can
