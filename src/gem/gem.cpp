#include "gem/gem.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/geometric.hpp>

#include "gem/gem_noise.h"
#include "gem/icosphere.h"
#include "util/box.h"
#include "util/num.h"

namespace morvane::gem {
namespace {

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
constexpr float kOctahedral = 0.57735026f;  // 1/sqrt(3)

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// +1 for +0 and positive values, -1 for -0 and negative ones: never 0, so
// every point has a nearest octahedral face.
float sign(float v) { return std::copysign(1.0f, v); }

glm::vec3 normalize_or_zero(glm::vec3 v) {
  const float rcp = 1.0f / std::sqrt(glm::dot(v, v));
  if (!std::isfinite(rcp) || rcp <= 0.0f) return glm::vec3(0.0f);
  return v * rcp;
}

// The crystal frame R = Rx(tilt) Ry(yaw), kept as its rows. `to_crystal` is
// R p; `to_world` is R^T v.
struct Frame {
  std::array<glm::vec3, 3> rows;

  Frame(float yaw, float tilt) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), ct = std::cos(tilt), st = std::sin(tilt);
    rows = {glm::vec3{cy, 0.0f, sy}, glm::vec3{sy * st, ct, -cy * st}, glm::vec3{-sy * ct, st, cy * ct}};
  }
  glm::vec3 to_crystal(glm::vec3 p) const { return {glm::dot(rows[0], p), glm::dot(rows[1], p), glm::dot(rows[2], p)}; }
  glm::vec3 to_world(glm::vec3 v) const {
    return {rows[0].x * v.x + rows[1].x * v.y + rows[2].x * v.z, rows[0].y * v.x + rows[1].y * v.y + rows[2].y * v.z,
            rows[0].z * v.x + rows[1].z * v.y + rows[2].z * v.z};
  }
};

struct Body {
  std::vector<glm::vec3> p;
  std::vector<uint32_t> facet;
};

// How far the body reaches along d.
float extent(const Body& b, glm::vec3 d) {
  float h = -std::numeric_limits<float>::infinity();
  for (const glm::vec3& p : b.p) h = num::max(h, glm::dot(d, p));
  return h;
}

// A direction on the unit sphere from z in [-1, 1] and an angle.
glm::vec3 sphere_dir(float z, float phi, bool upper) {
  const float r = std::sqrt(num::max(1.0f - z * z, 0.0f));
  const float y = r * std::sin(phi);
  return glm::normalize(glm::vec3{r * std::cos(phi), upper ? std::fabs(y) : y, z});
}

// The superellipsoid body: each unit vertex pulled onto the surface of the
// p-norm ball in the crystal frame, roughened by low noise and stretched.
void grow_body(Body& b, const Frame& frame, uint32_t noise, const scene::Params& params) {
  const float k = params.pnorm;
  for (glm::vec3& p : b.p) {
    const glm::vec3 q = frame.to_crystal(p);
    const float rho =
        std::pow(std::pow(std::fabs(q.x), k) + std::pow(std::fabs(q.y), k) + std::pow(std::fabs(q.z), k), -1.0f / k);
    const float f = 1.0f + params.base_noise * fbm(1.9f * p, noise);
    p = {params.scale.x * p.x * rho * f, params.scale.y * p.y * rho * f, params.scale.z * p.z * rho * f};
  }
}

// One cut's plane normal. Every fourth cut faces a random upward
// direction; the others cluster around the crystal's octahedral faces,
// 70 % of them on the upper half.
glm::vec3 cut_direction(Pcg& rng, uint32_t k, const Frame& frame) {
  const float u0 = rng.uniform();
  if (k % 4 == 3) {
    const float z = 2.0f * u0 - 1.0f;
    return sphere_dir(z, kTau * rng.uniform(), true);
  }
  const float ub = rng.uniform();
  const float uc = rng.uniform();
  const float jz = 2.0f * rng.uniform() - 1.0f;
  const float phi = kTau * rng.uniform();
  const float r = std::sqrt(num::max(1.0f - jz * jz, 0.0f));
  const glm::vec3 c{(u0 >= 0.5f ? kOctahedral : -kOctahedral) + 0.16f * r * std::cos(phi),
                    (ub < 0.7f ? kOctahedral : -kOctahedral) + 0.16f * r * std::sin(phi),
                    (uc >= 0.5f ? kOctahedral : -kOctahedral) + 0.16f * jz};
  return glm::normalize(frame.to_world(c));
}

// Flattens the cap of the body beyond a fraction t of its extent along d.
void cut(Body& b, glm::vec3 d, float t, uint32_t id) {
  const float h = extent(b, d);
  for (std::size_t i = 0; i < b.p.size(); ++i) {
    const float e = glm::dot(d, b.p[i]) - t * h;
    if (e > 0.0f) {
      b.p[i] -= e * d;
      b.facet[i] = id;
    }
  }
}

// The flat seat the stone stands on.
void seat(Body& b, Pcg& rng, uint32_t id) {
  float h = -std::numeric_limits<float>::infinity();
  for (const glm::vec3& p : b.p) h = num::max(h, -p.y);
  const float s = 0.88f + 0.060000002f * rng.uniform();
  for (std::size_t i = 0; i < b.p.size(); ++i) {
    const float e = -b.p[i].y - s * h;
    if (e > 0.0f) {
      b.p[i].y += e;
      b.facet[i] = id;
    }
  }
}

// A concave dent: the vertices inside a sphere sunk into the body along d
// move onto the sphere.
void scoop(Body& b, Pcg& rng, const scene::Params& params, uint32_t id) {
  const float z = 2.0f * rng.uniform() - 1.0f;
  const glm::vec3 d = sphere_dir(z, kTau * rng.uniform(), false);
  const float h = extent(b, d);
  const float depth = params.scoop_depth_min + (params.scoop_depth_max - params.scoop_depth_min) * rng.uniform();
  const float radius = 0.8f + 0.8f * rng.uniform();
  const glm::vec3 centre = d * (radius + h - depth);
  for (std::size_t i = 0; i < b.p.size(); ++i) {
    const glm::vec3 v = b.p[i] - centre;
    const float len = std::sqrt(glm::dot(v, v));
    // A vertex exactly at the centre has no direction to move in.
    if (len < radius && len > 0.0f) {
      b.p[i] = centre + radius * (v / len);
      b.facet[i] = id;
    }
  }
}

// A shallow triangular etch pit on the natural surface.
struct Trigon {
  glm::vec3 centre;
  glm::vec3 n;
  std::array<glm::vec3, 3> e;  // inward edge normals, 120 degrees apart
  float size;
  float depth;
};

std::vector<Trigon> place_trigons(const Body& b, Pcg& rng, const Frame& frame, uint32_t attempts) {
  std::vector<Trigon> out;
  const auto count = static_cast<uint32_t>(b.p.size());
  if (count == 0) return out;  // no vertex to pick
  for (uint32_t i = 0; i < attempts; ++i) {
    const uint32_t index = rng.next() % count;
    if (b.facet[index] != 0) continue;
    const glm::vec3 p = b.p[index];
    const glm::vec3 q = frame.to_crystal(p);
    // The pit lies in the nearest octahedral face, one edge along the
    // crystal's x axis.
    const glm::vec3 o = glm::normalize(glm::vec3{sign(q.x), sign(q.y), sign(q.z)});
    const glm::vec3 n = glm::normalize(frame.to_world(o));
    glm::vec3 t = frame.to_world({sign(q.x), 0.0f, 0.0f});
    t = normalize_or_zero(t - n * glm::dot(t, n));
    if (glm::dot(t, t) < 0.5f) continue;
    const float a = 1.0471976f + 0.18f * rng.uniform() - 0.09f;
    const glm::vec3 bt = glm::cross(n, t);
    Trigon tri{p, n, {}, 0.0f, 0.0f};
    const float angles[3] = {a, a + 2.0943999f, a + 4.1887999f};
    for (int k = 0; k < 3; ++k) tri.e[k] = std::cos(angles[k]) * t + std::sin(angles[k]) * bt;
    tri.size = 0.045f + 0.095f * rng.uniform();
    tri.depth = 0.006f + 0.010000001f * rng.uniform();
    out.push_back(tri);
  }
  return out;
}

// Flat-bottomed pits with soft walls; overlapping pits add up.
void etch(Body& b, const std::vector<Trigon>& trigons) {
  for (std::size_t i = 0; i < b.p.size(); ++i) {
    if (b.facet[i] != 0) continue;
    glm::vec3& p = b.p[i];
    for (const Trigon& tr : trigons) {
      const glm::vec3 v = p - tr.centre;
      const glm::vec3 vt = v - tr.n * glm::dot(v, tr.n);
      if (glm::dot(vt, vt) > 2.6f * tr.size * tr.size) continue;
      const float m = num::max(num::max(glm::dot(vt, tr.e[0]), glm::dot(vt, tr.e[1])), glm::dot(vt, tr.e[2]));
      if (!(m < tr.size)) continue;
      const float s = num::clamp((m - 0.3f * tr.size) / (0.7f * tr.size), 0.0f, 1.0f);
      p -= tr.n * tr.depth * (1.0f - smooth(s));
    }
  }
}

// Growth bands of one facet.
struct FacetStyle {
  glm::vec3 dir;
  uint32_t kind;  // 0 none, 1 stepped growth lines, 2 noisy bands
  float frequency;
  float amplitude;
  float phase;
};

FacetStyle facet_style(Pcg& rng, float striation) {
  float u[6];
  for (float& v : u) v = rng.uniform();
  const float v = 2.0f * u[0] - 1.0f;
  const float phi = kTau * u[1];
  const float r = std::sqrt(num::max(1.0f - v * v, 0.0f));
  FacetStyle s;
  s.dir = glm::normalize(glm::vec3{0.45f * r * std::cos(phi), 1.0f + 0.45f * r * std::sin(phi), 0.45f * v});
  s.kind = u[2] < 0.2f ? 0 : (u[2] < 0.8f ? 1 : 2);
  s.frequency = 6.0f + 14.0f * u[3];
  s.amplitude = striation * (0.008f + 0.016f * u[4]);
  s.phase = 100.0f * u[5];
  return s;
}

float band(const FacetStyle& s, glm::vec3 p, uint32_t noise) {
  const float c = s.phase + s.frequency * glm::dot(s.dir, p);
  if (s.kind == 1) {
    const float whole = std::trunc(c);
    const float t = num::clamp((c - whole - 0.78f) / 0.18f, 0.0f, 1.0f);
    return whole + smooth(t) - c + 0.5f;
  }
  if (s.kind == 2) return 1.0f - num::min(std::fabs(2.0f * vnoise(glm::vec3(0.35f * c), noise)), 1.0f);
  return 0.0f;
}

// Bands where the mask allows, fine frost in patches, and a slow wave, all
// along the radial direction.
void surface_detail(Body& b, const std::vector<FacetStyle>& styles, uint32_t noise, const scene::Params& params) {
  for (std::size_t i = 0; i < b.p.size(); ++i) {
    glm::vec3& p = b.p[i];
    const FacetStyle& s = styles[b.facet[i]];
    const float len = std::sqrt(glm::dot(p, p));
    const glm::vec3 radial = len > 0.0f ? p / len : glm::vec3(0.0f);
    const float g = band(s, p, noise);
    const float f1 = fbm(2.3f * p, noise + 31337u);
    const float f2 = fbm(2.6f * p, noise + 31346u);
    const float mb = num::min(num::max(0.9f * f1 + 0.55f, 0.0f), 1.0f);
    const float w =
        num::clamp((num::min(num::max(0.5f * f2 + 0.5f, 0.0f), 1.0f) - 0.55f) / 0.22999996f, 0.0f, 1.0f);
    const float f3 = fbm(42.0f * p, noise + 7777u);
    const float f4 = fbm(1.6f * p, noise + 555u);
    const float d = params.wave * f4 + params.frost * smooth(w) * f3 + mb * g * s.amplitude;
    p += radial * d;
  }
}

using box::Box;
using box::bounds;

std::vector<glm::vec3> smooth_normals(const std::vector<glm::vec3>& ps, const std::vector<std::array<uint32_t, 3>>& tris) {
  std::vector<glm::vec3> n(ps.size(), glm::vec3(0.0f));
  for (const auto& [a, b, c] : tris) {
    const glm::vec3 fn = glm::cross(ps[b] - ps[a], ps[c] - ps[a]);
    n[a] += fn;
    n[b] += fn;
    n[c] += fn;
  }
  for (glm::vec3& v : n) v = normalize_or_zero(v);
  return n;
}

}  // namespace

Stone generate(const scene::Params& params) {
  Icosphere sphere = icosphere(params.subdiv);
  Stone stone;
  Body body{std::move(sphere.positions), {}};
  body.facet.assign(body.p.size(), 0);

  Pcg rng(params.seed);
  stone.noise_seed = rng.next();
  stone.yaw = kTau * rng.uniform();
  stone.tilt = 0.2f * rng.uniform() - 0.1f;
  const Frame frame(stone.yaw, stone.tilt);
  const uint32_t noise = stone.noise_seed;

  grow_body(body, frame, noise, params);
  for (uint32_t k = 0; k < params.cuts; ++k) {
    const glm::vec3 d = cut_direction(rng, k, frame);
    const float t = params.cut_min + (params.cut_max - params.cut_min) * rng.uniform();
    cut(body, d, t, k + 1);
    stone.cut_dirs.push_back(d);
  }
  seat(body, rng, params.cuts + params.scoops + 1);
  for (uint32_t j = 0; j < params.scoops; ++j) scoop(body, rng, params, params.cuts + 1 + j);
  const std::vector<Trigon> trigons = place_trigons(body, rng, frame, params.trigons);
  stone.trigons = static_cast<uint32_t>(trigons.size());
  etch(body, trigons);

  std::vector<FacetStyle> styles;
  const uint64_t facet_count = uint64_t{params.cuts} + params.scoops + 2;
  styles.reserve(facet_count);
  for (uint64_t id = 0; id < facet_count; ++id) styles.push_back(facet_style(rng, params.striation));
  surface_detail(body, styles, noise, params);

  // Stand the stone on the floor, params.height tall, centred on Y.
  const Box box = bounds(body.p);
  const float k = params.height / (box.hi.y - box.lo.y);
  const float cx = (box.lo.x + box.hi.x) / 2.0f, cz = (box.lo.z + box.hi.z) / 2.0f;
  for (glm::vec3& p : body.p) p = {(p.x - cx) * k, (p.y - box.lo.y) * k + 0.005f, (p.z - cz) * k};
  if (params.spin != 0.0f) {
    const float c = std::cos(params.spin), s = std::sin(params.spin);
    for (glm::vec3& p : body.p) p = {c * p.x + s * p.z, p.y, c * p.z - s * p.x};
  }

  const std::vector<glm::vec3> normals = smooth_normals(body.p, sphere.tris);
  TriMesh& mesh = stone.mesh;
  mesh.verts.reserve(body.p.size());
  mesh.norms.reserve(body.p.size());
  for (std::size_t i = 0; i < body.p.size(); ++i) {
    mesh.verts.emplace_back(body.p[i], 0.0f);
    mesh.norms.emplace_back(normals[i], 0.0f);
  }
  mesh.tris.reserve(sphere.tris.size());
  for (const auto& [a, b, c] : sphere.tris) mesh.tris.emplace_back(a, b, c, 0u);
  mesh.bmin = {(box.lo.x - cx) * k, 0.0f, (box.lo.z - cz) * k};
  mesh.bmax = {(box.hi.x - cx) * k, params.height, (box.hi.z - cz) * k};
  stone.facets = std::move(body.facet);
  return stone;
}

}  // namespace morvane::gem
