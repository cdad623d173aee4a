/*
 * Holds the table of the agent server's tools and answers three questions about it: the tools/list
 * array, whether a call's arguments fit the tool's input schema, and which job runs the call. Each
 * row pairs a tool's schema texts with the function that runs it. The schemas are parsed once, on
 * first use, into vectors that share the table's index, so a tool's position in kTools is also the
 * position of its parsed schemas. The checker handles only the schema keywords the table uses and
 * stops at the first mismatch. call expects check_arguments to have passed first.
 */
#include "mcp/tools.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "mcp/tool_jobs.h"
#include "util/parse.h"

namespace morvane::tools {
namespace {

using Job = Result (*)(const Json&, const Context&);

// One row of the tool table. The two schema texts are parsed by parsed(), and the job is meant to
// receive only arguments that passed the input schema.
struct Tool {
  const char* name;
  const char* title;
  const char* description;
  const char* input;   // JSON Schema text
  const char* output;  // JSON Schema text
  Job job;
};

// The schemas are written as JSON text so that they read as an agent sees
// them. Every path is relative to the workspace.
constexpr Tool kTools[] = {
    {"list_recipes", "List recipes",
     "List the recipes (named subjects) a scene can grow, each with one line on what it shows.",
     R"json({"type":"object","properties":{},"additionalProperties":false})json",
     R"json({"type":"object","properties":{"recipes":{"type":"array","items":{"type":"object","properties":{
        "name":{"type":"string"},"description":{"type":"string"}},"required":["name","description"]}}},
        "required":["recipes"]})json",
     tool_jobs::list_recipes},
    {"new_scene", "New scene file",
     "Write a recipe's starting .scene file (key=value knobs) into the workspace and return its text.",
     R"json({"type":"object","properties":{
        "recipe":{"type":"string",
          "enum":["blank","petrol","emerald","gem","slab","carabiner","tide","mark","can","jelly","tire","avatar"],
          "description":"the recipe (see list_recipes)"},
        "path":{"type":"string","minLength":1,"description":"the .scene file to write, relative to the workspace"},
        "overwrite":{"type":"boolean","description":"replace an existing file (default false)"}},
        "required":["recipe","path"],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"path":{"type":"string"},"recipe":{"type":"string"},
        "text":{"type":"string"}},"required":["path","recipe","text"]})json",
     tool_jobs::new_scene},
    {"get_scene", "Read scene knobs",
     "Read a .scene file as the renderer loads it: every knob with its value (recipe defaults filled in).",
     R"json({"type":"object","properties":{"path":{"type":"string","minLength":1,"description":"the .scene file"}},
        "required":["path"],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"path":{"type":"string"},"knobs":{"type":"object"}},
        "required":["path","knobs"]})json",
     tool_jobs::get_scene},
    {"set_scene_knobs", "Set scene knobs",
     "Change knobs of a .scene file, e.g. {\"camera.yaw\": 0.8, \"grade_sat\": 1.1}; every key and value is "
     "checked first, and the file is replaced whole only when all are valid. Returns the changed knobs.",
     R"json({"type":"object","properties":{"path":{"type":"string","minLength":1,"description":"the .scene file"},
        "knobs":{"type":"object",
          "description":"knob name to new value (number, true/false, or text for recipe and glass)",
          "additionalProperties":{"type":["number","boolean","string"]}}},
        "required":["path","knobs"],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"path":{"type":"string"},"changed":{"type":"array","items":{"type":"object",
        "properties":{"key":{"type":"string"},"before":{"type":"string"},"after":{"type":"string"}},
        "required":["key","before","after"]}}},"required":["path","changed"]})json",
     tool_jobs::set_scene_knobs},
    {"render_still", "Render a still",
     "Render a .scene file to a PNG and show it (a preview at most 1024 px on its long side). Samples, width "
     "and height default to the scene's render.* knobs.",
     R"json({"type":"object","properties":{"scene":{"type":"string","minLength":1,"description":"the .scene file"},
        "out":{"type":"string","minLength":1,"description":"the PNG to write (default renders/<scene name>.png)"},
        "spp":{"type":"integer","minimum":1,"maximum":1000000,"description":"samples per pixel"},
        "width":{"type":"integer","minimum":16,"description":"pixels"},
        "height":{"type":"integer","minimum":16,"description":"pixels"}},
        "required":["scene"],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"path":{"type":"string"},"width":{"type":"integer"},
        "height":{"type":"integer"},"samples":{"type":"integer"},"seconds":{"type":"number"},
        "preview_scaled":{"type":"boolean"}},
        "required":["path","width","height","samples","seconds","preview_scaled"]})json",
     tool_jobs::render_still},
    {"render_reel", "Render a reel",
     "Render a JSON scene document: every shot as frames encoded to an MP4 reel, or one shot's frames, or "
     "a frame range. Sends progress per frame.",
     R"json({"type":"object","properties":{
        "document":{"type":"string","minLength":1,"description":"the scene document (.json)"},
        "shot":{"type":"string","minLength":1,"description":"render only this shot's frames"},
        "frames":{"type":"string","minLength":1,
          "description":"only these frames: A:B (frames A to B-1), A:, :B, or k/K (part k of K); no video"},
        "quality":{"type":"string","enum":["draft","preview","final"],
          "description":"quality tier (default draft: 64 spp, half size)"},
        "fps":{"type":"integer","minimum":1,"maximum":240,
          "description":"frames per second of the whole reel (default by tier)"},
        "clay":{"type":"boolean","description":"clay shading, to judge form and light"}},
        "required":["document"],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"video":{"type":"string"},"frames_folder":{"type":"string"},
        "frames":{"type":"integer"},"seconds":{"type":"number"}},"required":["frames_folder","frames","seconds"]})json",
     tool_jobs::render_reel},
    {"export_glb", "Export an op graph as GLB",
     "Evaluate an op graph (inline JSON or a file) and write it as a glTF binary; returns triangles and bounds.",
     R"json({"type":"object","properties":{"ops":{"type":["array","object"],"description":"the op list (or one op)"},
        "ops_file":{"type":"string","minLength":1,"description":"an op JSON file instead of ops"},
        "out":{"type":"string","minLength":1,"description":"the .glb to write"}},
        "required":["out"],"oneOf":[{"required":["ops"]},{"required":["ops_file"]}],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"path":{"type":"string"},"triangles":{"type":"integer"},
        "vertices":{"type":"integer"},"bounds":{"type":"array","items":{"type":"number"}}},
        "required":["path","triangles","bounds"]})json",
     tool_jobs::export_glb},
    {"rig_info", "Describe a rig",
     "Read a rigged GLB and return its skeleton, meshes and clips as JSON.",
     R"json({"type":"object","properties":{"glb":{"type":"string","minLength":1,"description":"the .glb file"}},
        "required":["glb"],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"rig":{"type":"object"}},"required":["rig"]})json",
     tool_jobs::rig_info},
    {"compile_motion", "Compile a motion",
     "Compile a .anim motion file against a rigged GLB and write a copy of the GLB with the new clip appended.",
     R"json({"type":"object","properties":{"glb":{"type":"string","minLength":1,"description":"the rigged .glb"},
        "anim":{"type":"string","minLength":1,"description":"the .anim file"},
        "out":{"type":"string","minLength":1,"description":"the .glb to write"}},
        "required":["glb","anim","out"],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"path":{"type":"string"},"clip":{"type":"string"},
        "duration":{"type":"number"},"channels":{"type":"integer"}},"required":["path","clip","duration"]})json",
     tool_jobs::compile_motion},
    {"viewport_command", "Drive a live viewport",
     "Send one control command to a running viewport (morvane --view) and return its reply; a snapshot "
     "comes back as an image. Commands: ping, open {path}, quality {mode}, snapshot {path}, reset, play, "
     "pause, time {t}, clay, denoise {on} (the guided denoise of the shown image).",
     R"json({"type":"object","properties":{
        "port":{"type":"integer","minimum":1,"maximum":65535,
          "description":"the viewport's control port (default 7878)"},
        "command":{"type":"object","properties":{"cmd":{"type":"string"}},"required":["cmd"],
          "description":"one command object, e.g. {\"cmd\":\"snapshot\"}"}},
        "required":["command"],"additionalProperties":false})json",
     R"json({"type":"object","properties":{"reply":{"type":"object"},"snapshot":{"type":"string"}},
        "required":["reply"]})json",
     tool_jobs::viewport_command},
};

// Searches linearly by exact name and returns nullptr for an unknown tool; known, check_arguments
// and call each handle that case.
const Tool* find(std::string_view name) {
  for (const Tool& t : kTools)
    if (name == t.name) return &t;
  return nullptr;
}

// Parsed input and output schemas, with each vector in kTools order, so index i belongs to
// kTools[i].
struct Parsed {
  std::vector<Json> input, output;
};
const Parsed& parsed() {
  // A function-local static builds this on first use, so the schema texts are parsed once and the
  // initialisation is thread-safe; Json::parse throws here if a schema text is not valid JSON.
  static const Parsed p = [] {
    Parsed out;
    for (const Tool& t : kTools) {
      out.input.push_back(Json::parse(t.input));
      out.output.push_back(Json::parse(t.output));
    }
    return out;
  }();
  return p;
}

// Maps a JSON Schema type name to the value's kind, and an unknown type name matches nothing.
// "integer" also accepts a float holding a whole finite number: 3.0 passes, while 3.5 and infinity
// fail.
bool has_type(const Json& value, std::string_view type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "number") return value.is_number();
  if (type == "integer") {
    if (value.is_number_integer()) return true;
    return value.is_number_float() && std::isfinite(value.get<double>()) &&
           value.get<double>() == std::floor(value.get<double>());
  }
  return false;
}

// Names a place in the arguments for error texts: the empty path (the arguments object itself)
// reads as "arguments", and any other path is quoted, e.g. 'knobs.camera.yaw'.
std::string shown(const std::string& at) { return at.empty() ? "arguments" : "'" + at + "'"; }

// The subset of JSON Schema the tools' input schemas use.
std::optional<std::string> check(const Json& schema, const Json& value, const std::string& at) {
  // type may be one name or an array of names, and the value must match any one of them. A null
  // knob value against ["number","boolean","string"] fails as "must be of type number or boolean
  // or string", while a lone "integer" reads as "an integer".
  if (auto it = schema.find("type"); it != schema.end()) {
    bool ok = false;
    std::string names;
    for (const Json& t : it->is_array() ? *it : Json::array({*it})) {
      ok = ok || has_type(value, t.get<std::string>());
      names += (names.empty() ? "" : " or ") + t.get<std::string>();
    }
    if (!ok) return shown(at) + " must be " + (names == "integer" ? "an integer" : "of type " + names);
  }
  // enum compares whole JSON values, so a number never matches a string entry. The error lists
  // every allowed value as JSON text.
  if (auto it = schema.find("enum"); it != schema.end()) {
    bool ok = false;
    for (const Json& e : *it) ok = ok || e == value;
    if (!ok) {
      std::string names;
      for (const Json& e : *it) names += (names.empty() ? "" : ", ") + e.dump();
      return shown(at) + " must be one of " + names;
    }
  }
  // Bounds are compared as doubles and only for numbers, after the type check has run; e.g. spp 0
  // against minimum 1 gives "'spp' must be at least 1".
  if (value.is_number()) {
    const double v = value.get<double>();
    if (auto it = schema.find("minimum"); it != schema.end() && v < it->get<double>())
      return shown(at) + " must be at least " + it->dump();
    if (auto it = schema.find("maximum"); it != schema.end() && v > it->get<double>())
      return shown(at) + " must be at most " + it->dump();
  }
  // Every minLength in kTools is 1, which is why this failure is worded as empty.
  if (value.is_string()) {
    const auto it = schema.find("minLength");
    if (it != schema.end() && value.get<std::string>().size() < it->get<std::size_t>())
      return shown(at) + " must not be empty";
  }
  // The remaining keywords apply only to objects, so a scalar that reaches this point has passed.
  if (!value.is_object()) return std::nullopt;
  // Nested member paths are joined with dots, so errors inside knobs read 'knobs.<key>' while
  // top-level ones read bare.
  const std::string prefix = at.empty() ? "" : at + ".";
  // Required members are checked before any member's own schema, so a missing member is reported
  // ahead of a wrongly typed one.
  if (auto it = schema.find("required"); it != schema.end())
    for (const Json& r : *it)
      if (!value.contains(r.get<std::string>())) return "missing " + shown(prefix + r.get<std::string>());
  // An alternative matches when all of its required members are present, and exactly one
  // alternative may match. For export_glb, giving both ops and ops_file matches 2 and giving
  // neither matches 0; both fail with "give exactly one of 'ops' or 'ops_file'".
  if (auto it = schema.find("oneOf"); it != schema.end()) {
    int matched = 0;
    std::string names;
    for (const Json& alt : *it) {
      bool all = true;
      for (const Json& r : alt.value("required", Json::array())) {
        all = all && value.contains(r.get<std::string>());
        names += (names.empty() ? "" : " or ") + shown(prefix + r.get<std::string>());
      }
      matched += all;
    }
    if (matched != 1) return "give exactly one of " + names;
  }
  // Known members are checked recursively against their own schemas. For unknown members, an
  // absent additionalProperties means true and lets them through, false rejects them, and an
  // object schema checks each one, as set_scene_knobs does for every knob value.
  const Json props = schema.value("properties", Json::object());
  const Json extra = schema.value("additionalProperties", Json(true));
  for (const auto& [key, member] : value.items()) {
    if (auto p = props.find(key); p != props.end()) {
      if (auto err = check(*p, member, prefix + key)) return err;
    } else if (extra.is_boolean() && !extra.get<bool>()) {
      return "unknown argument " + shown(prefix + key);
    } else if (extra.is_object()) {
      if (auto err = check(extra, member, prefix + key)) return err;
    }
  }
  return std::nullopt;
}

}  // namespace

// Starts from the defaults and replaces the time limit only when the variable is set and
// parse::u32 yields a positive count of seconds; 0 or unparsable text leaves 900 s.
Limits limits_from_env() {
  Limits l;
  if (const char* v = std::getenv(kTimeLimitVar))
    if (auto s = parse::u32(v); s && *s > 0) l.time_limit = std::chrono::seconds(*s);
  return l;
}

// Shows op bytes in KiB by shifting right 10, so the default 256 << 10 bytes reads as 256 KiB.
std::string limits_text(const Limits& l) {
  return fmt::format("at most {} samples x width x height per still, {} px a side, {} frames per reel call, "
                     "{} KiB of inline op JSON, {} s per call",
                     l.max_sample_work, l.max_side, l.max_frames, l.max_ops_bytes >> 10, l.time_limit.count());
}

// Built once on the first call, so every description quotes the limits of the environment at that
// moment; a later change of the time-limit variable does not reach the list. Index i of kTools
// lines up with parsed()'s vectors.
const Json& list() {
  static const Json tools = [] {
    Json out = Json::array();
    const std::string limits = " Limits: " + limits_text(limits_from_env()) + ".";
    for (std::size_t i = 0; i < std::size(kTools); ++i) {
      const Tool& t = kTools[i];
      out.push_back({{"name", t.name},
                     {"title", t.title},
                     {"description", std::string(t.description) + limits},
                     {"inputSchema", parsed().input[i]},
                     {"outputSchema", parsed().output[i]}});
    }
    return out;
  }();
  return tools;
}

bool known(std::string_view name) { return find(name) != nullptr; }

// Unknown names fail before any schema work. Otherwise the tool's index, found by pointer
// difference into kTools, selects its parsed input schema. Checking starts at the empty path, so
// top-level errors read 'recipe', 'path' and so on.
std::optional<std::string> check_arguments(std::string_view name, const Json& arguments) {
  const Tool* t = find(name);
  if (!t) return "unknown tool '" + std::string(name) + "'";
  return check(parsed().input[static_cast<std::size_t>(t - kTools)], arguments, "");
}

// An unknown name yields a default Result: empty content, null structured, and neither error nor
// cancelled. The job receives the arguments as given.
Result call(std::string_view name, const Json& arguments, const Context& context) {
  const Tool* t = find(name);
  if (!t) return {};
  return t->job(arguments, context);
}

}  // namespace morvane::tools
