// --export-glb: an op graph out as a GLB asset.
#include "cli/jobs.h"

namespace morvane::cli {

JobEnd job_export_glb(const Args& args, std::size_t at) {
  if (!positional(args, at, 1) || !positional(args, at, 2))
    return fatal("usage: --export-glb <file.json> <out.glb> [--pick <json-pointer>]");
  return not_built("--export-glb");
}

}  // namespace morvane::cli
