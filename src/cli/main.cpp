// The morvane executable: logging, the argument list, then the command layer.
#include "cli/dispatch.h"
#include "util/log.h"

int main(int argc, char** argv) {
  morvane::log::init();
  morvane::cli::Args args(argv, argv + argc);
  return morvane::cli::run(args);
}
