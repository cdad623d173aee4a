// The knob walk is the scene file format: its keys, their order and types.
#include "scene/knob_walk.h"

#include <gtest/gtest.h>

#include "scene_support.h"

#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace morvane::scene {
namespace {

// One expected file key with its one-letter type code; defaulted equality compares both members.
struct Entry {
  std::string key;
  char kind;  // 'f' f32, 'u' u32, 'b' bool
  bool operator==(const Entry&) const = default;
};

// Appends every key in `keys` with the same kind, keeping the order given, since the test compares
// positions.
void add(std::vector<Entry>& out, std::initializer_list<std::string> keys, char kind) {
  for (const auto& k : keys) out.push_back({k, kind});
}
// Appends three float keys named by the first three characters of `s`; for example, add3(e,
// "avatar.skin", "rgb") gives avatar.skin.r, avatar.skin.g and avatar.skin.b.
void add3(std::vector<Entry>& out, const std::string& key, const char* s = "xyz") {
  for (int i = 0; i < 3; ++i) out.push_back({key + "." + s[i], 'f'});
}

// The file format written out group by group, independently of the walk.
std::vector<Entry> documented_file_keys() {
  // The order of these calls is the expected order of the walk, so moving a line here changes what
  // the test demands.
  std::vector<Entry> e;
  add(e, {"chip_t"}, 'f');
  add(e, {"cube_mat"}, 'u');
  add3(e, "camera.target");
  add(e, {"camera.distance", "camera.yaw", "camera.pitch", "camera.fov_y", "aperture", "focus"}, 'f');
  // Slot is the outer loop, component the middle and array the inner, so the list starts
  // card_o.a.x, card_u.a.x, card_v.a.x, card_o.a.y; 7 slots × 4 components × 3 arrays gives 84
  // entries.
  for (char slot : std::string("abcdefg"))
    for (char comp : std::string("xyzw"))
      for (const char* arr : {"card_o", "card_u", "card_v"})
        e.push_back({std::string(arr) + "." + slot + "." + comp, 'f'});
  add(e, {"params.seed", "params.subdiv"}, 'u');
  add3(e, "params.scale");
  add(e, {"params.base_noise", "params.pnorm"}, 'f');
  add(e, {"params.trigons", "params.cuts"}, 'u');
  add(e, {"params.cut_min", "params.cut_max"}, 'f');
  add(e, {"params.scoops"}, 'u');
  add(e, {"params.scoop_depth_min", "params.scoop_depth_max", "params.striation", "params.frost", "params.wave",
          "params.height", "params.spin"},
      'f');
  add(e, {"scene.decal_ink"}, 'f');
  add(e, {"params.tire_lugs"}, 'u');
  add(e, {"params.tire_block_w", "params.tire_block_h", "params.tire_chamfer"}, 'f');
  add(e, {"avatar.gender"}, 'f');
  add3(e, "avatar.skin", "rgb");
  add3(e, "avatar.eyes", "rgb");
  add3(e, "avatar.hair", "rgb");
  add(e, {"avatar.hair_style", "avatar.anim"}, 'u');
  add(e, {"avatar.anim_t"}, 'f');
  add3(e, "gem_absorb");
  add3(e, "gem_absorb_hi");
  add(e, {"gem_grad", "gem_grad_y0", "gem_grad_y1", "glass_rough", "glass_milk", "bg_backlit"}, 'f');
  // Each of the four lights contributes pos, aim, half_w, half_h and radiance in that order: 3 + 3
  // + 2 + 3 = 11 keys, so 44 in all.
  for (int i = 0; i < 4; ++i) {
    const std::string l = "light" + std::to_string(i);
    add3(e, l + ".pos");
    add3(e, l + ".aim");
    add(e, {l + ".half_w", l + ".half_h"}, 'f');
    add3(e, l + ".radiance");
  }
  add(e, {"floor_y", "floor_gloss", "floor_albedo"}, 'f');
  add(e, {"floor_on", "shade_clay"}, 'b');
  add3(e, "env_tint");
  add3(e, "back_lo");
  add3(e, "back_hi");
  add(e, {"back_pow", "smoke_t", "exposure"}, 'f');
  add3(e, "grade_wb");
  add(e, {"grade_sat", "grade_black", "grade_vignette", "grade_warm", "grade_glare", "grade_ca", "grade_glow",
          "grade_denoise", "grade_sharpen", "grade_grain"},
      'f');
  add(e, {"set.on"}, 'b');
  add3(e, "set.sun_dir");
  add3(e, "set.sun_color");
  add(e, {"set.sun_softness", "set.sun_ambient"}, 'f');
  add3(e, "set.floor_tint");
  add(e, {"set.floor_rough", "set.tooth", "set.tooth_scale", "set.mottle", "set.sky_mix", "set.gobo_depth",
          "set.gobo.freq", "set.gobo.duty", "set.gobo.blur", "set.gobo.warp", "set.gobo.center.x",
          "set.gobo.center.y", "set.gobo.pool_near", "set.gobo.pool_far"},
      'f');
  add(e, {"render.width", "render.height", "render.samples"}, 'u');
  add(e, {"render.bloom"}, 'f');
  return e;
}

// Maps a walked field's type to its code; any type other than float or uint32_t reads as 'b'.
template <class T>
char kind_of() {
  if constexpr (std::is_same_v<T, float>) return 'f';
  else if constexpr (std::is_same_v<T, uint32_t>) return 'u';
  else return 'b';
}

// Walks a default record, keeps only knobs not marked code_only, and checks the count against both
// kFileKnobs and the documented list before comparing key and kind at each position.
TEST(KnobWalk, FileKeysFollowTheFormatInOrderWithTheirTypes) {
  std::vector<Entry> walked;
  const LoadedScene file;
  visit_fields(file, [&](const Knob& k, const auto& field) {
    if (!k.code_only) walked.push_back({std::string(k.key), kind_of<std::remove_cvref_t<decltype(field)>>()});
  });
  const std::vector<Entry> want = documented_file_keys();
  ASSERT_EQ(want.size(), kFileKnobs);
  // A length mismatch stops the test here, so the loop below never indexes past either vector.
  ASSERT_EQ(walked.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(walked[i].key, want[i].key) << "position " << i;
    EXPECT_EQ(walked[i].kind, want[i].kind) << want[i].key;
  }
}

// The walker is handed a mutable record here, so each field can be written and then restored in
// place.
TEST(KnobWalk, EveryWalkedFieldIsItsOwnPartOfTheRecord) {
  // Distinct addresses and unique names: no key aliases another field, and
  // writing any one field changes the record.
  const LoadedScene pristine;
  LoadedScene file;
  std::set<const void*> addresses;
  std::set<std::string> names;
  visit_fields(file, [&](const Knob& k, auto& field) {
    EXPECT_TRUE(addresses.insert(&field).second) << k.key;
    EXPECT_TRUE(names.insert(std::string(k.key)).second) << k.key;
    // Each field is saved, bumped, checked and restored, so every check sees only one field
    // changed from the pristine record. chip_t and cube_mat are compared on the field itself,
    // while every other knob must show up as a change in `file.scene`.
    const auto old = field;
    scene::test::bump(field);
    if (k.key == "chip_t" || k.key == "cube_mat") EXPECT_NE(field, old) << k.key;
    else EXPECT_NE(file.scene, pristine.scene) << k.key;
    field = old;
  });
}

// The expected list is in walk order and compared as a whole sequence, so both membership and
// order must match; the sell_b/sell_c keys alternate by component.
TEST(KnobWalk, CodeOnlyFieldsAreExactlyTheOnesWithoutAKnob) {
  std::vector<std::string> code_only;
  const LoadedScene file;
  visit_fields(file, [&](const Knob& k, const auto&) {
    if (k.code_only) code_only.emplace_back(k.key);
  });
  const std::vector<std::string> want = {
      "sell_b.x",    "sell_c.x",    "sell_b.y",    "sell_c.y",    "sell_b.z",   "sell_c.z",   "decal_rect.x",
      "decal_rect.y", "decal_rect.z", "decal_rect.w", "bg_vertical", "metal_f0.x", "metal_f0.y", "metal_f0.z",
      "metal_gloss", "expl.x",      "expl.y",      "expl.z",      "expl.w",     "expl2.x",    "expl2.y",
      "expl2.z",     "expl2.w",     "haze.x",      "haze.y",      "haze.z",     "haze.w",     "grain_seed"};
  EXPECT_EQ(code_only, want);
}

}  // namespace
}  // namespace morvane::scene
