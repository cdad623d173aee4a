// Whole-file reads and writes that every reader and writer of the program
// shares: a size limit checked before any byte is read, and outputs that
// are written beside their final name and renamed over it, so a failed or
// interrupted write never leaves a half-written file behind and a link is
// never written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::files {

// Size limits of the text files the program reads whole.
inline constexpr std::uintmax_t kSmallTextLimit = 16ull << 20;   // .scene, .anim, styles, formats
inline constexpr std::uintmax_t kLargeTextLimit = 256ull << 20;  // op JSON, scene documents

// Reads a regular file whole into `out`. Refuses folders, devices, pipes
// and anything larger than `limit` bytes before reading. The error text
// names the reason, not the path (callers add the path in their own form).
// Opening never blocks (a pipe is opened without waiting for a writer and
// then refused); the kind is judged on the opened file itself.
std::optional<std::string> read_whole(const std::filesystem::path& path, std::uintmax_t limit, std::string& out);
// The same for binary files (GLB, PNG).
std::optional<std::string> read_whole(const std::filesystem::path& path, std::uintmax_t limit,
                                      std::vector<uint8_t>& out);

// Writes `bytes` to a temporary file in the folder of `path` (named
// "{name}.tmp-{process id}") and renames it over the name. Missing parent
// folders are created. This is the one rule of every output: the name
// itself is replaced, so a symbolic link by that name is replaced by the
// new file and never followed (whatever it pointed at is untouched); a
// folder, pipe, device or socket by that name is refused. A failed write
// leaves the old file as it was. The error text names the reason, not the
// path.
std::optional<std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes);

// Why an output may not replace what `path` names now (a folder, pipe,
// device or socket), or nothing: a regular file, a link or nothing at all
// may be replaced. Lets a job refuse before any work.
std::optional<std::string> replaceable(const std::filesystem::path& path);

// The temporary files ("*.tmp-{pid}", regular files or links) in `folder`
// that a killed writer left between write and rename: no process of that
// id runs here, and the file was last written more than a minute ago (a
// writer renames its temporary moments after writing it, so the age also
// keeps those of a live job of another machine on a shared folder).
std::vector<std::filesystem::path> stale_temporaries(const std::filesystem::path& folder);

}  // namespace morvane::files
