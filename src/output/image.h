// An 8-bit image in memory: rows from the top, pixels left to right,
// `channels` bytes per pixel (3 = RGB, 4 = RGBA).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::image {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 3;
  std::vector<uint8_t> bytes;

  // A zeroed image of the given size.
  static Image blank(uint32_t width, uint32_t height, uint32_t channels) {
    return {width, height, channels,
            std::vector<uint8_t>(std::size_t{width} * height * channels, 0)};
  }

  // The first byte of pixel (x, y).
  std::size_t at(uint32_t x, uint32_t y) const {
    return (std::size_t{y} * width + x) * channels;
  }

  bool operator==(const Image&) const = default;
};

}  // namespace morvane::image
