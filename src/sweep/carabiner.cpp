/*
 * Builds a roped carabiner and its label: carabiner_mesh sweeps a tube along the spine sampled
 * through catmull, stacks lathed gate pieces along the tilted axis kGate, adds a steel rivet and
 * two cords whose helix parameter shifts with seed % 7, and generate packs positions, normals and
 * uvs into vec4 pairs for gem::assemble. decal draws text and an emblem on a canvas four times the
 * label size and box-filters it into the alpha of a white RGBA image.
 */
#include "sweep/carabiner.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include "scene/studios.h"
#include "util/log.h"
#include "util/num.h"

namespace morvane::sweep {
namespace {

constexpr std::array<glm::vec3, 11> kSpine{{
    {0.55f, -1.05f, 0.0f},
    {0.42f, -1.42f, 0.0f},
    {0.0f, -1.56f, 0.0f},
    {-0.46f, -1.38f, 0.0f},
    {-0.9f, -0.7f, 0.0f},
    {-1.12f, 0.4f, 0.0f},
    {-0.98f, 1.05f, 0.0f},
    {-0.5f, 1.52f, 0.0f},
    {0.12f, 1.64f, 0.0f},
    {0.62f, 1.44f, 0.0f},
    {0.72f, 1.02f, 0.0f},
}};
constexpr uint32_t kSpineSamples = 52;

// The screw gate's axis.
constexpr glm::vec3 kGate{0.08185005f, 0.9966446f, 0.0f};

constexpr uint32_t kBody = 14, kGateMetal = 15, kSteel = 3, kRope = 16;

std::vector<glm::vec3> spine() { return catmull(kSpine, kSpineSamples); }

float body_radius(float u) { return 0.225f * (0.3f + 0.7f * ss(u / 0.05f) * ss((u - 1.0f) / -0.050000012f)); }

float gate_foot_radius(float h) {
  const float x = num::clamp(h / 0.4f, 0.0f, 1.0f);
  return 0.156f * (1.0f - 0.9f * ss((x - 0.2f) / -0.2f));
}

float rivet_radius(float h) {
  const float a = num::clamp(h / 0.06f, 0.0f, 1.0f);
  // A quadratic taper from 0.055 at h = 0 down to 0.0275 at h = 0.06 and beyond.
  return 0.055f * (1.0f - 0.5f * a * a);
}

float nose_radius(float h) {
  const float x = num::clamp(h / 0.2f, 0.0f, 1.0f);
  const float c = -0.9f * ss((x - 0.45f) / 0.55f);
  return 0.15f * (1.0f + (0.45f * x + 0.55f) * c);
}

Mesh cord(const std::vector<glm::vec3>& points) {
  const std::vector<glm::vec3> path = catmull(points, 26);
  return sweep_tube(path, [](float) { return 0.1f; }, {.sides = 44, .mat = kRope, .aspect = 1.0f, .pinch = 0.0f, .uv_scale = 2.6f});
}

Mesh upper_cord(uint32_t m) {
  // Anchored at 80% along the spine: two points above (y + 2.9, then y + 1.0), the helix points
  // around p - 0.04 t, then two points back up on the other side.
  const auto [p, t] = frame_at(0.8f);
  std::vector<glm::vec3> points{p + glm::vec3(-0.22f, 2.9f, 0.36f), p + glm::vec3(-0.14f, 1.0f, 0.22f)};
  // m in 0..6 shifts the last helix argument by 0.013 per step.
  for (const glm::vec3& q : helix(p - 0.04f * t, t, 0.78f, 0.18f, 2.0f + 0.013f * static_cast<float>(m)))
    points.push_back(q);
  points.push_back(p + glm::vec3(0.24f, 1.0f, -0.22f));
  points.push_back(p + glm::vec3(0.34f, 2.9f, -0.36f));
  return cord(points);
}

Mesh lower_cord(uint32_t m) {
  const auto [p, t] = frame_at(0.16f);
  std::vector<glm::vec3> points{p + glm::vec3(-0.18f, -1.0f, 0.3f)};
  for (const glm::vec3& q : helix(p - 0.2f * t, t, 1.7f, 0.22f, 0.6f - 0.013f * static_cast<float>(m)))
    points.push_back(q);
  points.push_back(p + glm::vec3(0.08f, -1.1f, -0.26f));
  points.push_back(p + glm::vec3(0.0f, -3.0f, -0.3f));
  return cord(points);
}

Mesh gate_piece(glm::vec3 origin, uint32_t rings, uint32_t sides, float length, const LatheRadius& radius) {
  return lathe(origin, kGate, rings, sides, radius, kGateMetal, length);
}

// The label's letters: seven rows, bit 4 - c the column c from the left.
struct LabelGlyph {
  char c;
  std::array<uint8_t, 7> rows;
};
constexpr std::array<LabelGlyph, 9> kLabelFont{{
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'S', {0x0E, 0x11, 0x10, 0x0E, 0x01, 0x11, 0x0E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
}};

constexpr uint32_t kCanvasW = kLabelWidth * 4, kCanvasH = kLabelHeight * 4;

void draw_label_text(std::vector<float>& canvas) {
  constexpr std::string_view kText = "SUMMIT BOUND";
  for (std::size_t i = 0; i < kText.size(); ++i) {
    const LabelGlyph* glyph = nullptr;
    for (const LabelGlyph& g : kLabelFont)
      if (g.c == kText[i]) glyph = &g;
    if (!glyph) continue;  // blank, but it still takes its cell
    // Cells are 120 canvas pixels apart and glyphs 100 wide and 140 tall from y = 98, so the
    // twelfth character ends at x = 2020; the canvas must be at least 2020 by 238.
    const uint32_t x = 600 + 120 * static_cast<uint32_t>(i), y = 98;
    for (uint32_t row = 0; row < 7; ++row)
      for (uint32_t c = 0; c < 5; ++c) {
        if (!((glyph->rows[row] >> (4 - c)) & 1u)) continue;
        for (uint32_t dy = 0; dy < 20; ++dy)
          for (uint32_t dx = 0; dx < 20; ++dx) canvas[(y + 20 * row + dy) * kCanvasW + x + 20 * c + dx] = 1.0f;
      }
  }
}

// A peak in an ellipse, a sun and an arrow-head wedge to the left.
void draw_emblem(std::vector<float>& canvas) {
  for (uint32_t y = 0; y < kCanvasH; ++y)
    for (uint32_t x = 0; x < 440; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      // The ellipse is centred at (240, 168) with half-axes 104 across and 60 down; the circle at
      // (320, 136) has radius 40; the wedge has its tip at x = 120, y = 168 and widens to about
      // ±44 at x = 183.
      const bool ellipse = (fy - 168.0f) * (fy - 168.0f) / 3600.0f + (fx - 240.0f) * (fx - 240.0f) / 10816.0f < 1.0f;
      const bool circle = ((fy - 136.0f) * (fy - 136.0f) + (fx - 320.0f) * (fx - 320.0f)) / 1600.0f < 1.0f;
      const bool wedge = x < 184 && 0.7f * num::max(fx - 120.0f, 0.0f) > std::fabs(fy - 168.0f);
      if (ellipse || circle || wedge) canvas[y * kCanvasW + x] = 1.0f;
    }
}

}  // namespace

std::pair<glm::vec3, glm::vec3> frame_at(float x) {
  const std::vector<glm::vec3> points = spine();
  const uint32_t last = static_cast<uint32_t>(points.size()) - 2;  // 519: the last with a successor
  // x = 0.8 gives index floor(0.8 * 519) = 415; larger x stop at 519 so index + 1 stays in range.
  const uint32_t index = std::min(num::saturate_cast<uint32_t>(x * static_cast<float>(last)), last);
  return {points[index], unit_or_zero(points[index + 1] - points[index])};
}

// Radius of the knurled sleeve at height h and around-fraction f: a core of 0.15, a 0.01 bulge
// peaking at mid-length, a swell term scaled to 0.046 that ss fades near the ends, and a knurl of
// up to 0.012 scaled by noise.
float sleeve_radius(float h, float f) {
  constexpr float kLength = 0.6f, kCore = 0.15f;
  constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
  const float a = num::clamp(h / kLength, 0.0f, 1.0f);
  const float e1 = vnoise2(8.0f * f, 6.0f * a);
  const float e2 = vnoise2(8.0f * f + 3.7f, 6.0f * a + 1.3f);
  const float theta = (f + 0.01f * e1) * 20.0f * kTau;
  const float h2 = (0.008f * e2 + a) * 42.0f;
  // sin(A + B) sin(A - B) = sin^2 A - sin^2 B, positive where |sin theta| exceeds |sin h2|, which
  // crosses ridges around the sleeve with ridges along it into a diamond pattern; the 0.7 power
  // widens the peaks.
  const float knurl = std::pow(num::max(std::sin(theta + h2) * std::sin(theta - h2), 0.0f), 0.7f);
  const float e3 = vnoise2(10.0f * f, 8.0f * a);
  const float e4 = vnoise2(47.0f * f, 39.0f * a);
  const float swell = ss(a / 0.11f) * ss((a - 1.0f) / -0.110000014f);
  const float band = ss((a - 0.15f) / 0.059999987f) * ss((a - 0.85f) / -0.060000002f);
  return kCore + 0.01f * std::sin(std::numbers::pi_v<float> * a) + (0.196f - kCore) * swell +
         (0.85f + 0.15f * e4) * (0.55f + 0.45f * e3) * 0.012f * knurl * band;
}

Mesh carabiner_mesh(uint32_t seed) {
  const uint32_t m = seed % 7;
  Mesh out = sweep_tube(spine(), body_radius, {.sides = 150, .mat = kBody, .aspect = 0.74f, .pinch = 0.38f, .uv_scale = 1.0f});
  // Gate pieces start 0, 0.4, 1.02, 1.57 and 1.977 along kGate from the foot's origin, so the
  // 0.67, 0.6 and 0.437 long pieces overlap their next neighbours by 0.05, 0.05 and 0.03.
  out.merge(gate_piece({0.541815f, -1.1496644f, 0.0f}, 26, 120, 0.4f, [](float h, float) { return gate_foot_radius(h); }));
  // The rivet is the only lathe turned about +z rather than kGate, made of steel and set 0.078 in
  // front of the spine's plane.
  out.merge(lathe({0.564733f, -0.8706039f, 0.078f}, {0.0f, 0.0f, 1.0f}, 14, 64,
                  [](float h, float) { return rivet_radius(h); }, kSteel, 0.06f));
  out.merge(gate_piece({0.574555f, -0.7510065f, 0.0f}, 8, 120, 0.67f, [](float, float) { return 0.15f; }));
  out.merge(gate_piece({0.6253021f, -0.13308686f, 0.0f}, 130, 190, 0.6f, sleeve_radius));
  out.merge(gate_piece({0.6703196f, 0.41506767f, 0.0f}, 8, 120, 0.436968923f, [](float, float) { return 0.15f; }));
  out.merge(gate_piece({0.70363f, 0.82067096f, 0.0f}, 24, 120, 0.2f, [](float h, float) { return nose_radius(h); }));
  out.merge(upper_cord(m));
  out.merge(lower_cord(m));
  return out;
}

std::variant<gem::GemMesh, std::string> generate(uint32_t seed) {
  Mesh mesh = carabiner_mesh(seed);
  std::vector<glm::vec4> verts, norms;
  verts.reserve(mesh.positions.size());
  norms.reserve(mesh.positions.size());
  glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
  for (std::size_t k = 0; k < mesh.positions.size(); ++k) {
    const glm::vec3 p = mesh.positions[k];
    // Texture u rides in the vertex w and v in the normal w.
    verts.emplace_back(p, mesh.uvs[k].x);
    norms.emplace_back(mesh.normals[k], mesh.uvs[k].y);
    lo = {num::min(lo.x, p.x), num::min(lo.y, p.y), num::min(lo.z, p.z)};
    hi = {num::max(hi.x, p.x), num::max(hi.y, p.y), num::max(hi.z, p.z)};
  }
  auto built = gem::assemble(std::move(verts), std::move(norms), std::move(mesh.tris), {}, lo, hi);
  if (const auto* g = std::get_if<gem::GemMesh>(&built))
    log::get("morvane::sweep")->info("carabiner: {} verts, {} tris", g->verts.size(), g->tris.size());
  return built;
}

scene::GemScene scene() { return scene::sweep_scene(); }

image::Image decal() {
  std::vector<float> canvas(std::size_t{kCanvasW} * kCanvasH, 0.0f);
  draw_label_text(canvas);
  draw_emblem(canvas);
  image::Image out = image::Image::blank(kLabelWidth, kLabelHeight, 4);
  for (uint32_t y = 0; y < kLabelHeight; ++y)
    for (uint32_t x = 0; x < kLabelWidth; ++x) {
      float sum = 0.0f;
      for (uint32_t dy = 0; dy < 4; ++dy)
        for (uint32_t dx = 0; dx < 4; ++dx) sum += canvas[(4 * y + dy) * kCanvasW + 4 * x + dx];
      // Alpha is the covered share of the 16 samples: 6 covered gives round(0.375 * 255) = 96; the
      // colour stays white.
      const float mean = sum / 16.0f;
      const std::size_t at = out.at(x, y);
      out.bytes[at] = out.bytes[at + 1] = out.bytes[at + 2] = 255;
      out.bytes[at + 3] = static_cast<uint8_t>(std::min(num::round_cast<int32_t>(mean * 255.0f), 255));
    }
  return out;
}

}  // namespace morvane::sweep
