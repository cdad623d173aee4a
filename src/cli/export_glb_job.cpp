// --export-glb: an op graph out as a GLB asset.
#include "cli/jobs.h"

#include "gltf/mesh_export.h"
#include "ops/op_json.h"
#include "util/files.h"
#include "util/json.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace morvane::cli {
namespace {

// The asset name: the output's file stem, made valid UTF-8.
std::string default_name(const std::string& out) {
  // filename() is empty for a path such as "out/"; that case, "." and ".." fall back to the
  // default. "renders/ring.glb" gives "ring", and lossy_utf8 makes the stem valid UTF-8.
  const std::filesystem::path file = std::filesystem::path(out).filename();
  if (file.empty() || file == "." || file == "..") return "morvane-export";
  const std::string stem = file.stem().string();
  return stem.empty() ? "morvane-export" : json::lossy_utf8(stem);
}

}  // namespace

JobEnd job_export_glb(const Args& args, std::size_t at) {
  const std::string* in = positional(args, at, 1);
  const std::string* out = positional(args, at, 2);
  if (!in || !out) return fatal("usage: --export-glb <file.json> <out.glb> [--pick <json-pointer>]");

  std::string text;
  // The read is capped at kLargeTextLimit, so an oversized file fails here instead of being
  // parsed.
  if (auto err = files::read_whole(*in, files::kLargeTextLimit, text))
    return fatal(fmt::format("--export-glb: read {}: {}", *in, *err));
  auto parsed = json::parse(text);
  if (auto* err = std::get_if<json::Error>(&parsed)) return fatal(fmt::format("--export-glb: {}: {}", *in, err->text()));
  const json::Value& doc = std::get<json::Value>(parsed);

  // A scene document carries its ops at /model/ops; an op file is the list.
  const json::Value* root = doc.pointer("/model/ops");
  // A document without /model/ops is treated as the ops itself, either a list or a single op.
  if (!root) root = &doc;
  // The pointer is resolved against that root, not the whole document. So for a scene file, "/0"
  // picks the first op under /model/ops.
  if (auto pick_at = find_flag(args, "--pick")) {
    const std::string* pointer = positional(args, *pick_at, 1);
    if (!pointer) return fatal("--pick needs a JSON pointer");
    root = root->pointer(*pointer);
    if (!root) return fatal(fmt::format("--export-glb: --pick {} matched nothing in {}", *pointer, *in));
  }

  ops::OpList ops;
  // An array is decoded as a list; any other value is decoded as one op and becomes a one-element
  // list.
  if (root->is_array()) {
    auto list = ops::decode_list(*root);
    if (auto* err = std::get_if<json::Error>(&list)) return fatal("--export-glb: not a list of ops: " + err->text());
    ops = std::move(std::get<ops::OpList>(list));
  } else {
    auto op = ops::decode_op(*root);
    if (auto* err = std::get_if<json::Error>(&op)) return fatal("--export-glb: not an op: " + err->text());
    ops.push_back(std::move(std::get<ops::Op>(op)));
  }

  const std::string* name_arg = value_after(args, "--name");
  const std::string name = name_arg ? *name_arg : default_name(*out);
  // Centring is on unless --in-place appears anywhere.
  const bool centre = !has_flag(args, "--in-place");
  const std::string* norm_arg = value_after(args, "--norm");
  // A missing or unparsable --norm value gives 0.
  const float norm = norm_arg ? parse_f32(*norm_arg).value_or(0.0f) : 0.0f;

  auto written = mesh_export::write(ops, *out, name, centre, norm);
  if (auto* err = std::get_if<std::string>(&written)) return fatal(*err);
  const std::string report = mesh_export::report_text(std::get<mesh_export::Report>(written));
  std::fwrite(report.data(), 1, report.size(), stdout);
  return done();
}

}  // namespace morvane::cli
