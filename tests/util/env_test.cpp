/*
 * Tests for the environment helpers. on() counts a switch as set only when its text is exactly
 * "1". finite_f32_or() takes the fallback unless the whole text is one finite float.
 * finite_vec3_of() keeps the finite comma-separated pieces and wants exactly three of them. Each
 * case sets the variable, checks the result, and ends by unsetting it and checking the unset
 * result.
 */
#include "util/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvane::env {
namespace {

TEST(EnvOn, OnlyTheExactTextOneIsOn) {
  struct Case { const char* value; bool on; };
  // Spaces on either side and other truthy words are all off, so no trimming or word matching
  // happens.
  const Case cases[] = {{"1", true}, {"yes", false}, {"true", false}, {"1 ", false}, {" 1", false}, {"", false}};
  for (const Case& c : cases) {
    ::setenv("MORVANE_TEST_SWITCH", c.value, 1);
    EXPECT_EQ(on("MORVANE_TEST_SWITCH"), c.on) << '"' << c.value << '"';
  }
  ::unsetenv("MORVANE_TEST_SWITCH");
  EXPECT_FALSE(on("MORVANE_TEST_SWITCH"));
}

// Studio knobs: text that is not a finite number behaves as unset, so that a
// NaN or an infinity never reaches a camera or an integer conversion.
TEST(EnvKnob, NonFiniteAndUnparsableValuesTakeTheFallback) {
  struct Case { const char* value; float want; };
  // "1e99" overflows a float and takes the fallback of 7, just as NaN and infinity do; a sign or
  // an exponent still parses.
  const Case cases[] = {{"2.5", 2.5f},  {"-0.07", -0.07f}, {"+1e3", 1000.0f}, {"nan", 7.0f}, {"NaN", 7.0f},
                        {"inf", 7.0f},  {"-Infinity", 7.0f}, {"1e99", 7.0f},   {"abc", 7.0f}, {"", 7.0f},
                        {" 2", 7.0f},   {"2x", 7.0f}};
  for (const Case& c : cases) {
    ::setenv("MORVANE_TEST_KNOB", c.value, 1);
    EXPECT_EQ(finite_f32_or("MORVANE_TEST_KNOB", 7.0f), c.want) << '"' << c.value << '"';
  }
  ::unsetenv("MORVANE_TEST_KNOB");
  EXPECT_EQ(finite_f32_or("MORVANE_TEST_KNOB", 7.0f), 7.0f);
}

TEST(EnvKnob, VectorsNeedThreeFiniteNumbers) {
  struct Case { const char* value; std::optional<std::array<float, 3>> want; };
  // "1,x,2,3" reaches three numbers only after the bad piece is dropped, while "1,2,3,4" keeps
  // four and is refused, so the count is checked after filtering.
  const Case cases[] = {
      {"0, 1.5 ,0.2", std::array<float, 3>{0.0f, 1.5f, 0.2f}},
      {"1,x,2,3", std::array<float, 3>{1.0f, 2.0f, 3.0f}},  // unparsable pieces are dropped
      {"1,nan,2,3", std::array<float, 3>{1.0f, 2.0f, 3.0f}},  // so are non-finite ones
      {"1,2", std::nullopt},
      {"1,2,inf", std::nullopt},
      {"nan,nan,nan", std::nullopt},
      {"1,2,3,4", std::nullopt},
  };
  for (const Case& c : cases) {
    ::setenv("MORVANE_TEST_VEC", c.value, 1);
    EXPECT_EQ(finite_vec3_of("MORVANE_TEST_VEC"), c.want) << '"' << c.value << '"';
  }
  ::unsetenv("MORVANE_TEST_VEC");
  EXPECT_EQ(finite_vec3_of("MORVANE_TEST_VEC"), std::nullopt);
}

}  // namespace
}  // namespace morvane::env
