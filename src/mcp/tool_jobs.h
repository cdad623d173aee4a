// The jobs behind the agent server's tools. Each renders, exports or
// compiles by running the program itself once as a child, exactly as the
// command line would, with its outputs made in a staging folder and moved
// into place only when the child succeeded. The recipe list and the
// viewport's socket need no child: they touch no file.
#pragma once

#include "mcp/tools.h"

namespace morvane::tool_jobs {

using tools::Context;
using tools::Json;
using tools::Result;

Result list_recipes(const Json& args, const Context& ctx);
Result new_scene(const Json& args, const Context& ctx);
Result get_scene(const Json& args, const Context& ctx);
Result set_scene_knobs(const Json& args, const Context& ctx);
Result render_still(const Json& args, const Context& ctx);
Result render_reel(const Json& args, const Context& ctx);
Result export_glb(const Json& args, const Context& ctx);
Result rig_info(const Json& args, const Context& ctx);
Result compile_motion(const Json& args, const Context& ctx);
Result viewport_command(const Json& args, const Context& ctx);

// The starting scene text of a recipe, as new_scene writes it.
std::string recipe_scene_text(std::string_view recipe);

}  // namespace morvane::tool_jobs
