/*
 * Describes the logo as 16 sphere radii on a grid and melts them into one distance field by a
 * smooth minimum. The field is polygonised for the recipe and for each frame of the build film.
 * generate maps params.seed, subdiv and striation to a pattern, a grid resolution and a blend
 * width. build_radii gives radii that change over time, and build_frame polygonises them in a
 * theme's material while pulling the camera in.
 */
#include "mark/mark.h"

#include <algorithm>
#include <cmath>

#include "util/num.h"

namespace morvane::mark {
namespace {

constexpr std::array<std::array<const char*, 4>, 5> kPatterns{{
    {".##.", "####", ".##.", "#..#"},
    {"#...", "##..", ".##.", "..##"},
    {"####", "#..#", "#..#", ".##."},
    {"##.#", "...#", "#...", "#.##"},
    {"#.#.", ".#.#", "#.#.", ".#.#"},
}};

// The checker's grown radius for a cell whose growth started `a` ago.
float grow(float a) {
  // The two branches meet at a = 0, since 0.54761904 - 0.48190475 = 0.06571429; after that the
  // radius approaches kCellRadius at rate 7.
  if (a <= 0.0f) return 0.065714285f;
  return kCellRadius - 0.48190475f * std::exp(-7.0f * a);
}

}  // namespace

Radii pattern(uint32_t seed) {
  const auto& rows = kPatterns[std::min<uint32_t>(seed, 4)];
  Radii r{};
  for (size_t row = 0; row < 4; ++row)
    for (size_t col = 0; col < 4; ++col) r[4 * row + col] = rows[row][col] == '#' ? kCellRadius : 0.0f;
  return r;
}

uint32_t resolution(uint32_t subdiv) {
  // 16 * subdiv wraps for large subdiv; anything past 10 is the cap anyway.
  if (subdiv >= kMaxResolution / 16) return kMaxResolution;
  // Example: subdiv 0 to 4 give 64, 7 gives 112, and 10 or more gives 160.
  return 16 * std::max<uint32_t>(subdiv, 4);
}

float smoothing(const scene::Params& params) {
  const float s = params.striation;
  return (s > 0.0001f && std::isfinite(s)) ? s : kDefaultSmoothing;
}

float field(const Radii& radii, float k, float x, float y, float z) {
  float d = 1e9f;
  for (size_t c = 0; c < 16; ++c) {
    const float r = radii[c];
    if (!(r > 0.0001f)) continue;
    const float col = static_cast<float>(c % 4), row = static_cast<float>(c / 4);
    // Cell centres sit one unit apart at x = col - 1.5, z = 1.5 - row and y = 0, so row 0 lies at
    // z = +1.5.
    const float dx = x - (col - 1.5f), dz = z + (row - 1.5f);
    const float e = std::sqrt(dx * dx + y * y + dz * dz) - r;
    // Polynomial smooth minimum of width k. With d starting at 1e9, the first sphere gives h = 0
    // and d becomes its distance exactly. Two equal distances give that distance minus k / 4.
    const float h = num::clamp(0.5f + 0.5f * (e - d) / k, 0.0f, 1.0f);
    d = d * h + e * (1.0f - h) - k * h * (1.0f - h);
  }
  return d;
}

std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene) {
  return polygonise(pattern(scene.params.seed), resolution(scene.params.subdiv), kMaterial,
                    smoothing(scene.params));
}

scene::MarkTheme theme(std::string_view name) { return scene::mark_theme(name); }

bool known_theme(std::string_view name) {
  return name.empty() || name == "can" || name == "jelly" || name == "ink" || name == "tire" || name == "default";
}

Radii build_radii(float t) {
  const float c = num::clamp(t, 0.0f, 1.0f);
  const float x = 3.0f * c;
  Radii r{};
  // For x below 1.35, only the checker's eight cells grow, in diagonal waves by col + row, each
  // 0.1 of x after the one before. A cell whose wave has not yet started already has grow's
  // starting radius.
  if (x < 1.35f) {
    r[0] = grow(x);
    for (size_t i : {2, 5, 8}) r[i] = grow(x - 0.1f);
    for (size_t i : {7, 10, 13}) r[i] = grow(x - 0.2f);
    r[15] = grow(x - 0.3f);
    return r;
  }
  const Radii checker = pattern(4), target = pattern(0);
  for (size_t i = 0; i < 16; ++i) {
    const float col = static_cast<float>(i % 4), row = static_cast<float>(i / 4);
    // The grown checker radius: where the growth above leaves each cell at
    // x = 1.35 (0.12 * C is the start value the decay moves from).
    const float cr = checker[i], sr = target[i];
    const float e = 0.05f * (col + row);
    float f = 0.12f * cr;
    // e matches the growth waves' delays. For a checker cell this equals grow(1.35 - e), so no
    // radius jumps at x = 1.35; cells outside the checker start from 0.
    if (1.35f - e > 0.0f) f = cr + (f - cr) * std::exp(-7.0f * (1.35f - e));
    // Each cell then decays towards pattern 0 at rate 7. At t = 1, cell 0 is within exp(-11.55),
    // about 1e-5, of its gap.
    if (x - 1.35f - e > 0.0f) f = sr + std::exp(-7.0f * (x - 1.35f - e)) * (f - sr);
    r[i] = f;
  }
  return r;
}

std::variant<Frame, std::string> build_frame(std::string_view name, float t) {
  const scene::MarkTheme th = theme(name);
  auto mesh = polygonise(build_radii(t), kBuildResolution, th.material, kDefaultSmoothing);
  if (auto* err = std::get_if<std::string>(&mesh)) return *err;
  Frame f{th.scene, std::get<gem::GemMesh>(std::move(mesh))};
  const float c = num::clamp(t, 0.0f, 1.0f);
  const float e = c * c * c * (c * (6.0f * c - 15.0f) + 10.0f);
  f.scene.camera.distance = 15.6f - 1.1f * e;
  f.scene.focus = f.scene.camera.distance;
  return f;
}

}  // namespace morvane::mark
