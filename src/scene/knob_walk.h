// The knob walk: the one ordered list of the scene's fields, by key, that
// loading, saving and both tier keys are written against. A knob added here
// is loaded, saved and hashed at once.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "scene/gem_scene.h"
#include "scene/recipe.h"

namespace morvane::scene {

// A scene file's contents: the recipe, the record, and the two knobs that
// travel beside the record (the animation phase of single-frame renders and
// the blank recipe's cube material).
struct LoadedScene {
  Recipe recipe = Recipe::gem;
  GemScene scene;
  float chip_t = 0.0f;
  uint32_t cube_mat = 8;
};

// Which tier key a field belongs to. Geometry: a change regrows the mesh.
// Trace: a change restarts accumulation. None: read after tracing (grade,
// exposure, output), or only ever changed by loading a scene file, which
// starts a fresh tracer anyway (glass surface, tint gradient, cards, metal,
// effect volumes).
enum class Tier : uint8_t { none, geometry, trace };

struct Knob {
  // The `.scene` key, or the field's name when it is code only.
  std::string_view key;
  Tier tier = Tier::none;
  // Code-only fields are set by recipes, styles and commands, never by files.
  bool code_only = false;
  // The trace key folds its words in two passes over the walk, pass 1 then
  // pass 2, which fixes its word order independently of the file order.
  uint8_t trace_pass = 0;
};

namespace walk_detail {

// A key assembled from pieces ("light2.pos.x") without allocating.
class KeyText {
 public:
  KeyText(std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts)
      for (char c : p)
        if (len_ < buf_.size()) buf_[len_++] = c;
  }
  std::string_view view() const { return {buf_.data(), len_}; }

 private:
  std::array<char, 32> buf_{};
  std::size_t len_ = 0;
};

inline constexpr Knob kGeo{{}, Tier::geometry};
inline constexpr Knob kTrace1{{}, Tier::trace, false, 1};
inline constexpr Knob kTrace2{{}, Tier::trace, false, 2};
inline constexpr Knob kPlain{{}, Tier::none};

inline Knob named(std::string_view key, Knob k) {
  k.key = key;
  return k;
}
inline Knob code_only(std::string_view name, Knob k) {
  k.key = name;
  k.code_only = true;
  return k;
}

// Walks a vector's three components as key + ".x" .. ".z" (or the given
// suffixes, ".r" .. ".b" for colours).
template <class V, class Fn>
void vec3(std::string_view key, V& v, Knob k, Fn& fn, const char* sx = ".x", const char* sy = ".y",
          const char* sz = ".z") {
  fn(named(KeyText{key, sx}.view(), k), v.x);
  fn(named(KeyText{key, sy}.view(), k), v.y);
  fn(named(KeyText{key, sz}.view(), k), v.z);
}

template <class V, class Fn>
void code_vec(std::string_view name, V& v, Knob k, Fn& fn) {
  fn(code_only(KeyText{name, ".x"}.view(), k), v.x);
  fn(code_only(KeyText{name, ".y"}.view(), k), v.y);
  fn(code_only(KeyText{name, ".z"}.view(), k), v.z);
  if constexpr (requires { v.w; }) fn(code_only(KeyText{name, ".w"}.view(), k), v.w);
}

}  // namespace walk_detail

// Calls fn(const Knob&, field&) for every numeric field of the scene file, in
// walk order; field is float, uint32_t or bool (const when L is const). The
// file knobs come in the order scene files list them; the code-only fields
// are visited among them (with code_only set) so that the tier keys and
// record comparisons see every field. The glass name is text and is not
// walked; the glass's coefficients are.
template <class L, class Fn>
void visit_fields(L& file, Fn&& fn) {
  using namespace walk_detail;
  auto& s = file.scene;

  fn(named("chip_t", kGeo), file.chip_t);
  fn(named("cube_mat", kGeo), file.cube_mat);

  vec3("camera.target", s.camera.target, kTrace1, fn);
  fn(named("camera.distance", kTrace1), s.camera.distance);
  fn(named("camera.yaw", kTrace1), s.camera.yaw);
  fn(named("camera.pitch", kTrace1), s.camera.pitch);
  fn(named("camera.fov_y", kTrace1), s.camera.fov_y);
  fn(named("aperture", kTrace1), s.aperture);
  fn(named("focus", kTrace1), s.focus);

  // Cards: per slot, per component, the three arrays side by side.
  constexpr std::string_view kSlots = "abcdefg";
  for (std::size_t i = 0; i < kCardSlots; ++i) {
    const std::string_view slot = kSlots.substr(i, 1);
    auto card = [&](std::string_view comp, auto& o, auto& u, auto& v) {
      fn(named(KeyText{"card_o.", slot, ".", comp}.view(), kPlain), o);
      fn(named(KeyText{"card_u.", slot, ".", comp}.view(), kPlain), u);
      fn(named(KeyText{"card_v.", slot, ".", comp}.view(), kPlain), v);
    };
    card("x", s.card_o[i].x, s.card_u[i].x, s.card_v[i].x);
    card("y", s.card_o[i].y, s.card_u[i].y, s.card_v[i].y);
    card("z", s.card_o[i].z, s.card_u[i].z, s.card_v[i].z);
    card("w", s.card_o[i].w, s.card_u[i].w, s.card_v[i].w);
  }

  auto& p = s.params;
  fn(named("params.seed", kGeo), p.seed);
  fn(named("params.subdiv", kGeo), p.subdiv);
  vec3("params.scale", p.scale, kGeo, fn);
  fn(named("params.base_noise", kGeo), p.base_noise);
  fn(named("params.pnorm", kGeo), p.pnorm);
  fn(named("params.trigons", kGeo), p.trigons);
  fn(named("params.cuts", kGeo), p.cuts);
  fn(named("params.cut_min", kGeo), p.cut_min);
  fn(named("params.cut_max", kGeo), p.cut_max);
  fn(named("params.scoops", kGeo), p.scoops);
  fn(named("params.scoop_depth_min", kGeo), p.scoop_depth_min);
  fn(named("params.scoop_depth_max", kGeo), p.scoop_depth_max);
  fn(named("params.striation", kGeo), p.striation);
  fn(named("params.frost", kGeo), p.frost);
  fn(named("params.wave", kGeo), p.wave);
  fn(named("params.height", kGeo), p.height);
  fn(named("params.spin", kGeo), p.spin);

  fn(named("scene.decal_ink", kPlain), s.decal_ink);

  fn(named("params.tire_lugs", kGeo), p.tire_lugs);
  fn(named("params.tire_block_w", kGeo), p.tire_block_w);
  fn(named("params.tire_block_h", kGeo), p.tire_block_h);
  fn(named("params.tire_chamfer", kGeo), p.tire_chamfer);

  auto& a = s.avatar;
  fn(named("avatar.gender", kGeo), a.gender);
  vec3("avatar.skin", a.skin, kGeo, fn, ".r", ".g", ".b");
  vec3("avatar.eyes", a.eyes, kGeo, fn, ".r", ".g", ".b");
  vec3("avatar.hair", a.hair, kGeo, fn, ".r", ".g", ".b");
  fn(named("avatar.hair_style", kGeo), a.hair_style);
  fn(named("avatar.anim", kGeo), a.anim);
  fn(named("avatar.anim_t", kGeo), a.anim_t);

  // The glass's coefficients come from the glass preset, not from knobs;
  // they join the trace key as (B1, C1), (B2, C2), (B3, C3).
  fn(code_only("sell_b.x", kTrace1), s.sell_b.x);
  fn(code_only("sell_c.x", kTrace1), s.sell_c.x);
  fn(code_only("sell_b.y", kTrace1), s.sell_b.y);
  fn(code_only("sell_c.y", kTrace1), s.sell_c.y);
  fn(code_only("sell_b.z", kTrace1), s.sell_b.z);
  fn(code_only("sell_c.z", kTrace1), s.sell_c.z);

  vec3("gem_absorb", s.gem_absorb, kTrace1, fn);
  vec3("gem_absorb_hi", s.gem_absorb_hi, kPlain, fn);
  fn(named("gem_grad", kPlain), s.gem_grad);
  fn(named("gem_grad_y0", kPlain), s.gem_grad_y0);
  fn(named("gem_grad_y1", kPlain), s.gem_grad_y1);
  fn(named("glass_rough", kPlain), s.glass_rough);
  fn(named("glass_milk", kPlain), s.glass_milk);
  fn(named("bg_backlit", kPlain), s.bg_backlit);

  constexpr std::string_view kDigits = "0123";
  for (std::size_t i = 0; i < kLightSlots; ++i) {
    const std::string_view n = kDigits.substr(i, 1);
    auto& l = s.lights[i];
    vec3(KeyText{"light", n, ".pos"}.view(), l.pos, kTrace1, fn);
    vec3(KeyText{"light", n, ".aim"}.view(), l.aim, kTrace1, fn);
    fn(named(KeyText{"light", n, ".half_w"}.view(), kTrace1), l.half_w);
    fn(named(KeyText{"light", n, ".half_h"}.view(), kTrace1), l.half_h);
    vec3(KeyText{"light", n, ".radiance"}.view(), l.radiance, kTrace1, fn);
  }

  fn(named("floor_y", kTrace2), s.floor_y);
  fn(named("floor_gloss", kTrace2), s.floor_gloss);
  fn(named("floor_albedo", kTrace2), s.floor_albedo);
  fn(named("floor_on", kTrace2), s.floor_on);
  fn(named("shade_clay", kTrace2), s.shade_clay);

  vec3("env_tint", s.env_tint, kTrace2, fn);
  vec3("back_lo", s.back_lo, kTrace2, fn);
  vec3("back_hi", s.back_hi, kTrace2, fn);
  fn(named("back_pow", kTrace2), s.back_pow);
  fn(named("smoke_t", kTrace1), s.smoke_t);  // folded right after the lights
  fn(named("exposure", kPlain), s.exposure);

  vec3("grade_wb", s.grade_wb, kPlain, fn);
  fn(named("grade_sat", kPlain), s.grade_sat);
  fn(named("grade_black", kPlain), s.grade_black);
  fn(named("grade_vignette", kPlain), s.grade_vignette);
  fn(named("grade_warm", kPlain), s.grade_warm);
  fn(named("grade_glare", kPlain), s.grade_glare);
  fn(named("grade_ca", kPlain), s.grade_ca);
  fn(named("grade_glow", kPlain), s.grade_glow);
  fn(named("grade_denoise", kPlain), s.grade_denoise);
  fn(named("grade_sharpen", kPlain), s.grade_sharpen);
  fn(named("grade_grain", kPlain), s.grade_grain);

  code_vec("decal_rect", s.decal_rect, kTrace2, fn);

  auto& set = s.set;
  fn(named("set.on", kTrace2), set.on);
  vec3("set.sun_dir", set.sun_dir, kTrace2, fn);
  vec3("set.sun_color", set.sun_color, kTrace2, fn);
  fn(named("set.sun_softness", kTrace2), set.sun_softness);
  fn(named("set.sun_ambient", kTrace2), set.sun_ambient);
  vec3("set.floor_tint", set.floor_tint, kTrace2, fn);
  fn(named("set.floor_rough", kTrace2), set.floor_rough);
  fn(named("set.tooth", kTrace2), set.tooth);
  fn(named("set.tooth_scale", kTrace2), set.tooth_scale);
  fn(named("set.mottle", kTrace2), set.mottle);
  fn(named("set.sky_mix", kPlain), set.sky_mix);
  fn(named("set.gobo_depth", kTrace2), set.gobo_depth);
  fn(named("set.gobo.freq", kTrace2), set.gobo.freq);
  fn(named("set.gobo.duty", kTrace2), set.gobo.duty);
  fn(named("set.gobo.blur", kTrace2), set.gobo.blur);
  fn(named("set.gobo.warp", kTrace2), set.gobo.warp);
  fn(named("set.gobo.center.x", kTrace2), set.gobo.center.x);
  fn(named("set.gobo.center.y", kTrace2), set.gobo.center.y);
  fn(named("set.gobo.pool_near", kTrace2), set.gobo.pool_near);
  fn(named("set.gobo.pool_far", kTrace2), set.gobo.pool_far);

  fn(named("render.width", kPlain), s.render.width);
  fn(named("render.height", kPlain), s.render.height);
  fn(named("render.samples", kPlain), s.render.samples);
  fn(named("render.bloom", kPlain), s.render.bloom);

  // The remaining code-only fields: in neither key.
  fn(code_only("bg_vertical", kPlain), s.bg_vertical);
  code_vec("metal_f0", s.metal_f0, kPlain, fn);
  fn(code_only("metal_gloss", kPlain), s.metal_gloss);
  code_vec("expl", s.expl, kPlain, fn);
  code_vec("expl2", s.expl2, kPlain, fn);
  code_vec("haze", s.haze, kPlain, fn);
  fn(code_only("grain_seed", kPlain), s.grain_seed);
}

// The number of keys a scene file carries (every walked field that is not
// code only); a saved file adds its comment, recipe and glass lines.
inline constexpr std::size_t kFileKnobs = 248;

}  // namespace morvane::scene
