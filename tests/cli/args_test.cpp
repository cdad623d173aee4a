/*
 * Checks the argument helpers: strict parsers for unsigned and real numbers, size pairs, and
 * lookup of flags and their positional values in an Args list. The parsers return nullopt, never a
 * partial result, when the text has any extra character, space or sign they don't accept. The
 * typed *_at helpers return the caller's default in that case, or when the position is past the
 * end. Positions are counted from a flag's index, so lookups compose as find_flag, then
 * positional.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane::cli {
namespace {

// Only decimal digits, with at most one leading '+'. Leading zeros are allowed, and 4294967295
// (2^32 − 1) is the largest value accepted. One more is refused, not wrapped, as are whitespace,
// minus and exponents.
TEST(ParseU32, DigitsWithOptionalPlusOnly) {
  struct Case { const char* text; std::optional<uint32_t> want; };
  const Case cases[] = {
      {"64", 64u},           {"+64", 64u},       {"0", 0u},          {"00012", 12u},
      {"4294967295", 4294967295u},               {"4294967296", std::nullopt},
      {"-64", std::nullopt}, {"64x", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"-", std::nullopt},   {" 64", std::nullopt}, {"64 ", std::nullopt}, {"++1", std::nullopt},
      {"1e3", std::nullopt}, {"--draft", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_u32(c.text), c.want) << '"' << c.text << '"';
}

TEST(ParseU64, TakesValuesBeyond32Bits) {
  EXPECT_EQ(parse_u64("20000000000"), 20000000000ull);
  // 18446744073709551616 is 2^64, one past the largest 64-bit value.
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u64("-1"), std::nullopt);
}

// Overflow gives a signed infinity (1e400) and underflow gives 0, not a failure. Hex, spaces,
// trailing text, doubled signs, a partial "infinit" and nan(1) are refused. NaN is checked apart,
// because NaN never compares equal.
TEST(ParseReal, DecimalTextSignExponentAndSpelledSpecials) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { const char* text; std::optional<double> want; };
  const Case cases[] = {
      {"1.5", 1.5},     {"-2", -2.0},      {"+3.5", 3.5},   {"1e3", 1000.0},  {"2.5E-1", 0.25},
      {".5", 0.5},      {"5.", 5.0},       {"inf", inf},    {"-Infinity", -inf}, {"INF", inf},
      {"1e400", inf},   {"-1e400", -inf},  {"1e-400", 0.0},
      {"", std::nullopt}, {"-", std::nullopt}, {"abc", std::nullopt}, {"1.5x", std::nullopt},
      {"0x10", std::nullopt}, {" 1", std::nullopt}, {"nan(1)", std::nullopt}, {"+-1", std::nullopt},
      {"infinit", std::nullopt}, {"e5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_real(c.text), c.want) << '"' << c.text << '"';
  for (const char* nan : {"nan", "NaN", "-nan", "NAN"}) {
    auto v = parse_real(nan);
    ASSERT_TRUE(v.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*v)) << nan;
  }
}

TEST(ParseF32, NarrowsFromDouble) {
  // 1e39 fits a double but exceeds the float maximum of about 3.4e38, so narrowing yields
  // infinity.
  EXPECT_EQ(parse_f32("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("0.1"), 0.1f);
}

// A null or unparsable side gives nullopt, so the caller keeps its earlier size.
TEST(ParseSize, OnlyBothNumbersReplaceTheSize) {
  const std::string w = "1920", h = "1080", bad = "10x";
  EXPECT_EQ(parse_size(&w, &h), (std::pair<uint32_t, uint32_t>{1920, 1080}));
  EXPECT_EQ(parse_size(&w, nullptr), std::nullopt);
  EXPECT_EQ(parse_size(&w, &bad), std::nullopt);
  EXPECT_EQ(parse_size(&bad, &h), std::nullopt);
}

// find_flag returns the first match, index 1. positional(args, at, n) reads args[at + n], so n = 3
// reaches "b" past the second "--x", and n = 4 runs off the end, giving nullptr.
TEST(Positional, CountsFromTheFirstOccurrenceOfTheFlag) {
  const Args args = {"morvane", "--x", "a", "--x", "b"};
  auto at = find_flag(args, "--x");
  ASSERT_EQ(at, 1u);
  EXPECT_EQ(*positional(args, *at, 1), "a");
  EXPECT_EQ(*positional(args, *at, 3), "b");
  EXPECT_EQ(positional(args, *at, 4), nullptr);
  EXPECT_EQ(*value_after(args, "--x"), "a");
  EXPECT_EQ(value_after(args, "b"), nullptr);
  EXPECT_FALSE(has_flag(args, "--X"));  // case-sensitive, whole arguments
  EXPECT_FALSE(has_flag(args, "--"));
}

// Offset 2 holds "+64", giving 64. Offset 3 holds "64x", which fails to parse, and offset 9 is
// past the end; both give the default 7. real_at at offset 1 sees "out.png" and falls back to 0.5.
TEST(Positional, NumbersFallBackWhenAbsentOrUnparsable) {
  const Args args = {"morvane", "--cmd", "out.png", "+64", "64x"};
  EXPECT_EQ(u32_at(args, 1, 2, 7), 64u);
  EXPECT_EQ(u32_at(args, 1, 3, 7), 7u);
  EXPECT_EQ(u32_at(args, 1, 9, 7), 7u);
  EXPECT_EQ(real_at(args, 1, 2, 0.5), 64.0);
  EXPECT_EQ(real_at(args, 1, 1, 0.5), 0.5);
  EXPECT_EQ(text_at(args, 1, 1, "x"), "out.png");
  EXPECT_EQ(text_at(args, 1, 5, "x"), "x");
}

}  // namespace
}  // namespace morvane::cli
