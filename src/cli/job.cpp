#include "cli/job.h"

#include <cstdio>

namespace morvane::cli {

JobEnd usage(std::string_view message, int status) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return done(status);
}

JobEnd not_built(std::string_view flag) {
  std::fprintf(stderr, "%.*s: not available in this build yet\n", static_cast<int>(flag.size()), flag.data());
  return done(0);
}

}  // namespace morvane::cli
