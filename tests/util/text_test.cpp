#include "util/text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace morvane::text {
namespace {

TEST(TextShortest, FixedNotationShortestRoundTrip) {
  struct Case { float v; const char* want; };
  const Case cases[] = {
      {1000000000.0f, "1000000000"},
      {0.0016f, "0.0016"},
      {0.38397244f, "0.38397244"},
      {1.5708f, "1.5708"},
      {0.1f, "0.1"},
      {-3.0f, "-3"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1e-7f, "0.0000001"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest(c.v), c.want);
}

TEST(TextShortest, EveryTextReadsBackBitForBit) {
  // Walk a spread of bit patterns, including subnormals and large values.
  for (uint32_t bits = 1; bits < 0x7f800000u; bits += 0x00a3f1u) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    std::string s = shortest(v);
    ASSERT_EQ(s.find('e'), std::string::npos) << s;
    float back = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), back);
    ASSERT_EQ(ec, std::errc{}) << s;
    ASSERT_EQ(p, s.data() + s.size());
    uint32_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    ASSERT_EQ(back_bits, bits) << s;
  }
}

TEST(TextShortest, DoubleWideningOfF32) {
  EXPECT_EQ(shortest(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(shortest(1.0), "1");
}

// User text quoted in a message: control characters become escapes, so it
// cannot move the cursor, recolour the terminal or start a forged line.
TEST(TextEscapeControls, ControlCharactersBecomeEscapesAndTheRestStays) {
  struct Case {
    std::string in;
    bool keep_line_feeds;
    std::string out;
  } cases[] = {
      {"plain name", false, "plain name"},
      {"caf\xc3\xa9 \xe2\x80\x94 ok", false, "caf\xc3\xa9 \xe2\x80\x94 ok"},  // UTF-8 kept
      {"a\x1b[2Jb", false, "a\\x1b[2Jb"},
      {"x\ninfo morvane::view: forged", false, "x\\ninfo morvane::view: forged"},
      {"tab\there\r", false, "tab\\there\\r"},
      {std::string("nul\0in", 6), false, "nul\\x00in"},
      {"del\x7f", false, "del\\x7f"},
      {"c1 \xc2\x9b" "31m", false, "c1 \\u009b31m"},  // the 8-bit CSI, UTF-8 encoded
      {"\xc2\xa0nbsp", false, "\xc2\xa0nbsp"},      // not a control character
      {"two\nlines\x1b", true, "two\nlines\\x1b"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::escape_controls(c.in, c.keep_line_feeds), c.out) << c.in;
}

}  // namespace
}  // namespace morvane::text
