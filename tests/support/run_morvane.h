// Runs the built morvane binary (MORVANE_BIN when set, else the one this
// build made) the way a user would, for black-box tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "util/process.h"

namespace morvane::testing {

inline std::string morvane_bin() {
  const char* bin = std::getenv("MORVANE_BIN");
#ifdef MORVANE_BIN_PATH
  return bin ? bin : MORVANE_BIN_PATH;
#else
  return bin ? bin : "morvane";
#endif
}

// The arguments after the program name; env entries set (or with nullopt,
// remove) variables for this run only. The draft, fast and log variables
// are cleared unless the caller sets them, so the outer shell cannot leak
// into a test.
inline process::Finished run_morvane(std::vector<std::string> args, process::Options options = {}) {
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {
      {"MORVANE_DRAFT", std::nullopt}, {"MORVANE_FAST", std::nullopt},
      {"MORVANE_LOG", std::nullopt},   {"MORVANE_LOG_STYLE", std::string("never")}};
  env.insert(env.end(), options.env.begin(), options.env.end());
  options.env = std::move(env);
  args.insert(args.begin(), morvane_bin());
  process::RunResult r = process::run(args, options);
  if (!r.finished) {
    ADD_FAILURE() << "cannot run morvane: " << r.error;
    return {};
  }
  return *r.finished;
}

}  // namespace morvane::testing
