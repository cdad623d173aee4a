// Scene files: reading them on top of a recipe's record, writing them, and
// the round trip between the two.
#include "scene/preset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "scene/glass.h"
#include "scene/studios.h"
#include "scene_support.h"
#include "util/text.h"

namespace morvane::scene {
namespace {

using test::differing;

// Parses under the name t.scene and returns the record. A load error is reported as a non-fatal
// failure and a default LoadedScene comes back, so the rest of the test still runs and its field
// checks fail visibly instead of std::get throwing.
LoadedScene load_text(std::string_view text) {
  LoadResult r = parse_preset(text, "t.scene");
  if (auto* err = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *err;
    return {};
  }
  return std::get<LoadedScene>(r);
}

// The mirror of load_text: returns the loader's message. If the text loads, it flags a failure and
// returns an empty string, which then mismatches any expected message.
std::string load_error(std::string_view text, std::string_view path = "t.scene") {
  LoadResult r = parse_preset(text, path);
  if (auto* err = std::get_if<std::string>(&r)) return *err;
  ADD_FAILURE() << "loaded";
  return {};
}

// Splits on newlines with getline, so a final newline adds no empty entry and any '\r' stays at
// the end of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each recipe name alone must reproduce that recipe's record, and chip_t and cube_mat come back as
// 0 and 8 when the file omits them.
TEST(LoadPreset, RecipeAloneGivesTheRecipesStartingRecord) {
  for (Recipe r : kRecipes) {
    SCOPED_TRACE(std::string(recipe_name(r)));
    const LoadedScene got = load_text("recipe=" + std::string(recipe_name(r)));
    EXPECT_EQ(got.chip_t, 0.0f);
    EXPECT_EQ(got.cube_mat, 8u);
    // differing compares the bit patterns of every walked field, code-only ones included, so an
    // empty list means bit-for-bit equality; the expected LoadedScene leaves chip_t and cube_mat
    // at its own defaults.
    EXPECT_EQ(differing(got, LoadedScene{r, recipe_scene(r)}), std::vector<std::string>{});
  }
}

TEST(LoadPreset, ValuesThatDoNotParseLeaveTheRecipesValue) {
  // The tyre studio starts with seed 1 and no floor.
  const GemScene tire = tire_scene();
  // Asserted first because every row below assumes seed 1, floor off and the recipe's yaw as the
  // fallback; if the studio changed them, the table would check nothing.
  ASSERT_EQ(tire.params.seed, 1u);
  ASSERT_FALSE(tire.floor_on);
  struct Case {
    std::string line;
    uint32_t seed;
    bool floor_on;
    float yaw;
  };
  const float yaw = tire.camera.yaw;
  // Rows that fail to parse keep the tire values. Unsigned values take an optional '+' but no '-',
  // no fraction, no trailing text and no empty value, and 4294967296 is one past the largest u32.
  // Spaces and tabs around key and value are trimmed. Only lowercase true and false count as
  // booleans. Floats take exponents and a leading dot but not hex or units, and the value runs
  // from the first '='.
  const std::vector<Case> cases = {
      {"params.seed=+3", 3, false, yaw},
      {"params.seed=3", 3, false, yaw},
      {"params.seed=-3", 1, false, yaw},
      {"params.seed=3.0", 1, false, yaw},
      {"params.seed=3x", 1, false, yaw},
      {"params.seed=", 1, false, yaw},
      {"params.seed=4294967296", 1, false, yaw},
      {"params.seed=4294967295", 4294967295u, false, yaw},
      {"  params.seed =  3  ", 3, false, yaw},
      {"\tparams.seed\t=\t3", 3, false, yaw},
      {"floor_on=TRUE", 1, false, yaw},
      {"floor_on=1", 1, false, yaw},
      {"floor_on=True", 1, false, yaw},
      {"floor_on=true", 1, true, yaw},
      {"floor_on= true ", 1, true, yaw},
      {"camera.yaw=1e0", 1, false, 1.0f},
      {"camera.yaw=-.5", 1, false, -0.5f},
      {"camera.yaw=2.05", 1, false, 2.05f},
      {"camera.yaw=1.5 rad", 1, false, yaw},
      {"camera.yaw=0x1p1", 1, false, yaw},
      {"camera.yaw=1=2", 1, false, yaw},  // the value is "1=2"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const LoadedScene got = load_text("recipe=tire\n" + c.line + "\n");
    EXPECT_EQ(got.scene.params.seed, c.seed);
    EXPECT_EQ(got.scene.floor_on, c.floor_on);
    // Compared as bits, so a sign difference that float equality hides would still show, and 2.05f
    // must parse to exactly the literal's float.
    EXPECT_EQ(std::bit_cast<uint32_t>(got.scene.camera.yaw), std::bit_cast<uint32_t>(c.yaw));
  }
  // Lowercase false is accepted too and sets the flag off.
  EXPECT_FALSE(load_text("recipe=gem\nfloor_on=false").scene.floor_on);
}

// Out-of-range text still loads as a number: 1e39 is beyond the largest float and becomes +inf,
// 1e-50 is below the smallest subnormal and becomes 0, and -0 keeps its sign.
TEST(LoadPreset, NanInfinityAndExtremesAreNumbers) {
  const LoadedScene got = load_text(
      "recipe=gem\ncamera.yaw=nan\ncamera.pitch=-inf\nfocus=1e39\naperture=1e-50\ncamera.distance=-0\n");
  EXPECT_TRUE(std::isnan(got.scene.camera.yaw));
  EXPECT_EQ(got.scene.camera.pitch, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(got.scene.focus, std::numeric_limits<float>::infinity());
  EXPECT_EQ(got.scene.aperture, 0.0f);
  EXPECT_TRUE(std::signbit(got.scene.camera.distance));
}

TEST(LoadPreset, CommentsBlankLinesAndLinesWithoutEqualsAreSkipped) {
  // Only a '#' as the first non-blank character makes a comment, so the commented yaw and seed
  // keep gem's values; a line without '=' and unknown keys change nothing.
  const LoadedScene got = load_text(
      "# camera.yaw=2\n"
      "   # params.seed=5\n"
      "\n"
      "   \n"
      "recipe=gem\n"
      "camera.pitch#=0.5\n"  // an ordinary line whose key contains '#': unknown, ignored
      "just some words\n"
      "exposure=2\n"
      "exposure=3\n"  // the last occurrence wins
      "no.such.key=4\n"
      "Exposure=9\n");  // keys are case-sensitive
  const GemScene gem = gem_scene();
  EXPECT_EQ(got.scene.camera.yaw, gem.camera.yaw);
  EXPECT_EQ(got.scene.params.seed, gem.params.seed);
  EXPECT_EQ(got.scene.camera.pitch, gem.camera.pitch);
  EXPECT_EQ(got.scene.exposure, 3.0f);
}

// Rewrites every '\n' as '\r\n'; the loader has to drop the carriage returns, since both texts
// must load to the same record.
TEST(LoadPreset, WindowsFilesLoadLikeUnixOnes) {
  // preset_text takes the cube_mat (12) before chip_t (0.25).
  const std::string unix_text = preset_text(Recipe::tire, tire_scene(), 12, 0.25f);
  std::string dos_text;
  for (char c : unix_text) {
    if (c == '\n') dos_text += '\r';
    dos_text += c;
  }
  EXPECT_EQ(differing(load_text(dos_text), load_text(unix_text)), std::vector<std::string>{});
  // Pins the saved 12 directly, which comparing the two loads with each other would not do.
  EXPECT_EQ(load_text(dos_text).cube_mat, 12u);
  // Notepad's byte-order mark in front of the first key.
  EXPECT_EQ(load_text("\xEF\xBB\xBFrecipe=jelly\r\n").recipe, Recipe::jelly);
}

// bg_vertical, metal_gloss, sell_b.x, grain_seed and decal_rect.z all appear in the file, yet the
// loaded record equals the plain tire recipe, code-only fields included.
TEST(LoadPreset, FileKnobsCannotSetCodeOnlyFields) {
  // The recipe supplies them: a file that names them changes nothing.
  const LoadedScene got =
      load_text("recipe=tire\nbg_vertical=0\nmetal_gloss=5\nsell_b.x=9\ngrain_seed=3\ndecal_rect.z=1\n");
  EXPECT_EQ(differing(got, LoadedScene{Recipe::tire, recipe_scene(Recipe::tire)}), std::vector<std::string>{});
}

// Each glass name from kGlasses sets the glass string and both coefficient vectors, sell_b and
// sell_c, from that table entry.
TEST(LoadPreset, GlassKeyAppliesThePreset) {
  for (const Glass& g : kGlasses) {
    SCOPED_TRACE(std::string(g.name));
    const LoadedScene got = load_text("recipe=gem\nglass=" + std::string(g.name));
    EXPECT_EQ(got.scene.glass, g.name);
    EXPECT_EQ(got.scene.sell_b, g.b);
    EXPECT_EQ(got.scene.sell_c, g.c);
  }
  // Without a glass line the recipe's glass stays.
  EXPECT_EQ(load_text("recipe=blank").scene.glass, "N-BK7");
}

// Every message starts with the path given to the loader. A recipe must appear uncommented and
// match a name exactly. A later unknown recipe line replaces an earlier good one, so the fourth
// row's gem is lost. An unknown glass is quoted, even when empty.
TEST(LoadPreset, ErrorsNameTheFile) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", "dir/x.scene: missing/unknown recipe"},
      {"exposure=2\n", "dir/x.scene: missing/unknown recipe"},
      {"recipe=Gem\n", "dir/x.scene: missing/unknown recipe"},
      {"recipe=gem \n recipe = nope\n", "dir/x.scene: missing/unknown recipe"},
      {"# recipe=gem\n", "dir/x.scene: missing/unknown recipe"},
      {"recipe=gem\nglass=bk7\n", "dir/x.scene: unknown glass 'bk7'"},
      {"recipe=gem\nglass=\n", "dir/x.scene: unknown glass ''"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_error(c.text, "dir/x.scene"), c.want) << c.text;
}

// A missing file reports the path followed by the system's reason text; for a directory, only the
// 'path: ' prefix is checked.
TEST(LoadPreset, UnreadableFileGivesPathAndReason) {
  test::TempDir dir;
  LoadResult missing = load_preset(dir.file("absent.scene"));
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), dir.file("absent.scene") + ": No such file or directory");

  LoadResult directory = load_preset(dir.path().string());
  ASSERT_TRUE(std::holds_alternative<std::string>(directory));
  EXPECT_EQ(std::get<std::string>(directory).rfind(dir.path().string() + ": ", 0), 0u);
}

// The default record writes 251 lines: a header comment, recipe, glass, chip_t and cube_mat, then
// each walked field. GemScene{} itself carries glass diamond and floor_on true.
TEST(SavePreset, DefaultRecordWritesTheDocumentedLines) {
  const std::vector<std::string> lines = lines_of(preset_text(Recipe::gem, GemScene{}, 8, 0.0f));
  ASSERT_EQ(lines.size(), 251u);
  EXPECT_EQ(lines[0], "# morvane studio scene");
  EXPECT_EQ(lines[1], "recipe=gem");
  EXPECT_EQ(lines[2], "glass=diamond");
  EXPECT_EQ(lines[3], "chip_t=0");
  EXPECT_EQ(lines[4], "cube_mat=8");
  EXPECT_EQ(lines[250], "render.bloom=0");
  // Spot checks of the text form: values are written in short decimal, as 1.5708 and 1000000000,
  // and booleans as true and false.
  for (const char* want : {"camera.yaw=1.5708", "camera.fov_y=0.38397244", "set.gobo.pool_far=1000000000",
                           "floor_on=true", "shade_clay=false", "params.frost=0.0016", "set.sun_dir.x=-0.7",
                           "floor_gloss=400", "render.samples=1024", "light0.pos.x=-3.4"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  // Starts at index 3 because the header has no '=' (npos + 1 gives position 0, the whole line),
  // and recipe=gem and glass=diamond contain 'e'. Boolean values are skipped for the same letter.
  // Every other value must be plain decimal with no exponent.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::string value = lines[i].substr(lines[i].find('=') + 1);
    if (value != "true" && value != "false") {
      EXPECT_EQ(value.find_first_of("eE"), std::string::npos) << lines[i];
    }
  }
}

TEST(SavePreset, EveryRecipeRoundTripsBitForBit) {
  // Values chosen to stress the text form: -0, subnormals, huge, inf and
  // long fractions, on top of each recipe's own record.
  for (Recipe r : kRecipes) {
    SCOPED_TRACE(std::string(recipe_name(r)));
    // Starts from the recipe's record so the code-only fields, which the file does not carry,
    // still match on reload.
    GemScene s = recipe_scene(r);
    s.camera.pitch = -0.0f;
    s.aperture = std::numeric_limits<float>::denorm_min();
    s.set.gobo.pool_far = std::numeric_limits<float>::max();
    s.smoke_t = std::numeric_limits<float>::infinity();
    s.params.wave = 0.1f + 0.2f;
    s.params.seed = 4294967295u;
    s.shade_clay = true;
    // The braced order is recipe, scene, chip_t, cube_mat, the reverse of preset_text's last two
    // arguments.
    const LoadedScene want{r, s, 0.73f, 29};
    const LoadedScene got = load_text(preset_text(r, s, 29, 0.73f));
    EXPECT_EQ(differing(got, want), std::vector<std::string>{});
  }
}

// bg_vertical and haze are changed but come back as gem's 0 and zero vector, so the file does not
// carry them; exposure, a file knob, keeps 2.5.
TEST(SavePreset, CodeOnlyFieldsComeBackFromTheRecipe) {
  GemScene s = gem_scene();
  s.bg_vertical = 1.0f;
  s.haze = {1, 2, 3, 4};
  s.exposure = 2.5f;
  const LoadedScene got = load_text(preset_text(Recipe::gem, s, 8, 0.0f));
  EXPECT_EQ(got.scene.bg_vertical, 0.0f);
  EXPECT_EQ(got.scene.haze, Vec4{});
  EXPECT_EQ(got.scene.exposure, 2.5f);
}

TEST(SavePreset, CreatesMissingFoldersAndReportsWriteErrors) {
  test::TempDir dir;
  const std::string nested = dir.file("a/b/c/work.scene");
  // save_preset takes recipe, record, cube_mat, path and chip_t. It returns nullopt on success and
  // creates the missing folders a/b/c first.
  EXPECT_EQ(save_preset(Recipe::jelly, jelly_scene(), 8, nested, 0.0f), std::nullopt);
  LoadResult back = load_preset(nested);
  ASSERT_TRUE(std::holds_alternative<LoadedScene>(back));
  EXPECT_EQ(std::get<LoadedScene>(back).recipe, Recipe::jelly);

  // A folder in the way of the file, and a file in the way of a folder.
  auto err = save_preset(Recipe::gem, GemScene{}, 8, dir.file("a/b"), 0.0f);
  ASSERT_TRUE(err.has_value());
  // The error names the path it failed on.
  EXPECT_NE(err->find(dir.file("a/b")), std::string::npos) << *err;
  err = save_preset(Recipe::gem, GemScene{}, 8, nested + "/under.scene", 0.0f);
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->find(nested), std::string::npos) << *err;
}

// with_final_samples lifts render.samples to at least 4000: 1024 and 800 become 4000, 4000 stays,
// and 6000 stays 6000.
TEST(SceneNew, StartingSamplesAreRaisedButNeverLowered) {
  struct Case {
    uint32_t samples, want;
  };
  for (Case c : {Case{1024, 4000}, Case{800, 4000}, Case{4000, 4000}, Case{6000, 6000}}) {
    GemScene s;
    s.render.samples = c.samples;
    EXPECT_EQ(with_final_samples(s).render.samples, c.want) << c.samples;
  }
}

TEST(SceneNew, WritesTheRecipeWithFinalSamplesOrNamesTheProblem) {
  test::TempDir dir;
  const std::string path = dir.file("scenes/can.scene");
  // save_recipe_preset writes a recipe by name with final samples, so can's own 2000 comes back as
  // 4000.
  EXPECT_EQ(save_recipe_preset("can", path), std::nullopt);
  LoadResult back = load_preset(path);
  ASSERT_TRUE(std::holds_alternative<LoadedScene>(back));
  const LoadedScene& got = std::get<LoadedScene>(back);
  EXPECT_EQ(got.recipe, Recipe::can);
  EXPECT_EQ(got.scene.render.samples, 4000u);

  // A name that does not match exactly is refused before anything is written.
  auto unknown = save_recipe_preset("Can", dir.file("x.scene"));
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->rfind("unknown recipe", 0), 0u) << *unknown;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.scene")));

  // A directory as the target gives a write error.
  auto unwritable = save_recipe_preset("can", dir.path().string());
  ASSERT_TRUE(unwritable.has_value());
  EXPECT_EQ(unwritable->rfind("write preset: ", 0), 0u) << *unwritable;
}

// Edits of a scene file (the agent server's set_scene_knobs): checked as
// strictly as the loader's kinds allow, applied in place, all or nothing.
TEST(EditPreset, ValuesAreCheckedByTheLoadersKindsAndNamed) {
  struct Case {
    std::string key, value;
    // The canonical text the edit would save is the shortest form: 0.80 gives 0.8, 1e0 gives 1, +3
    // gives 3 and nan gives NaN.
    const char* want;  // the saved form, or nullptr when refused
  };
  const Case cases[] = {
      {"camera.yaw", "0.80", "0.8"},      {"camera.yaw", "1e0", "1"},     {"camera.yaw", "nan", "NaN"},
      {"camera.yaw", "fast", nullptr},    {"params.seed", "+3", "3"},     {"params.seed", "-3", nullptr},
      {"params.seed", "3.0", nullptr},    {"floor_on", "false", "false"}, {"floor_on", "TRUE", nullptr},
      {"recipe", "tire", "tire"},         {"recipe", "Gem", nullptr},     {"glass", "diamond", "diamond"},
      {"glass", "flint", nullptr},        {"camera.yawn", "1", nullptr},  {"decal_rect.x", "1", nullptr},
  };
  // check_knob is stricter than the loader, which falls back silently: every refusal is an error
  // message quoting the key. Unknown keys, code-only keys such as decal_rect.x, and recipe or
  // glass names outside their lists are all refused.
  for (const Case& c : cases) {
    auto r = check_knob(c.key, c.value);
    if (c.want) {
      ASSERT_TRUE(std::holds_alternative<KnobValue>(r)) << c.key << "=" << c.value << ": " << std::get<std::string>(r);
      EXPECT_EQ(std::get<KnobValue>(r).text, c.want) << c.key;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.key << "=" << c.value;
      EXPECT_NE(std::get<std::string>(r).find("'" + c.key + "'"), std::string::npos) << std::get<std::string>(r);
    }
  }
}

TEST(EditPreset, ReplacesTheLineTheLoaderReadsKeepsTheRestAndRefusesWhole) {
  const std::string text = "# mine\nrecipe=gem\ncamera.yaw=1\n  camera.yaw = 2 \nexposure=1.5\n";
  // The text holds camera.yaw twice. The edit rewrites the second one, the one loading uses, in
  // bare key=value form and leaves the first. It appends grade_sat because it is absent, and keeps
  // exposure because 1.5 is already its value.
  auto r = edit_preset(text, "t.scene", {{"camera.yaw", "0.5"}, {"grade_sat", "1.1"}, {"exposure", "1.5"}});
  ASSERT_TRUE(std::holds_alternative<EditedPreset>(r)) << std::get<std::string>(r);
  const EditedPreset& e = std::get<EditedPreset>(r);
  EXPECT_EQ(e.text, "# mine\nrecipe=gem\ncamera.yaw=1\ncamera.yaw=0.5\nexposure=1.5\ngrade_sat=1.1\n");
  ASSERT_EQ(e.changes.size(), 2u);  // exposure kept its value
  EXPECT_EQ(e.changes[0].key, "camera.yaw");
  EXPECT_EQ(e.changes[0].before, "2");
  EXPECT_EQ(e.changes[0].after, "0.5");
  // An appended key's before value is the recipe's value in shortest text.
  EXPECT_EQ(e.changes[1].before, text::shortest(recipe_scene(Recipe::gem).grade_sat));
  EXPECT_EQ(load_text(e.text).scene.camera.yaw, 0.5f);

  // One bad value refuses the whole set, including the valid yaw, and the error names the bad key.
  auto bad = edit_preset(text, "t.scene", {{"camera.yaw", "0.5"}, {"render.width", "wide"}});
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_NE(std::get<std::string>(bad).find("'render.width'"), std::string::npos);
  // Text with no recipe line cannot be edited.
  EXPECT_TRUE(std::holds_alternative<std::string>(edit_preset("camera.yaw=1\n", "t.scene", {{"camera.yaw", "2"}})));
}

}  // namespace
}  // namespace morvane::scene
