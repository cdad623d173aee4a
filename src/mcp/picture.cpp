/*
 * Reads a PNG's width and height straight from its header, makes a smaller preview by
 * box-averaging decoded RGBA pixels when the longest side passes a limit, and encodes bytes as
 * padded base64 text. preview calls png_size first, so anything without a PNG header is refused
 * before any decoding. A picture that already fits is returned byte for byte, so the decode and
 * encode round trip happens only for large pictures.
 */
#include "mcp/picture.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "output/png.h"

namespace morvane::picture {
namespace {

// Reads four bytes at `at` as one big-endian value; the caller must make sure at + 4 <= size. The
// uint8_t cast stops a negative char from smearing high bits into the result.
uint32_t big_endian(std::string_view s, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

}  // namespace

std::optional<Size> png_size(std::string_view file) {
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  // Twenty-four bytes cover the signature (8), the first chunk's length (4) and type (4), then
  // width and height at offsets 16 and 20.
  if (file.size() < 24 || file.substr(0, 8) != kSignature || file.substr(12, 4) != "IHDR") return std::nullopt;
  return Size{big_endian(file, 16), big_endian(file, 20)};
}

std::variant<Preview, std::string> preview(std::string png, uint32_t longest) {
  const auto size = png_size(png);
  if (!size) return std::string("the picture is not a PNG");
  if (std::max(size->width, size->height) <= longest) return Preview{std::move(png), *size, false};

  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  auto decoded = png::decode_rgba8(bytes);
  if (auto* err = std::get_if<std::string>(&decoded)) return *err;
  const image::Image& src = std::get<image::Image>(decoded);
  // Example: 3000x1500 with longest 1024 gives a scale of about 0.3413, so w = 1024 and h = 512;
  // the max with 1 keeps a very thin picture from collapsing to zero pixels.
  const double scale = static_cast<double>(longest) / std::max(src.width, src.height);
  const auto w = std::max<uint32_t>(1, static_cast<uint32_t>(src.width * scale));
  const auto h = std::max<uint32_t>(1, static_cast<uint32_t>(src.height * scale));
  image::Image out = image::Image::blank(w, h, 4);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t y0 = static_cast<uint32_t>(uint64_t{y} * src.height / h);
    // Preview row y averages source rows [y0, y1), and the max with y0 + 1 makes every box at
    // least one row, so n is never zero. For 1500 rows into 512, y = 0 takes rows 0 and 1.
    const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{y + 1} * src.height / h));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t x0 = static_cast<uint32_t>(uint64_t{x} * src.width / w);
      const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t{x + 1} * src.width / w));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (uint32_t sy = y0; sy < y1; ++sy)
        for (uint32_t sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 4; ++c) sum[c] += src.bytes[src.at(sx, sy) + c];
      const uint64_t n = uint64_t{y1 - y0} * (x1 - x0);
      // Adding n / 2 before dividing rounds to the nearest value instead of down.
      for (int c = 0; c < 4; ++c) out.bytes[out.at(x, y) + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  auto encoded = png::encode(out);
  if (auto* err = std::get_if<std::string>(&encoded)) return *err;
  const auto& file = std::get<std::vector<uint8_t>>(encoded);
  return Preview{std::string(file.begin(), file.end()), {w, h}, true};
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits, which are read out as four 6-bit digits, top first.
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two leftover bytes are zero-padded on the right: one byte gives two digits and "==",
    // two give three digits and "=". Example: "M" (0x4D) gives digits 19 and 16, so "TQ==".
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace morvane::picture
