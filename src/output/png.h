// PNG in and out: every still and frame is written here as 8-bit RGB (or
// RGBA for frames with alpha), and the images carried inside the program
// are decoded here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "output/image.h"

namespace morvane::png {

// The PNG file of an RGB or RGBA image. An error text for an image whose
// size or channel count cannot be written, or whose bytes do not match it.
std::variant<std::vector<uint8_t>, std::string> encode(const image::Image& img);

// The checks a render makes before any work: the name ends in ".png", and
// its folder exists or can be created (it is created) and is a writable
// folder, and the path itself is not a folder. An error text otherwise.
std::optional<std::string> prepare_output(const std::filesystem::path& path);

// Encodes and writes the image. The bytes go to a temporary file beside the
// target that is then renamed over it, so a failed write never leaves a
// truncated picture in place of an older one. A link is written through to
// the file it names (the link stays). An error text on failure.
std::optional<std::string> write(const std::filesystem::path& path, const image::Image& img);

// Sides larger than this are refused when decoding (the GPU's largest
// texture; it also bounds the memory a damaged file can ask for).
inline constexpr uint32_t kMaxDecodeSide = 16384;

// Any PNG (palette, grey, 16-bit, interlaced, with or without alpha)
// decoded to RGBA8: grey is copied into red, green and blue, 16-bit samples
// keep their high byte, a missing alpha is 255. No gamma conversion: the
// bytes are taken as stored.
std::variant<image::Image, std::string> decode_rgba8(std::span<const uint8_t> file);

// Reads and decodes a PNG file; the error text names the path.
std::variant<image::Image, std::string> read_rgba8(const std::filesystem::path& path);

}  // namespace morvane::png
