// Whole-file reads and writes that every reader and writer of the program
// shares: a size limit checked before any byte is read, and outputs that
// are written beside their final path and renamed into place, so a failed
// or interrupted write never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::files {

// Size limits of the text files the program reads whole.
inline constexpr std::uintmax_t kSmallTextLimit = 16ull << 20;   // .scene, .anim, styles, formats
inline constexpr std::uintmax_t kLargeTextLimit = 256ull << 20;  // op JSON, scene documents

// Reads a regular file whole into `out`. Refuses folders, devices, pipes
// and anything larger than `limit` bytes before reading. The error text
// names the reason, not the path (callers add the path in their own form).
std::optional<std::string> read_whole(const std::filesystem::path& path, std::uintmax_t limit, std::string& out);

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`. Missing parent folders are created. An existing symbolic link is
// written through (its target is replaced); an existing file that is not a
// regular one (a pipe, a device) is written to in place; a folder is
// refused. The error text names the reason, not the path.
std::optional<std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvane::files
