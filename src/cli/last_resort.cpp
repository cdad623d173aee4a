/*
 * Turns an escaped exception into one line on standard error, worded by the exception's type:
 * report_escaped hands status 101 back to its caller, while the terminate handler exits with it.
 */
#include "cli/last_resort.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>

#include "cli/job.h"

namespace morvane::cli {
namespace {

// Written without allocating: memory may be exactly what ran out.
void print_line(const char* text) noexcept {
  std::fputs(text, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

void print_escaped(std::exception_ptr e) noexcept {
  try {
    // A null pointer rethrows nothing, so control reaches the line for a stop without an
    // exception.
    if (e) std::rethrow_exception(e);
    print_line("internal error: the program was stopped without an exception");
  } catch (const std::bad_alloc&) {
    print_line("out of memory");
  } catch (const std::exception& ex) {
    std::fputs("internal error: ", stderr);
    print_line(ex.what());
  } catch (...) {
    print_line("internal error: unknown exception");
  }
}

[[noreturn]] void on_terminate() noexcept {
  print_escaped(std::current_exception());
  ::_exit(kFatalStatus);
}

}  // namespace

int report_escaped(std::exception_ptr e) noexcept {
  print_escaped(e);
  return kFatalStatus;
}

void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace morvane::cli
