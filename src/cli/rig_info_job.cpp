// --rig-info: a rigged GLB's node tree, skins and clips, as text or JSON.
#include <cstdio>
#include <string>

#include "cli/jobs.h"
#include "gltf/rig_import.h"
#include "util/json.h"

namespace morvane::cli {

JobEnd job_rig_info(const Args& args, std::size_t at) {
  const std::string* path = positional(args, at, 1);
  if (!path) return usage("--rig-info <file.glb> [json]: the file path is required", 2);
  auto loaded = rig_import::load(*path, 2.2f);
  if (auto* err = std::get_if<std::string>(&loaded)) return usage("--rig-info: " + *err, 1);
  const rig_import::Rigged& rig = std::get<rig_import::Rigged>(loaded);

  // Only the exact word selects JSON; "JSON" gives the text form.
  const std::string* form = positional(args, at, 2);
  if (form && *form == "json") {
    const std::string text = json::write_pretty(rig_import::rig_info_json(rig)) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    rig_import::print_info(rig);
  }
  return done();
}

}  // namespace morvane::cli
