// --pack: a scene document made self-contained.
#include "cli/jobs.h"

#include <cstdio>

#include "document/pack.h"

namespace morvane::cli {

JobEnd job_pack(const Args& args, std::size_t at) {
  const std::string* path = positional(args, at, 1);
  if (!path) return usage("usage: morvane --pack <scene.json> [out.morv]");
  const std::string* out = positional(args, at, 2);
  const document::PackOutput printed = document::pack(*path, out ? std::optional<std::string>(*out) : std::nullopt);
  std::fwrite(printed.err.data(), 1, printed.err.size(), stderr);
  std::fwrite(printed.out.data(), 1, printed.out.size(), stdout);
  return done();
}

}  // namespace morvane::cli
