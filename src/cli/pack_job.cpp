// --pack: a scene document made self-contained.
#include "cli/jobs.h"

#include <cstdio>

#include "document/pack.h"
#include "util/text.h"

namespace morvane::cli {

JobEnd job_pack(const Args& args, std::size_t at) {
  const std::string* path = positional(args, at, 1);
  // Without a scene path the job prints its usage line and still ends with status 0.
  if (!path) return usage("usage: morvane --pack <scene.json> [out.morv]");
  const std::string* out = positional(args, at, 2);
  const document::PackOutput printed = document::pack(*path, out ? std::optional<std::string>(*out) : std::nullopt);
  // Both texts keep their line feeds but have any other control characters escaped before they
  // reach the terminal.
  const std::string err = text::escape_controls(printed.err, true);
  const std::string out_text = text::escape_controls(printed.out, true);
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fwrite(out_text.data(), 1, out_text.size(), stdout);
  // Whatever the pack reported goes out only as text on the two streams; this job ends with status
  // 0 either way.
  return done();
}

}  // namespace morvane::cli
