// The drinks can: a twelve-point profile lathed in 256 steps, optionally
// laid over on its side, and the label image its material wraps round it.
#pragma once

#include <array>
#include <string>
#include <variant>

#include "gpu/gem_mesh.h"
#include "output/image.h"
#include "scene/gem_scene.h"

namespace morvane::can {

// (radius, height) from the bottom centre round to the lid centre.
inline constexpr std::array<std::array<float, 2>, 12> kProfile{{
    {0.0f, 0.06f}, {0.374f, 0.02f}, {0.5576f, 0.0f}, {0.6528f, 0.05f}, {0.68f, 0.16f}, {0.68f, 1.94f},
    {0.5984f, 2.2f}, {0.5712f, 2.3f}, {0.5848f, 2.34f}, {0.544f, 2.36f}, {0.5032f, 2.315f}, {0.0f, 2.285f},
}};
inline constexpr uint32_t kSteps = 256;  // around; the seam is duplicated
inline constexpr uint32_t kMaterial = 26;

// The can for the record's params.spin: upright when |spin| <= 0.0001,
// else turned about Z by spin radians and re-seated on y = 0. A non-finite
// spin counts as 0.
std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene);

// The can studio.
scene::GemScene scene();

inline constexpr const char* kLabelVar = "MORVANE_CAN_LABEL";
// A decal side every device is sure to take.
inline constexpr uint32_t kMaxLabelSide = 8192;

// The label as RGBA8: the PNG named by MORVANE_CAN_LABEL when set (and not
// empty), else the built-in "can-label.png". An error text naming the path
// when the file cannot be read or decoded or is larger than kMaxLabelSide
// on a side.
std::variant<image::Image, std::string> label();

// The built-in label alone.
std::variant<image::Image, std::string> builtin_label();

}  // namespace morvane::can
