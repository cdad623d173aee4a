// Inputs shared by the tracer tests: a scene whose every packed field holds
// a value of its own, and a small mesh with texture coordinates.
#pragma once

#include <glm/geometric.hpp>

#include <cstdint>
#include <vector>

#include "gpu/gem_mesh.h"
#include "scene/gem_scene.h"

namespace morvane::testing {

// Every field the uniform block carries is set to a distinct, non-zero,
// exactly representable value (k + 0.25 for the k-th), so a field packed
// at the wrong place, or a pad left dirty, shows. The lights and sun keep
// meaningful directions.
inline scene::GemScene distinct_scene() {
  float k = 1.0f;
  auto next = [&k] { return (k += 1.0f) + 0.25f; };
  auto v3 = [&] { return scene::Vec3{next(), next(), next()}; };
  auto v4 = [&] { return scene::Vec4{next(), next(), next(), next()}; };
  scene::GemScene s;
  s.camera.target = {0.5f, 1.25f, -0.75f};
  s.camera.distance = 6.0f;
  s.camera.yaw = 0.9f;
  s.camera.pitch = 0.35f;
  s.camera.fov_y = 0.6f;
  s.sell_b = v3();
  s.floor_y = next();
  s.sell_c = v3();
  s.floor_gloss = next();
  s.floor_albedo = next();
  s.aperture = next();
  s.focus = next();
  s.floor_on = true;
  s.decal_rect = v4();
  s.env_tint = v3();
  s.back_pow = next();
  s.back_lo = v3();
  s.decal_ink = next();
  s.back_hi = v3();
  s.set.on = true;
  s.set.sun_softness = next();
  s.set.sun_ambient = next();
  s.set.floor_rough = next();
  s.set.sun_dir = {0.0f, 3.0f, -4.0f};  // normalised: (0, 0.6, -0.8)
  s.set.sky_mix = next();
  s.set.sun_color = v3();
  s.set.floor_tint = v3();
  s.set.gobo.freq = next();
  s.set.gobo.duty = next();
  s.set.gobo.blur = next();
  s.set.gobo.warp = next();
  s.set.gobo.center = {next(), next()};
  s.set.gobo.pool_near = next();
  s.set.gobo.pool_far = next();
  s.set.tooth = next();
  s.set.tooth_scale = next();
  s.set.mottle = next();
  s.set.gobo_depth = next();
  s.gem_absorb = v3();
  s.shade_clay = true;
  for (auto& c : s.card_o) c = v4();
  for (auto& c : s.card_u) c = v4();
  for (auto& c : s.card_v) c = v4();
  s.metal_f0 = v3();
  s.metal_gloss = next();
  s.bg_vertical = next();
  s.smoke_t = next();
  s.gem_absorb_hi = v3();
  s.gem_grad = next();
  s.gem_grad_y0 = next();
  s.gem_grad_y1 = next();
  s.glass_rough = next();
  s.glass_milk = next();
  s.bg_backlit = next();
  s.expl = v4();
  s.expl2 = v4();
  s.haze = v4();
  // Slot 1 is off; slot 2 points straight down.
  s.lights[0] = {{-3.5f, 4.75f, 4.5f}, {0.0f, 1.0f, 0.0f}, 2.75f, 2.0f, v3()};
  s.lights[1] = {{4.0f, 2.0f, 2.0f}, {0.0f, 1.0f, 0.0f}, 2.0f, 1.5f, {0.0f, 0.0f, 0.0f}};
  s.lights[2] = {{0.25f, 6.0f, 0.5f}, {0.25f, 1.0f, 0.5f}, 1.5f, 1.25f, v3()};
  s.lights[3] = {{1.0f, 0.5f, -5.0f}, {0.0f, 1.0f, 0.0f}, 0.75f, 0.5f, v3()};
  return s;
}

// An octahedron around (0, 1, 0): 6 vertices, 8 triangles (enough for a
// hierarchy of three nodes), material ids 0..7, texture coordinates
// u = i + 0.5 and v = i + 0.75 on vertex i, and `pbr_count` imported
// materials with distinct values.
inline gem::GemMesh octahedron(size_t pbr_count) {
  const glm::vec3 p[6] = {{1, 1, 0}, {-1, 1, 0}, {0, 2, 0}, {0, 0, 0}, {0, 1, 1}, {0, 1, -1}};
  std::vector<glm::vec4> verts, norms;
  for (int i = 0; i < 6; ++i) {
    verts.emplace_back(p[i], static_cast<float>(i) + 0.5f);
    norms.emplace_back(glm::normalize(p[i] - glm::vec3(0, 1, 0)), static_cast<float>(i) + 0.75f);
  }
  const uint32_t faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  std::vector<glm::uvec4> tris;
  for (uint32_t f = 0; f < 8; ++f) tris.emplace_back(faces[f][0], faces[f][1], faces[f][2], f);
  std::vector<gem::PbrMat> pbr;
  for (size_t i = 0; i < pbr_count; ++i) {
    const float b = 10.0f * static_cast<float>(i + 1);
    pbr.push_back({{b + 1, b + 2, b + 3, b + 4}, {b + 5, b + 6, b + 7, b + 8}, {1, 0, 0, 0}});
  }
  auto mesh = gem::assemble(std::move(verts), std::move(norms), std::move(tris), std::move(pbr),
                            glm::vec3(-1, 0, -1), glm::vec3(1, 2, 1));
  return std::get<gem::GemMesh>(std::move(mesh));
}

}  // namespace morvane::testing
