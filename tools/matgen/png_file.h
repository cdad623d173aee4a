// Writing a generated map as a PNG file.
#pragma once

#include <filesystem>

#include "maps.h"

namespace morvane::matgen {

// Writes through a temporary name and renames, so an interrupted run never
// leaves a truncated image for the build to embed. Reports failures on
// standard error.
bool write_png(const std::filesystem::path& path, const Map& map);

}  // namespace morvane::matgen
