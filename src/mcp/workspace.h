// The agent server's workspace: the one folder its tool calls may read and
// write. Every path an agent names is resolved inside it, and every output
// is made in a private staging folder inside it and renamed into place, so
// that an interrupted job leaves nothing half-written where the agent looks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace morvane::workspace {

namespace fs = std::filesystem;

// The folder as an absolute path with every link resolved. An error text
// when it is not an existing folder.
std::variant<fs::path, std::string> open_root(const std::string& dir);

// A path from a tool call, taken relative to the root when it is relative,
// with every link resolved. Refused, with a text naming the path as given:
// an empty path, a NUL byte, an absolute path outside the root, ".." that
// leaves it, a link that leads out of it, and a link whose target is
// missing (writing through it could land anywhere).
std::variant<fs::path, std::string> resolve(const fs::path& root, std::string_view given);

// The path as the agent sees it: relative to the root.
std::string shown(const fs::path& root, const fs::path& path);

// A job's private folder under "<root>/.morvane-mcp/", removed with
// everything in it when the value is destroyed. It may be made to look like
// the workspace (`mirror`) so that a job that reads files relative to its
// working folder finds them, while everything it writes stays private.
class Staging {
 public:
  static std::variant<Staging, std::string> create(const fs::path& root);
  Staging(Staging&& other) noexcept : dir_(std::move(other.dir_)) { other.dir_.clear(); }
  Staging& operator=(Staging&&) = delete;
  ~Staging();
  const fs::path& dir() const { return dir_; }
  // Links every entry of the root except "renders" into the folder.
  void mirror(const fs::path& root) const;

 private:
  explicit Staging(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
};

// Moves a finished output from the staging folder to its place, creating
// missing parent folders. A file replaces a file. A folder either replaces
// the folder in place whole (a whole run's frames: no stale frame stays) or
// is merged into it file by file (a range of frames: other ranges' frames
// stay). The error text names the target as the agent sees it.
enum class Folder { replace, merge };
std::optional<std::string> commit(const fs::path& root, const fs::path& staged, const fs::path& target,
                                  Folder folder = Folder::replace);

// Removes the staging folders of servers that are no longer running (a
// server killed outright cannot clean up after itself).
void sweep_stale(const fs::path& root);

}  // namespace morvane::workspace
