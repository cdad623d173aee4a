// --mcp [workspace]: the agent server. Its tools run this same executable
// as child jobs, so it passes its own path on.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/jobs.h"
#include "cli/manual.h"
#include "mcp/server.h"

namespace morvane::cli {

JobEnd job_mcp(const Args& args, std::size_t at) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fatal(std::string("--mcp: cannot find the program's own executable: ") + std::strerror(errno));
  server::Options options;
  options.self.assign(self, static_cast<std::size_t>(n));
  const std::string* workspace = positional(args, at, 1);
  options.workspace = workspace ? *workspace : ".";
  std::string_view version = manual::kVersionLine;
  options.version = std::string(version.substr(version.rfind(' ') + 1));
  if (auto err = server::serve(options)) return fatal("--mcp: " + *err);
  return done();
}

}  // namespace morvane::cli
