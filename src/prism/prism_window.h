// The prism window: the optical bench shown live, either as the raster
// preview of the glass solid or as the spectral tracer accumulating with
// photon caustics, orbited with the mouse and changed with keys.
#pragma once

#include <cstdint>
#include <string>

namespace morvane::prism {

inline constexpr const char* kModeVar = "MORVANE_MODE";

// Photons fired per spectral frame.
inline constexpr uint32_t kWindowPhotonsPerFrame = 2000000;

// Runs the window until it is closed. Returns the fatal error text (no
// display, no GPU, a failed GPU step), empty after a normal close.
std::string run_window();

}  // namespace morvane::prism
