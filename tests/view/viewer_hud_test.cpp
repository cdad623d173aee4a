// The status bar: its size rules, the darkening, the glyphs it relies on,
// and that drawing never leaves the image.
#include <gtest/gtest.h>

#include <vector>

#include "view/viewer_hud.h"

namespace morvane::viewer_hud {
namespace {

struct Img {
  uint32_t w, h;
  std::vector<uint8_t> px;
  Img(uint32_t width, uint32_t height, uint8_t fill) : w(width), h(height), px(size_t{width} * height * 3, fill) {}
  Canvas canvas() { return {px, w, h}; }
  Rgb at(uint32_t x, uint32_t y) const {
    const size_t i = (size_t{y} * w + x) * 3;
    return {px[i], px[i + 1], px[i + 2]};
  }
};

bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(Hud, BarSizeFollowsTheWidth) {
  struct Case { uint32_t width, rows; int32_t scale; };
  for (const Case c : {Case{506, 26, 1}, Case{699, 26, 1}, Case{700, 42, 2}, Case{760, 42, 2}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(bar_rows(c.width), c.rows);
    EXPECT_EQ(bar_scale(c.width), c.scale);
  }
}

TEST(Hud, DarkensExactlyTheBarRowsWithRounding) {
  struct Case { uint8_t in, out; };
  for (const Case c : {Case{200, 110}, Case{255, 140}, Case{1, 1}, Case{0, 0}, Case{10, 6}}) {
    SCOPED_TRACE(int(c.in));
    Img img(96, 72, c.in);
    stamp(img.canvas(), false, false, 0);
    EXPECT_EQ(img.at(95, 72 - 27).r, c.in);  // above the bar: untouched
    EXPECT_EQ(img.at(95, 72 - 26).r, c.out);  // first bar row, right of the text
    EXPECT_EQ(img.at(95, 71).b, c.out);
  }
}

TEST(Hud, PlayAndPauseMarksSitWhereTheBarSaysInTheirColours) {
  // Line 1 starts at (8s, top + 4): the play mark's first column is lit in
  // all seven rows; the pause mark is two columns wide on each side.
  Img playing(96, 72, 0);
  stamp(playing.canvas(), true, false, 0.5f);
  const uint32_t top = 72 - 26;
  for (uint32_t r = 0; r < 7; ++r) EXPECT_TRUE(same(playing.at(8, top + 4 + r), kAccent)) << r;
  EXPECT_TRUE(same(playing.at(9, top + 4 + 3), kAccent));  // "####." row
  EXPECT_FALSE(same(playing.at(12, top + 4 + 3), kAccent));

  Img paused(96, 72, 0);
  stamp(paused.canvas(), false, false, 0);
  for (uint32_t r = 0; r < 7; ++r) {
    EXPECT_TRUE(same(paused.at(8, top + 4 + r), kDim));
    EXPECT_FALSE(same(paused.at(10, top + 4 + r), kDim));
    EXPECT_TRUE(same(paused.at(12, top + 4 + r), kDim));
  }
}

TEST(Hud, PercentIsRoundedAndTheClayReminderChangesLineTwo) {
  // The stamp equals the bar drawn by hand with the expected words.
  auto by_hand = [](bool clay, const char* state) {
    Img expect(760, 120, 40);
    Canvas c = expect.canvas();
    for (size_t i = size_t{120 - 42} * 760 * 3; i < expect.px.size(); ++i) expect.px[i] = 22;
    const int32_t x = text(c, 16, 120 - 42 + 4, ">", 2, kAccent);
    text(c, x + 6, 120 - 42 + 4, state, 2, kText);
    text(c, 16, 120 - 42 + 4 + 16,
         clay ? "SPACE=PLAY  R=RESET  C=CLAY.ON  P=SNAP" : "SPACE=PLAY  R=RESET  C=CLAY  P=SNAP", 2, kDim);
    return expect.px;
  };
  struct Case { float t; bool clay; const char* words; };
  for (const Case c : {Case{0.5f, false, "PLAYING 50%"}, Case{0.999f, true, "PLAYING 100%"},
                       Case{0.0f, false, "PLAYING 0%"}}) {
    SCOPED_TRACE(c.words);
    Img img(760, 120, 40);
    stamp(img.canvas(), true, c.clay, c.t);
    EXPECT_EQ(img.px, by_hand(c.clay, c.words));
  }
}

TEST(Hud, TextAdvancesAndClipsInsteadOfWrapping) {
  Img img(20, 10, 0);
  // Space 4, glyphs 6 per character, times the scale.
  EXPECT_EQ(text(img.canvas(), 0, 0, "A B", 1, kText), 16);
  EXPECT_EQ(text(img.canvas(), 0, 0, "A B", 2, kText), 32);
  // Unknown characters (and broken UTF-8) are blank but advance.
  Img blank(20, 10, 0);
  EXPECT_EQ(text(blank.canvas(), 0, 0, "\xC3\xA9~\xFF", 1, kText), 18);
  EXPECT_EQ(blank.px, std::vector<uint8_t>(blank.px.size(), 0));
  // Lower case draws the upper-case bitmaps.
  Img lower(20, 10, 0), upper(20, 10, 0);
  text(lower.canvas(), 1, 1, "ab", 1, kText);
  text(upper.canvas(), 1, 1, "AB", 1, kText);
  EXPECT_EQ(lower.px, upper.px);
  // Past the right edge and above the top: clipped, nothing wraps to row 0.
  Img edge(8, 8, 0);
  text(edge.canvas(), 5, -3, "MMMM", 1, kText);
  for (uint32_t x = 0; x < 5; ++x) EXPECT_TRUE(same(edge.at(x, 0), {0, 0, 0})) << x;
}

TEST(Hud, ShortImagesAndShortBuffersStayInBounds) {
  // Shorter than the bar: darkened whole, text clipped at the bottom.
  Img tiny(96, 10, 200);
  stamp(tiny.canvas(), true, true, 0.25f);
  for (uint32_t x = 40; x < 96; ++x) EXPECT_EQ(tiny.at(x, 0).r, 110);
  // A buffer that is shorter than its claimed size is never overrun.
  std::vector<uint8_t> buffer(96 * 30 * 3 + 64, 200);
  stamp({std::span(buffer).first(96 * 30 * 3), 96, 72}, true, false, 0.5f);
  for (size_t i = 96 * 30 * 3; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 200) << i;
}

}  // namespace
}  // namespace morvane::viewer_hud
