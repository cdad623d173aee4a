#include "cli/job.h"

#include <cstdio>

#include "util/text.h"

namespace morvane::cli {

JobEnd usage(std::string_view message, int status) {
  // Line feeds are the message's own (a list of names); other control
  // characters come from what it quotes and are escaped.
  std::fprintf(stderr, "%s\n", text::escape_controls(message, true).c_str());
  return done(status);
}

JobEnd not_built(std::string_view flag) {
  std::fprintf(stderr, "%.*s: not available in this build yet\n", static_cast<int>(flag.size()), flag.data());
  return done(0);
}

}  // namespace morvane::cli
