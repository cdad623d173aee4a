// Pictures handed to an agent: a PNG file's size read from its header, a
// preview small enough for a model's context, and the base64 text that
// image content carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace morvane::picture {

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};
// From the PNG signature and header chunk; nothing when they are not there.
std::optional<Size> png_size(std::string_view file);

// The longest side a preview may have.
inline constexpr uint32_t kPreviewSide = 1024;

struct Preview {
  std::string png;  // the file itself when it is small enough
  Size size;
  bool scaled = false;
};
// The PNG as it is when neither side passes the limit, else scaled down by
// averaging whole source pixels into each preview pixel (aspect kept). An
// error text when the file does not decode.
std::variant<Preview, std::string> preview(std::string png, uint32_t longest = kPreviewSide);

std::string base64(std::string_view bytes);

}  // namespace morvane::picture
