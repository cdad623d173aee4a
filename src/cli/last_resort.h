// The process's last line of defence: whatever escapes a job (running out
// of memory above all) ends the program like any fatal error, with a
// message on standard error and status 101, never with an abort.
#pragma once

#include <exception>

namespace morvane::cli {

// Prints the message for `e` ("out of memory" for a failed allocation,
// "internal error: {what}" for anything else) and returns 101.
int report_escaped(std::exception_ptr e) noexcept;

// Runs `body` (the whole start-up and job) and turns an exception that
// escapes it into the fatal message and status 101.
template <class Body>
int run_guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return report_escaped(std::current_exception());
  }
}

// Makes std::terminate (an exception escaping a thread, a noexcept
// boundary) print the same message and exit with 101.
void install_terminate_handler();

}  // namespace morvane::cli
