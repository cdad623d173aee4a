#include "util/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvane::env {
namespace {

TEST(EnvOn, OnlyTheExactTextOneIsOn) {
  struct Case { const char* value; bool on; };
  const Case cases[] = {{"1", true}, {"yes", false}, {"true", false}, {"1 ", false}, {" 1", false}, {"", false}};
  for (const Case& c : cases) {
    ::setenv("MORVANE_TEST_SWITCH", c.value, 1);
    EXPECT_EQ(on("MORVANE_TEST_SWITCH"), c.on) << '"' << c.value << '"';
  }
  ::unsetenv("MORVANE_TEST_SWITCH");
  EXPECT_FALSE(on("MORVANE_TEST_SWITCH"));
}

}  // namespace
}  // namespace morvane::env
