// Positional arguments of the rig commands (--view x.glb, --rig, --rigloop)
// and the --motion option they share.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/args.h"

namespace morvane::cli {

// The list after the command flag: entry 0 is the first argument after it.
using Tail = std::vector<std::string>;
Tail tail_after(const Args& args, std::size_t at);

struct MotionTaken {
  std::optional<std::string> path;  // the .anim file, when --motion was given
  std::string error;                // non-empty: "--rig: --motion file.anim"
};

// Finds the first "--motion" in the tail and removes it with its value, so
// later positions move up by two. Reading and compiling the file against
// the rig is the caller's next step.
MotionTaken take_motion(Tail& tail, std::string_view flag_text);

struct RigStill {
  std::string glb;
  std::string out = "rig.png";
  std::optional<std::string> motion;
  std::string clip;  // clip name or index; empty selects clip 0
  double t = 0;
  uint32_t spp = 500, width = 1200, height = 900;
};

struct RigLoop {
  std::string glb;
  std::string dir = "renders/rig";
  std::optional<std::string> motion;
  std::string clip;
  uint32_t frames = 48;
  uint32_t spp = 400, width = 1200, height = 900;
};

// Both return the motion error text instead of a record when --motion has
// no value.
std::variant<RigStill, std::string> parse_rig_still(const Args& args, std::size_t at);
std::variant<RigLoop, std::string> parse_rig_loop(const Args& args, std::size_t at);

}  // namespace morvane::cli
