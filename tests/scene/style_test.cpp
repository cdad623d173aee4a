// Style and format files: the front-matter reader, the records built from
// a map, Style::apply and the loaders with their fallbacks.
#include "scene/style.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace morvane::presets {
namespace {

using scene::Vec3;

// Creates the parent folders first, or uses the current folder when the path has none, so nested
// paths such as styles/warm.md can be written. Binary mode writes the text with no newline
// translation. The temporary stream closes and flushes at the end of the statement, so the file is
// complete before the next line reads it.
void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each case pairs raw text with the expected map, or nullopt when no opening line is found.
// Reading starts at the first line that is exactly three dashes once trimmed, and stops at the
// next such line or at the end of the text. Each line splits at its first colon, and both sides
// are trimmed.
TEST(FrontMatter, ReadsTheLinesBetweenTheMarkers) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<FrontMatter> want;
  };
  const Case cases[] = {
      {"plain", "---\nexposure: 2.5\ngrade_wb: 1, 0.9, 0.8\n---\nbody: ignored\n",
       FrontMatter{{"exposure", "2.5"}, {"grade_wb", "1, 0.9, 0.8"}}},
      {"no closing line reads to the end", "---\na: 1\nb: 2", FrontMatter{{"a", "1"}, {"b", "2"}}},
      {"text before the opening line", "# Title\nintro: not read\n  ---  \nkey: v\n---\n", FrontMatter{{"key", "v"}}},
      {"later duplicate wins, lines without a colon skipped", "---\nk: 1\njunk\nk: 2\n---\n", FrontMatter{{"k", "2"}}},
      {"value keeps its later colons, both sides trimmed", "---\n  aspect \t:  9:16  \n---\n",
       FrontMatter{{"aspect", "9:16"}}},
      {"carriage returns are white space", "---\r\nfps: 24\r\n---\r\n", FrontMatter{{"fps", "24"}}},
      {"a byte-order mark does not hide the opening line", "\xEF\xBB\xBF---\na: 1\n---\nb: 2\n", FrontMatter{{"a", "1"}}},
      {"empty key and value", "---\n:\n---", FrontMatter{{"", ""}}},
      {"no opening line", "exposure: 2\n", std::nullopt},
      {"empty text", "", std::nullopt},
      {"a marker with other text is no marker", "--- x\na: 1\n", std::nullopt},
  };
  // The case name is streamed into the failure message, so a failing row can be told apart from
  // the others in the loop.
  for (const Case& c : cases) EXPECT_EQ(parse_frontmatter(c.text), c.want) << c.name;
}

// Keys the text does not name stay unset, so the expected Style sets only these two fields and
// leaves every other optional empty.
TEST(StyleFromMap, TheExampleSetsExposureAndWhiteBalanceOnly) {
  Style want;
  want.exposure = 2.5f;
  want.grade_wb = Vec3{1.0f, 0.9f, 0.8f};
  EXPECT_EQ(style_from_map(*parse_frontmatter("---\nexposure: 2.5\ngrade_wb: 1, 0.9, 0.8\n---\n")), want);
}

TEST(StyleFromMap, ValueForms) {
  struct Case {
    const char* value;
    std::optional<Vec3> want;
  };
  // A vector needs exactly three finite numbers among its comma-separated items. The x item is
  // passed over, so the first row yields 1, 0.9, 0.8. Two numbers, four numbers, a NaN and empty
  // text all leave the field unset.
  const Case vectors[] = {
      {"1, x, 0.9, 0.8", Vec3{1.0f, 0.9f, 0.8f}},
      {" 0.1,0.2 , 0.3 ", Vec3{0.1f, 0.2f, 0.3f}},
      {"1, 2", std::nullopt},
      {"1, 2, 3, 4", std::nullopt},
      {"nan, 1, 2", std::nullopt},  // only finite numbers count
      {"", std::nullopt},
  };
  for (const Case& c : vectors)
    EXPECT_EQ(style_from_map({{"grade_wb", c.value}}).grade_wb, c.want) << c.value;

  // Scalars are trimmed before parsing. A word, or 1e99, which is beyond the float range, leaves
  // exposure unset instead of clamping it.
  EXPECT_EQ(style_from_map({{"exposure", " 3 "}}).exposure, 3.0f);
  EXPECT_EQ(style_from_map({{"exposure", "bright"}}).exposure, std::nullopt);
  EXPECT_EQ(style_from_map({{"exposure", "1e99"}}).exposure, std::nullopt);
  // Key matching is case-sensitive, so a differently cased key sets nothing and the whole Style
  // equals the default.
  EXPECT_EQ(style_from_map({{"Exposure", "3"}}), Style{});  // keys are exact

  // Only the words 1, on, yes and true turn a flag on, and only after trimming and in lower case.
  // Any other value that is present, including TRUE, Yes and empty text, turns it off. Only a
  // missing key leaves the flag unset.
  for (const char* on : {"1", "on", "yes", "true", " true "})
    EXPECT_EQ(style_from_map({{"floor_on", on}}).floor_on, true) << on;
  for (const char* off : {"no", "0", "TRUE", "Yes", ""})
    EXPECT_EQ(style_from_map({{"floor_on", off}}).floor_on, false) << off;
  EXPECT_EQ(style_from_map({}).floor_on, std::nullopt);

  struct GlassCase {
    const char* value;
    std::optional<std::string_view> want;
  };
  // The short lower-case names bk7 and sf11 map to N-BK7 and N-SF11, while stage, diamond and
  // emerald pass through unchanged. Upper case, the long name itself and unknown names leave glass
  // unset.
  const GlassCase glasses[] = {{"bk7", "N-BK7"},     {"sf11", "N-SF11"},   {"stage", "stage"},
                               {"diamond", "diamond"}, {"emerald", "emerald"}, {"BK7", std::nullopt},
                               {"N-BK7", std::nullopt}, {"glass", std::nullopt}};
  for (const GlassCase& c : glasses) EXPECT_EQ(style_from_map({{"glass", c.value}}).glass, c.want) << c.value;
}

// Applying a default Style must leave the record equal to the untouched copy, so no field is
// written unless it was set.
TEST(StyleApply, WritesOnlyTheSetFields) {
  const scene::GemScene original = scene::GemScene::petrol();
  scene::GemScene record = original;
  Style::apply(Style{}, record);
  EXPECT_EQ(record, original);

  // Each key here changes only its own fields, plus the side effects that the expected record
  // below lists by hand.
  Style s = style_from_map({{"exposure", "2.5"},
                            {"floor_tint", "0.1, 0.2, 0.3"},
                            {"gem_absorb_hi", "1, 2, 3"},
                            {"glass", "bk7"},
                            {"floor_on", "no"},
                            {"light_key", "7, 8, 9"},
                            {"light_top", "1, 1, 1"}});
  Style::apply(s, record);
  scene::GemScene want = original;
  want.exposure = 2.5f;
  want.set.floor_tint = {0.1f, 0.2f, 0.3f};
  want.gem_absorb_hi = {1.0f, 2.0f, 3.0f};
  // The map never names gem_grad, yet the expected record has it at 1 once gem_absorb_hi is
  // applied.
  want.gem_grad = 1.0f;
  // Choosing bk7 stores the long glass name and also writes that glass's sell_b and sell_c
  // triples, which are compared here as exact float values.
  want.glass = "N-BK7";
  want.sell_b = {1.0396122f, 0.23179235f, 1.0104694f};
  want.sell_c = {0.0060007f, 0.020017914f, 103.56065f};
  want.floor_on = false;
  // light_key writes slot 0 and light_top writes slot 3. The other slots keep the petrol record's
  // radiance.
  want.lights[0].radiance = {7.0f, 8.0f, 9.0f};
  want.lights[3].radiance = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(record, want);
}

// light_size multiplies half_w and half_h of every slot and leaves positions alone. It must not
// undo the colour that light_fill writes to slot 1 in the same Style.
TEST(StyleApply, LightSizeScalesEverySlotAfterTheColours) {
  scene::GemScene record;
  const scene::GemScene original = record;
  Style::apply(style_from_map({{"light_size", "2"}, {"light_fill", "1, 2, 3"}}), record);
  // Exact float equality is valid here, because doubling a finite float is exact.
  for (std::size_t k = 0; k < scene::kLightSlots; ++k) {
    EXPECT_EQ(record.lights[k].half_w, original.lights[k].half_w * 2.0f) << k;
    EXPECT_EQ(record.lights[k].half_h, original.lights[k].half_h * 2.0f) << k;
    EXPECT_EQ(record.lights[k].pos, original.lights[k].pos) << k;
  }
  EXPECT_EQ(record.lights[1].radiance, (Vec3{1.0f, 2.0f, 3.0f}));
}

// An aspect is two finite numbers around a single colon, with white space allowed on both sides. A
// bare number, a non-numeric side, a third part and empty text all leave it unset.
TEST(FormatFromMap, AspectFpsAndMotionBlur) {
  struct Case {
    const char* aspect;
    std::optional<Format::Aspect> want;
  };
  const Case aspects[] = {{"9:16", Format::Aspect{9.0f, 16.0f}},
                          {" 1 : 64 ", Format::Aspect{1.0f, 64.0f}},
                          {"2.39:1", Format::Aspect{2.39f, 1.0f}},
                          {"16", std::nullopt},
                          {"x:16", std::nullopt},
                          {"9:16:2", std::nullopt},
                          {"", std::nullopt}};
  for (const Case& c : aspects) EXPECT_EQ(format_from_map({{"aspect", c.aspect}}).aspect, c.want) << c.aspect;

  // fps takes a trimmed unsigned integer with an optional plus sign. A negative value, a decimal,
  // one past the largest 32-bit unsigned value, and a word all leave it unset.
  EXPECT_EQ(format_from_map({{"fps", "24"}}).fps, 24u);
  EXPECT_EQ(format_from_map({{"fps", " +30 "}}).fps, 30u);
  for (const char* bad : {"-1", "24.0", "4294967296", "fast"})
    EXPECT_EQ(format_from_map({{"fps", bad}}).fps, std::nullopt) << bad;
  // motion_blur uses the same flag words as floor_on, and off is not an on word, so it gives
  // false.
  EXPECT_EQ(format_from_map({{"motion_blur", "on"}}).motion_blur, true);
  EXPECT_EQ(format_from_map({{"motion_blur", "off"}}).motion_blur, false);
  EXPECT_EQ(format_from_map({}), Format{});
}

// A plain name is non-empty and does not start with a dot. Every byte must be an ASCII letter,
// digit, dot, underscore or dash, so path separators, white space, colons and other bytes are all
// refused.
TEST(PlainNames, OnlyLettersDigitsDotsUnderscoresAndDashes) {
  for (const char* ok : {"product-studio-grey", "v1.2", "A_b", "x"}) EXPECT_TRUE(is_plain_name(ok)) << ok;
  for (const char* bad : {"", ".hidden", "..", "../x", "a/b", "a\\b", "a b", "a\nb", "caf\xC3\xA9", "a:b"})
    EXPECT_FALSE(is_plain_name(bad)) << bad;
}

// Files are written with relative paths, so the loaders must look in styles and formats under the
// current folder that InTempDir provides.
TEST(Loaders, ReadNamedFilesAndFallBackToNothing) {
  testing::InTempDir dir;
  write("styles/warm.md", "---\nexposure: 2.5\n---\n");
  write("styles/plain.md", "no front matter here\n");
  write("styles/.hidden.md", "---\nexposure: 9\n---\n");
  write("secret.md", "---\nexposure: 9\n---\n");
  write("formats/tall.md", "---\naspect: 9:16\nfps: 24\nmotion_blur: yes\n---\n");
  // A folder that carries the .md name checks that only a regular file is read.
  std::filesystem::create_directories("styles/folder.md");

  Style warm;
  warm.exposure = 2.5f;
  EXPECT_EQ(load_style("warm"), warm);
  // Every failure gives the default Style rather than an error. This covers a missing file, a file
  // with no front matter, names refused by is_plain_name, a folder, and a name given with its
  // extension.
  for (const char* missing : {"nope", "plain", ".hidden", "../secret", "", "folder", "warm.md"})
    EXPECT_EQ(load_style(missing), Style{}) << missing;

  Format tall;
  tall.aspect = Format::Aspect{9.0f, 16.0f};
  tall.fps = 24;
  tall.motion_blur = true;
  EXPECT_EQ(load_format("tall"), tall);
  EXPECT_EQ(load_format("wide"), Format{});
  // A path that leads out of formats is refused, even though the file it points at exists and
  // holds front matter.
  EXPECT_EQ(load_format("../styles/warm"), Format{});
}

}  // namespace
}  // namespace morvane::presets
