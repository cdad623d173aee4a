// The morvane executable: logging, the argument list, then the command layer,
// all behind the last-resort handler.
#include "cli/dispatch.h"
#include "cli/last_resort.h"
#include "util/log.h"

int main(int argc, char** argv) {
  morvane::cli::install_terminate_handler();
  return morvane::cli::run_guarded([&] {
    morvane::log::init();
    morvane::cli::Args args(argv, argv + argc);
    return morvane::cli::run(args);
  });
}
