/*
 * Checks the command table and select_command: the table must list every flag once, in a fixed
 * precedence order, and each entry must carry a job. Selection must follow the table's order
 * rather than where a flag stands among the arguments, and it must match only whole,
 * case-sensitive arguments.
 */
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::cli {
namespace {

// The order of precedence users rely on: production commands, then the
// studio demos.
const std::vector<std::string> kOrder = {
    "--bake-strike", "--scene-new",   "--scene-knobs", "--export-glb",     "--avatar-export", "--render-scene",
    "--render",      "--aerial-scene", "--cloud",      "--burst",          "--burstanim",     "--tire-loop",
    "--view",        "--pack",        "--open",        "--tire-build",     "--markbuild",     "--canspin",
    "--rig-info",    "--rig-export",  "--rig",         "--rigloop",        "--jellybuild",    "--jellyloop",
    "--session-report", "--motioncheck", "--reel-shot", "--reel",          "--mcp",           "--darkside",
    "--gem",         "--petrol",      "--slab",        "--drop",           "--carabiner",     "--tire",
    "--tire-ops",    "--ops",         "--matlib",      "--matball",        "--set",           "--tide",
    "--tideloop",    "--hero",        "--hero-spin",   "--spin",           "--caustic",
};

TEST(CommandTable, EveryCommandOnceInOrder) {
  std::vector<std::string> flags;
  // Collecting only the flags lets one comparison catch a flag that is missing, repeated or out of
  // place.
  for (const Command& c : command_table()) flags.emplace_back(c.flag);
  EXPECT_EQ(flags, kOrder);
}

// Every command of the table is carried by this build.
TEST(CommandTable, EveryCommandHasItsJob) {
  for (const Command& c : command_table()) EXPECT_NE(c.job, nullptr) << c.flag;
}

TEST(CommandTable, EarlierCommandWinsWhateverTheArgumentOrder) {
  // Each adjacent pair is tried with the later flag at index 1 and the earlier flag at index 3.
  // For i = 0, --scene-new comes first on the line, yet --bake-strike is chosen, and at is 3, its
  // index in args.
  for (size_t i = 0; i + 1 < kOrder.size(); ++i) {
    // The later flag stands first on the command line.
    Args args = {"morvane", kOrder[i + 1], "x", kOrder[i], "y"};
    Selected s = select_command(args);
    ASSERT_NE(s.command, nullptr);
    EXPECT_EQ(s.command->flag, kOrder[i]);
    EXPECT_EQ(s.at, 3u);
  }
}

TEST(CommandTable, FlagsMatchWholeCaseSensitiveArguments) {
  // None of these arguments equals a table flag exactly, so nothing is selected. Index 0 is
  // searched too, so a flag there is found even though it sits where the program name usually
  // goes.
  EXPECT_EQ(select_command({"morvane", "--Gem", "--gems", "gem", "--frobnicate"}).command, nullptr);
  Selected at_zero = select_command({"--tide", "a"});
  ASSERT_NE(at_zero.command, nullptr);
  EXPECT_EQ(at_zero.at, 0u);
}

}  // namespace
}  // namespace morvane::cli
