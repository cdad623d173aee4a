/*
 * Confines the paths of tool calls to one workspace folder and moves job outputs into it.
 * open_root fixes the root once, in canonical form, and resolve, shown, commit and the staging
 * code all measure paths against that root. A job gets its own folder from Staging::create. commit
 * renames the finished outputs from there into place, replacing or merging folders, and the
 * Staging destructor removes whatever is left. sweep_stale removes the staging folders whose
 * leading process id no longer names a live process.
 */
#include "mcp/workspace.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace morvane::workspace {
namespace {

constexpr const char* kStagingFolder = ".morvane-mcp";

std::string named_path(std::string_view given) { return "'" + std::string(given) + "'"; }

// The test is purely lexical, so both paths must already be resolved, as open_root and resolve
// leave them. An empty relative form (no relation can be formed) or one starting with ".." lies
// outside. The root itself gives "." and counts as inside.
bool inside(const fs::path& root, const fs::path& path) {
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

std::variant<fs::path, std::string> open_root(const std::string& dir) {
  std::error_code ec;
  // An empty name means the current folder; canonical fails when the folder does not exist.
  fs::path real = fs::canonical(fs::absolute(dir.empty() ? "." : dir, ec), ec);
  if (ec) return "workspace " + named_path(dir) + ": " + ec.message();
  if (!fs::is_directory(real, ec)) return "workspace " + named_path(dir) + ": not a folder";
  return real;
}

std::variant<fs::path, std::string> resolve(const fs::path& root, std::string_view given) {
  if (given.empty()) return std::string("the path is empty");
  if (given.find('\0') != std::string_view::npos) return "the path " + named_path(given) + " holds a NUL byte";
  fs::path p(given);
  if (p.is_relative()) p = root / p;
  // ".." is taken lexically first: "a/link/.." is "a" here, which can only
  // keep a path inside, never take it out.
  p = p.lexically_normal();
  std::error_code ec;
  // weakly_canonical follows links through the existing part of the path and keeps a missing tail
  // as written, so a file that is not there yet can still be named as an output.
  fs::path real = fs::weakly_canonical(p, ec);
  if (ec) return "the path " + named_path(given) + ": " + ec.message();
  if (!inside(root, real)) return "the path " + named_path(given) + " leads outside the workspace";
  // After weakly_canonical, a path that is still a link is one whose target does not exist,
  // because links that resolve have already been followed.
  if (fs::is_symlink(fs::symlink_status(real, ec)))
    return "the path " + named_path(given) + " is a link whose target is missing";
  return real;
}

std::string shown(const fs::path& root, const fs::path& path) {
  return path.lexically_relative(root).generic_string();
}

std::variant<Staging, std::string> Staging::create(const fs::path& root) {
  // The process id keeps processes apart and the atomic counter keeps calls within one process
  // apart, e.g. "1234-0", then "1234-1".
  static std::atomic<unsigned> counter{0};
  const fs::path dir =
      root / kStagingFolder / (std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
  std::error_code ec;
  // Clears a folder of the same name left by an earlier process that had the same id. If
  // create_directories still finds the folder there, it returns false and the text says it exists.
  fs::remove_all(dir, ec);
  if (!fs::create_directories(dir, ec) || ec)
    return "cannot make a staging folder in the workspace: " + (ec ? ec.message() : std::string("it exists"));
  return Staging(dir);
}

Staging::~Staging() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
  // The shared parent goes when the last job's folder has gone.
  fs::remove(dir_.parent_path(), ec);
}

void Staging::mirror(const fs::path& root) const {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
    const fs::path name = e.path().filename();
    // The staging folder is skipped as well, so the mirror never links to itself. A link that
    // fails is skipped silently.
    if (name == "renders" || name == kStagingFolder) continue;
    fs::create_symlink(e.path(), dir_ / name, ec);
  }
}

std::optional<std::string> commit(const fs::path& root, const fs::path& staged, const fs::path& target,
                                  Folder folder) {
  const std::string name = named_path(shown(root, target));
  std::error_code ec;
  const bool staged_folder = fs::is_directory(staged, ec);
  // symlink_status does not follow links, so a link at the target, even one pointing to a folder,
  // counts as an existing non-folder.
  const bool target_exists = fs::exists(fs::symlink_status(target, ec));
  const bool target_folder = fs::is_directory(fs::symlink_status(target, ec));
  if (staged_folder && target_exists && !target_folder) return name + " is not a folder";
  if (!staged_folder && target_folder) return name + " is a folder";
  if (staged_folder && target_folder && folder == Folder::merge) {
    // Each entry is committed by the same rules. The first error stops the walk, and entries moved
    // before it stay moved.
    for (const fs::directory_entry& e : fs::directory_iterator(staged, ec))
      if (auto err = commit(root, e.path(), target / e.path().filename(), folder)) return err;
    if (ec) return "cannot read the output folder for " + name + ": " + ec.message();
    return std::nullopt;
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) return "cannot make the folder of " + name + ": " + ec.message();
  if (staged_folder && target_folder) {
    // The old folder goes into the staging folder, which is removed after
    // the job, and the new one takes its place.
    fs::rename(target, staged.parent_path() / (staged.filename().string() + ".replaced"), ec);
    if (ec) return "cannot replace " + name + ": " + ec.message();
  }
  fs::rename(staged, target, ec);
  if (ec) return "cannot move the output to " + name + ": " + ec.message();
  return std::nullopt;
}

void sweep_stale(const fs::path& root) {
  std::error_code ec;
  const fs::path base = root / kStagingFolder;
  for (const fs::directory_entry& e : fs::directory_iterator(base, ec)) {
    const std::string name = e.path().filename().string();
    int pid = 0;
    auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // from_chars reads the leading digits and stops at '-', so "1234-0" yields 1234. Names that
    // start with no digits are skipped.
    if (err != std::errc() || end == name.data() || pid <= 0) continue;
    // Signal 0 only probes. Success or any error other than ESRCH (such as EPERM for another
    // user's process) means the process may be alive, so its folder is kept.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    fs::remove_all(e.path(), ec);
  }
  // Removes the shared parent only when no folder is left in it.
  fs::remove(base, ec);
}

}  // namespace morvane::workspace
