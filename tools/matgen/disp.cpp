#include "disp.h"

#include <cmath>

#include "noise.h"

namespace morvane::matgen {

Map concrete_displacement(const Window& w) {
  const uint32_t n = w.size;
  Map out{"concrete-disp", n, 1, std::vector<uint8_t>(size_t{n} * n)};
  const float size = static_cast<float>(n);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const uint64_t px = uint64_t{w.x0} + x, py = uint64_t{w.y0} + y;
      const float u = (static_cast<float>(px % n) + 0.5f) / size;
      const float v = (static_cast<float>(py % n) + 0.5f) / size;

      // Broad waviness of the pour and a finer float-trowel ripple.
      const float wave = fbm(u, v, 3, 3, 5, 0.55f, 41);
      const float ripple = fbm(u, v, 12, 12, 3, 0.5f, 42);
      const float sand = fbm(u, v, 96, 96, 2, 0.6f, 43);
      const float speck = unit(hash(static_cast<int32_t>(px % n), static_cast<int32_t>(py % n), 44)) - 0.5f;

      // Aggregate: rounded stones just proud of the paste.
      const Cell agg = worley(u, v, 40, 45);
      const float agg_pick = unit(hash(static_cast<int32_t>(agg.id), 1, 45));
      const float agg_r = 0.22f + 0.2f * unit(hash(static_cast<int32_t>(agg.id), 2, 45));
      const float agg_on = agg_pick < 0.3f ? smoothstep(agg_r, agg_r * 0.5f, agg.f1) : 0.0f;

      // Air pores: small round pits with steep walls.
      const Cell pore = worley(u, v, 48, 46);
      const bool is_pore = unit(hash(static_cast<int32_t>(pore.id), 1, 46)) < 0.18f;
      const float pore_r = 0.08f + 0.2f * unit(hash(static_cast<int32_t>(pore.id), 2, 46));
      const float pore_on = is_pore ? smoothstep(pore_r, pore_r * 0.7f, pore.f1) : 0.0f;

      // Scars: the thin ridges between cells of a sparse pattern, where the
      // trowel dragged grit.
      const Cell scar = worley(u, v, 6, 47);
      const float scar_on = smoothstep(0.06f, 0.0f, scar.f2 - scar.f1) *
                            smoothstep(0.1f, 0.5f, fbm(u, v, 4, 4, 3, 0.5f, 48));

      float h = 0.86f + 0.05f * wave + 0.012f * ripple + 0.01f * sand + 0.012f * speck;
      h += 0.05f * agg_on;
      h -= 0.1f * scar_on;
      h = mix(h, 0.62f, pore_on);
      out.pixels[size_t{y} * n + x] = static_cast<uint8_t>(std::lround(clamp01(h) * 255.0f));
    }
  return out;
}

}  // namespace morvane::matgen
