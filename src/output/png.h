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
// folder, and the name is free, a file (not write-protected) or a link,
// not a folder, pipe or device. An error text otherwise.
std::optional<std::string> prepare_output(const std::filesystem::path& path);

// Encodes and writes the image through files::write_atomically: a
// temporary file in the folder renamed over the name, so a failed write
// never leaves a truncated picture in place of an older one, and a link by
// that name is replaced by the picture (the file it pointed at is left as
// it was). An error text on failure.
std::optional<std::string> write(const std::filesystem::path& path, const image::Image& img);

// Sides larger than this are refused when decoding (the GPU's largest
// texture; it also bounds the memory a damaged file can ask for).
inline constexpr uint32_t kMaxDecodeSide = 16384;

// Any PNG (palette, grey, 16-bit, interlaced, with or without alpha)
// decoded to RGBA8: grey is copied into red, green and blue, 16-bit samples
// keep their high byte, a missing alpha is 255. No gamma conversion: the
// bytes are taken as stored.
std::variant<image::Image, std::string> decode_rgba8(std::span<const uint8_t> file);

// The largest PNG file read (labels, decals, textures): far more than any
// picture the GPU can take needs once compressed.
inline constexpr std::uintmax_t kMaxFileBytes = 256ull << 20;

// Reads (a regular file within kMaxFileBytes, refused by name otherwise)
// and decodes a PNG file; the error text names the path.
std::variant<image::Image, std::string> read_rgba8(const std::filesystem::path& path);

}  // namespace morvane::png
