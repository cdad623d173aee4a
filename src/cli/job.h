// How a job ends. Jobs are library functions: they never exit the process,
// they return what the entry point should do.
#pragma once

#include <string>
#include <string_view>

#include "cli/args.h"

namespace morvane::cli {

struct JobEnd {
  int status = 0;
  // Non-empty: a fatal error; the entry point prints it and exits with 101.
  std::string fatal;
};

inline constexpr int kFatalStatus = 101;

inline JobEnd done(int status = 0) { return JobEnd{status, {}}; }
inline JobEnd fatal(std::string message) { return JobEnd{kFatalStatus, std::move(message)}; }

// A usage or refusal message: the line on standard error, status 0 unless
// the command says otherwise.
JobEnd usage(std::string_view message, int status = 0);

// A command this build recognises but cannot run yet.
JobEnd not_built(std::string_view flag);

// Every job has this shape: the whole argument list and the index of its
// command flag in it.
using Job = JobEnd (*)(const Args& args, std::size_t at);

}  // namespace morvane::cli
