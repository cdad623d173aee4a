/*
 * Builds the tide cards' geometry. For each conveyor pose bright enough to show, card lays out
 * rounded-rectangle rings in card space and place scales, yaws and moves them into the scene. Acc
 * collects bands between the rings and flat fans over them. mesh then turns the collected
 * positions into points with w = 0 and passes them, with the triangles, to the tracer's smooth
 * assembly. atlas decodes the embedded card print and prefixes any decode error with its name.
 */
#include "tide/tide.h"

#include <cmath>
#include <span>

#include <glm/geometric.hpp>

#include "output/png.h"

namespace morvane::embedded {
std::span<const unsigned char> tidecall_cards_png();
}

namespace morvane::tide {
namespace {

constexpr std::array<uint32_t, scene::kTideCards> kFaceMaterials{9, 10, 11, 17, 18, 19};

// Scale, then yaw about +Y, then translate: at yaw = pi/2 a local point (x, y, z) lands at (z, y,
// -x) before the offset.
glm::vec3 place(const scene::CardPose& pose, glm::vec3 p) {
  const float c = std::cos(pose.yaw), s = std::sin(pose.yaw);
  const glm::vec3 g = pose.scale * p;
  return glm::vec3(pose.position.x, pose.position.y, pose.position.z) +
         glm::vec3(c * g.x + s * g.z, g.y, c * g.z - s * g.x);
}

// The offset is added in card space, so it scales and turns with the card.
Ring placed(const scene::CardPose& pose, Ring r, glm::vec3 offset = glm::vec3(0.0f)) {
  for (glm::vec3& p : r) p = place(pose, p + offset);
  return r;
}

}  // namespace

Ring ring(float a, float b, float e, float y) {
  Ring out;
  out.reserve(kRingPoints);
  constexpr float kDeg = 3.14159265358979f / 180.0f;
  const struct {
    float cx, cz, start;
  } quarters[4] = {{a - e, b - e, 0.0f}, {-(a - e), b - e, 90.0f}, {-(a - e), -(b - e), 180.0f},
                   {a - e, -(b - e), 270.0f}};
  // Each quarter is an arc of 11 points, 9 degrees apart, about its inset corner, giving 4 * 11 =
  // kRingPoints. The straight sides are the gaps between one arc's last point and the next arc's
  // first.
  for (const auto& q : quarters)
    for (int i = 0; i <= 10; ++i) {
      const float th = (q.start + 9.0f * static_cast<float>(i)) * kDeg;
      out.emplace_back(q.cx + e * std::cos(th), y, q.cz + e * std::sin(th));
    }
  return out;
}

void Acc::band(const Ring& a, const Ring& b) {
  const auto base = static_cast<uint32_t>(positions.size());
  const auto n = static_cast<uint32_t>(a.size());
  positions.insert(positions.end(), a.begin(), a.end());
  positions.insert(positions.end(), b.begin(), b.end());
  uvs.resize(positions.size(), glm::vec2(0.0f));
  // b's points sit n past a's, so each step j makes a quad of two triangles, and j1 wraps to close
  // the strip.
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t j1 = (j + 1) % n;
    tris.emplace_back(base + j, base + j1, base + n + j1, 0);
    tris.emplace_back(base + j, base + n + j1, base + n + j, 0);
  }
}

void Acc::fan(const Ring& r, uint32_t material, glm::vec3 up) {
  if (r.empty()) return;
  glm::vec3 c(0.0f);
  for (const glm::vec3& p : r) c += p;
  c /= static_cast<float>(r.size());
  // Three fresh vertices per triangle, ordered so that their normal has a non-negative component
  // along up.
  for (size_t i = 0; i < r.size(); ++i) {
    const glm::vec3& p = r[i];
    const glm::vec3& q = r[(i + 1) % r.size()];
    const auto base = static_cast<uint32_t>(positions.size());
    positions.push_back(c);
    if (glm::dot(glm::cross(p - c, q - c), up) >= 0.0f) {
      positions.push_back(p);
      positions.push_back(q);
    } else {
      positions.push_back(q);
      positions.push_back(p);
    }
    tris.emplace_back(base, base + 1, base + 2, material);
  }
  uvs.resize(positions.size(), glm::vec2(0.0f));
}

scene::CardFrame card(Acc& acc, const scene::CardPose& pose, uint32_t material) {
  // a0 to a1 is the outer rim and a2 the inset glass top; a3, the printed face, sits 0.03 below
  // the top.
  const Ring a0 = placed(pose, ring(1.275f, 0.44625f, 0.16f, 0.0f));
  const Ring a1 = placed(pose, ring(1.275f, 0.44625f, 0.16f, 0.08f));
  const Ring a2 = placed(pose, ring(1.255f, 0.42625f, 0.14f, 0.1f));
  const Ring a3 = placed(pose, ring(1.255f, 0.42625f, 0.14f, 0.07f));
  acc.band(a0, a1);
  acc.band(a1, a2);
  const glm::vec3 up(0.0f, 1.0f, 0.0f);  // the yaw turns about +Y, so up stays up
  acc.fan(a3, material, up);
  acc.fan(a2, 0, up);
  acc.fan(a0, 0, -up);
  const glm::vec3 tile(-1.0072f, 0.0f, -0.2423f);
  // The icon tile is a small rounded square 0.008 tall on top of the glass, offset in card space.
  const Ring i0 = placed(pose, ring(0.08925f, 0.08925f, 0.064f, 0.1f), tile);
  const Ring i1 = placed(pose, ring(0.08925f, 0.08925f, 0.064f, 0.108f), tile);
  acc.band(i0, i1);
  acc.fan(i1, material, up);
  return scene::tide_card_frame(pose);
}

uint32_t face_material(std::size_t k) { return kFaceMaterials[k % kFaceMaterials.size()]; }

std::variant<gem::GemMesh, std::string> mesh(float t) {
  const auto poses = scene::tide_conveyor(t);
  Acc acc;
  // Materials follow the pose index, not the count of visible cards, so a card keeps its face when
  // others drop out.
  for (std::size_t k = 0; k < poses.size(); ++k)
    if (poses[k].brightness >= scene::kTideMinBrightness) card(acc, poses[k], face_material(k));
  std::vector<glm::vec4> verts;
  verts.reserve(acc.positions.size());
  for (const glm::vec3& p : acc.positions) verts.emplace_back(p, 0.0f);
  return gem::assemble_smooth(std::move(verts), std::move(acc.tris));
}

scene::GemScene scene(float t) { return scene::tide_scene(t); }

std::variant<image::Image, std::string> atlas() {
  const auto bytes = embedded::tidecall_cards_png();
  auto img = png::decode_rgba8(std::span<const uint8_t>(bytes.data(), bytes.size()));
  if (auto* err = std::get_if<std::string>(&img)) return "tidecall-cards.png: " + *err;
  return img;
}

}  // namespace morvane::tide
