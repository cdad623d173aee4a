// The tier keys: which changes regrow the mesh, which restart accumulation,
// and which need neither.
#include "scene/tier_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/glass.h"
#include "scene/knob_walk.h"
#include "scene/studios.h"
#include "scene_support.h"
#include "util/hash.h"

namespace morvane::scene {
namespace {

// substr clamps to the string's length, so a string shorter than the prefix just compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The tiers as the record's documentation states them, by field name.
Tier documented_tier(std::string_view key) {
  // The order of checks matters. set.sky_mix is tested before the set. prefix so it stays
  // untraced. The bare prefix light covers every lightN field.
  if (key == "chip_t" || key == "cube_mat" || starts_with(key, "params.") || starts_with(key, "avatar."))
    return Tier::geometry;
  if (key == "set.sky_mix") return Tier::none;
  for (std::string_view p : {"camera.", "sell_b.", "sell_c.", "gem_absorb.", "light", "env_tint.", "back_lo.",
                             "back_hi.", "decal_rect.", "set."})
    if (starts_with(key, p)) return Tier::trace;
  for (std::string_view k : {"aperture", "focus", "smoke_t", "floor_y", "floor_gloss", "floor_albedo", "floor_on",
                             "shade_clay", "back_pow"})
    if (key == k) return Tier::trace;
  return Tier::none;
}

uint64_t geo_of(const LoadedScene& f) { return geo_key(f.recipe, f.scene, f.cube_mat, f.chip_t); }

// For each recipe, bumping one field must change geo_key only for geometry-tier fields and
// trace_key only for trace-tier fields. Each field is restored before the next one, so every
// change is judged on its own.
TEST(TierKeys, EachKeyChangesWhenAndOnlyWhenOneOfItsFieldsChanges) {
  for (Recipe r : {Recipe::gem, Recipe::tide, Recipe::avatar}) {
    LoadedScene file{r, recipe_scene(r), 0.25f, 8};
    const uint64_t geo0 = geo_of(file), trace0 = trace_key(file.scene);
    std::size_t walked = 0;
    // visit_fields passes each knob with a reference to its field inside file, so bumping and
    // restoring write straight into the record that the keys read.
    visit_fields(file, [&](const Knob& k, auto& field) {
      ++walked;
      const auto old = field;
      test::bump(field);
      const Tier want = documented_tier(k.key);
      EXPECT_EQ(want, k.tier) << k.key;
      EXPECT_EQ(geo_of(file) != geo0, want == Tier::geometry) << k.key;
      EXPECT_EQ(trace_key(file.scene) != trace0, want == Tier::trace) << k.key;
      field = old;
    });
    EXPECT_EQ(walked, kFileKnobs + 28);  // the file knobs and the numeric code-only fields
    // Because every field was restored, the geometry key must be back at its starting value.
    EXPECT_EQ(geo_of(file), geo0);
  }
}

TEST(TierKeys, RecipeAndGlassLandInTheirOwnKeys) {
  const GemScene s = gem_scene();
  // The recipe is folded into geo_key, so two recipes with the same scene still get different
  // keys.
  EXPECT_NE(geo_key(Recipe::gem, s, 8, 0), geo_key(Recipe::petrol, s, 8, 0));

  GemScene flint = s;
  // A new glass changes the traced coefficients but no geometry, so only trace_key moves.
  set_glass(flint, *glass_named("N-SF11"));
  EXPECT_NE(trace_key(flint), trace_key(s));
  EXPECT_EQ(geo_key(Recipe::gem, flint, 8, 0), geo_key(Recipe::gem, s, 8, 0));

  // The name alone is not traced: the coefficients are.
  GemScene renamed = s;
  renamed.glass = "stage";
  EXPECT_EQ(trace_key(renamed), trace_key(s));
}

// Rebuilds a key by hand. It folds the lead words first, then each named field's 32-bit pattern
// from field_bits, in the order given, so any swap of two names changes the result.
uint64_t fold_named(const LoadedScene& file, std::initializer_list<uint32_t> lead,
                    const std::vector<std::string>& names) {
  const auto bits = test::field_bits(file, true);
  uint64_t h = hash::kFoldStart;
  for (uint32_t w : lead) h = hash::fold(h, w);
  for (const std::string& n : names) h = hash::fold(h, bits.at(n));
  return h;
}

// Builds three component names from the letters of s. For example, xyz("avatar.skin", "rgb") gives
// avatar.skin.r, avatar.skin.g and avatar.skin.b.
std::vector<std::string> xyz(const std::string& k, const char* s = "xyz") {
  return {k + "." + s[0], k + "." + s[1], k + "." + s[2]};
}

void append(std::vector<std::string>& v, std::vector<std::string> more) { v.insert(v.end(), more.begin(), more.end()); }

TEST(TierKeys, WordsAreFoldedInTheDocumentedOrder) {
  LoadedScene file{Recipe::carabiner, sweep_scene(), 0.5f, 12};
  // Distinct values everywhere so that any swap of two words shows.
  float v = 0.125f;
  // Each float takes 0.37 more than the previous step, so the first becomes 0.495. A uint32 field
  // takes the running value plus one, truncated; for instance, 1.125 becomes 1.
  visit_fields(file, [&](const Knob&, auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, float>) field = (v += 0.37f);
    else if constexpr (std::is_same_v<T, uint32_t>) field = static_cast<uint32_t>(v += 1.0f);
  });

  std::vector<std::string> geo = {"params.seed", "params.subdiv"};
  append(geo, xyz("params.scale"));
  append(geo, {"params.base_noise", "params.pnorm", "params.trigons", "params.cuts", "params.cut_min",
               "params.cut_max", "params.scoops", "params.scoop_depth_min", "params.scoop_depth_max",
               "params.striation", "params.frost", "params.wave", "params.height", "params.spin",
               "params.tire_lugs", "params.tire_block_w", "params.tire_block_h", "params.tire_chamfer",
               "avatar.gender"});
  append(geo, xyz("avatar.skin", "rgb"));
  append(geo, xyz("avatar.eyes", "rgb"));
  append(geo, xyz("avatar.hair", "rgb"));
  append(geo, {"avatar.hair_style", "avatar.anim", "avatar.anim_t"});
  // Two seed words, three scale components, nineteen listed names, nine avatar colour channels and
  // three trailing names give 36.
  ASSERT_EQ(geo.size(), 36u);
  // The geometry key leads with the recipe, the bit pattern of chip_t and cube_mat, and only then
  // folds the field words.
  EXPECT_EQ(geo_of(file), fold_named(file,
                                     {static_cast<uint32_t>(file.recipe), std::bit_cast<uint32_t>(file.chip_t),
                                      file.cube_mat},
                                     geo));

  std::vector<std::string> trace = xyz("camera.target");
  // sell_b and sell_c are interleaved component by component, not folded as two whole triples.
  append(trace, {"camera.distance", "camera.yaw", "camera.pitch", "camera.fov_y", "aperture", "focus", "sell_b.x",
                 "sell_c.x", "sell_b.y", "sell_c.y", "sell_b.z", "sell_c.z"});
  append(trace, xyz("gem_absorb"));
  // Each of the four slots adds eleven words: pos, aim, half_w, half_h and radiance, in that
  // order.
  for (int i = 0; i < 4; ++i) {
    const std::string l = "light" + std::to_string(i);
    append(trace, xyz(l + ".pos"));
    append(trace, xyz(l + ".aim"));
    append(trace, {l + ".half_w", l + ".half_h"});
    append(trace, xyz(l + ".radiance"));
  }
  append(trace, {"smoke_t", "floor_y", "floor_gloss", "floor_albedo", "floor_on", "shade_clay"});
  append(trace, xyz("env_tint"));
  append(trace, xyz("back_lo"));
  append(trace, xyz("back_hi"));
  append(trace, {"back_pow", "decal_rect.x", "decal_rect.y", "decal_rect.z", "decal_rect.w", "set.on"});
  append(trace, xyz("set.sun_dir"));
  append(trace, xyz("set.sun_color"));
  append(trace, {"set.sun_softness", "set.sun_ambient"});
  append(trace, xyz("set.floor_tint"));
  append(trace, {"set.floor_rough", "set.tooth", "set.tooth_scale", "set.mottle", "set.gobo_depth", "set.gobo.freq",
                 "set.gobo.duty", "set.gobo.blur", "set.gobo.warp", "set.gobo.center.x", "set.gobo.center.y",
                 "set.gobo.pool_near", "set.gobo.pool_far"});
  // The trace key has no lead words, and set.sky_mix is absent, which matches its untraced tier.
  EXPECT_EQ(trace_key(file.scene), fold_named(file, {}, trace));
}

TEST(TierKeys, FoldIsXorThenMultiplyWrappingAt64Bits) {
  // Worked by hand: start 0x14650fb0739d0383, words 3, 0xffffffff, 0.
  uint64_t h = hash::kFoldStart;
  // Folds the three words in turn. The result must match the hand-worked value, so a change to the
  // mixing step or to the start value shows up here.
  for (uint32_t w : {3u, 0xffffffffu, 0u}) h = hash::fold(h, w);
  EXPECT_EQ(h, 0x8f06b4c1d422c657ull);
}

}  // namespace
}  // namespace morvane::scene
