/*
 * Tests the draft switches. clamped caps samples at 64 and halves each side with a floor of 16.
 * active reads two environment variables. apply and fast_clamp clamp only under their own switch.
 * init turns a --draft argument into the draft variable for the whole process, and the tier and
 * clay options are read from the argument list.
 */
#include "cli/draft_args.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvane::draft {
namespace {

// setenv changes the whole process, so both variables are cleared before and after each test to
// keep one test's switch from reaching the next.
class DraftEnv : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    ::unsetenv(kDraftVar);
    ::unsetenv(kFastVar);
  }
};

TEST(DraftClamp, CapsSamplesAndHalvesEachSideToAtLeast16) {
  struct Case { Budget in, want; };
  // Worked case: {10, 30, 10} halves its sides to 15 and 5, and both are raised to 16; the 10
  // samples are already under the cap of 64.
  const Case cases[] = {
      {{2048, 40, 34}, {64, 20, 17}},
      {{10, 30, 10}, {10, 16, 16}},
      {{64, 33, 32}, {64, 16, 16}},
      {{65, 1920, 1080}, {64, 960, 540}},
      {{0, 0, 1}, {0, 16, 16}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamped(c.in), c.want);
}

TEST_F(DraftEnv, ActiveOnlyForTheExactValueOne) {
  struct Case { const char* draft; const char* fast; bool on; };
  // Only the exact text 1 counts, in either variable. {"0", "1"} is on because the fast variable
  // alone is enough.
  const Case cases[] = {
      {"1", nullptr, true},   {"yes", nullptr, false}, {"true", nullptr, false}, {"1 ", nullptr, false},
      {nullptr, "1", true},   {"0", "1", true},        {nullptr, "yes", false},  {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty environment, so its settings do not mix with those of the
    // previous case.
    clear();
    if (c.draft) ::setenv(kDraftVar, c.draft, 1);
    if (c.fast) ::setenv(kFastVar, c.fast, 1);
    EXPECT_EQ(active(), c.on) << (c.draft ? c.draft : "-") << " / " << (c.fast ? c.fast : "-");
  }
}

TEST_F(DraftEnv, ApplyChangesNothingWhenOff) {
  EXPECT_EQ(apply({2048, 1600, 2000}), (Budget{2048, 1600, 2000}));
  ::setenv(kDraftVar, "1", 1);
  EXPECT_EQ(apply({2048, 1600, 2000}), (Budget{64, 800, 1000}));
}

TEST_F(DraftEnv, DraftArgumentAnywhereTurnsTheSwitchOnForTheProcess) {
  EXPECT_FALSE(init({"morvane", "--gem"}).has_value());
  EXPECT_FALSE(active());
  EXPECT_FALSE(init({"morvane", "--gem", "out.png", "--draft"}).has_value());
  EXPECT_TRUE(active());
  EXPECT_STREQ(std::getenv(kDraftVar), "1");
}

TEST_F(DraftEnv, FastClampOnlyWithFastSwitch) {
  EXPECT_EQ(fast_clamp({500, 1000, 40}), (Budget{500, 1000, 40}));
  ::setenv(kDraftVar, "1", 1);  // draft alone does not clamp the hero commands
  EXPECT_EQ(fast_clamp({500, 1000, 40}), (Budget{500, 1000, 40}));
  ::setenv(kFastVar, "1", 1);
  EXPECT_EQ(fast_clamp({500, 1000, 40}), (Budget{64, 500, 20}));
  // The 32 samples stay under the cap, 34 halves to 17, and 33 comes out as 16.
  EXPECT_EQ(fast_clamp({32, 34, 33}), (Budget{32, 17, 16}));
}

TEST(Tier, FirstQualityArgumentDecides) {
  struct Case { cli::Args args; Tier want; };
  // Only the first --quality decides. A missing value or an unknown one, including a differently
  // cased final, leaves the draft tier.
  const Case cases[] = {
      {{"morvane", "--reel", "s.json"}, kDraftTier},
      {{"morvane", "--quality", "preview"}, kPreviewTier},
      {{"morvane", "--quality", "final"}, kFinalTier},
      {{"morvane", "--quality", "Final"}, kDraftTier},
      {{"morvane", "--quality", "best"}, kDraftTier},
      {{"morvane", "--quality"}, kDraftTier},
      {{"morvane", "--quality", "x", "--quality", "final"}, kDraftTier},
  };
  for (const Case& c : cases) EXPECT_EQ(tier_from_argv(c.args).name, c.want.name);
  EXPECT_EQ(kPreviewTier.spp, 220u);
  EXPECT_EQ(kFinalTier.spp, 900u);
}

TEST(Clay, AnywhereInTheArguments) {
  EXPECT_TRUE(clay_on({"morvane", "--reel", "s.json", "--clay"}));
  EXPECT_FALSE(clay_on({"morvane", "--reel", "s.json", "--Clay"}));
}

}  // namespace
}  // namespace morvane::draft
