// The command table: a fixed list of command flags tested in a fixed order;
// the first one present anywhere in the arguments runs.
#pragma once

#include <span>
#include <string_view>

#include "cli/job.h"

namespace morvane::cli {

struct Command {
  std::string_view flag;
  Job job;  // null: recognised, not carried by this build yet
};

// Production commands first, then the studio demos, each in table order.
std::span<const Command> command_table();

// The command the arguments select and its flag's index, if any.
struct Selected {
  const Command* command = nullptr;
  std::size_t at = 0;
};
Selected select_command(const Args& args);

// The whole start-up: help, version, draft, dispatch. Returns the process
// exit status; fatal errors are printed here.
int run(const Args& args);

}  // namespace morvane::cli
