/*
 * Turns an Image into PNG bytes in memory and PNG bytes back into an 8-bit RGBA Image, with libpng
 * driven through callbacks that append to or read from a heap-held Encoding or Decoding. write
 * checks the destination with prepare_output, encodes, then hands the bytes to
 * files::write_atomically; read_rgba8 reads the whole file under kMaxFileBytes and decodes it.
 * Every failure comes back as text in an optional or variant: libpng's own failures reach the
 * caller through on_error, which stores the message and jumps to the setjmp in encode or
 * decode_rgba8.
 */
#include "output/png.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "util/files.h"

namespace morvane::png {
namespace {

// libpng reports errors by calling back and never returning; the callback
// records the text and jumps back to the setjmp of the encode or decode
// call. Everything those calls change after their setjmp lives behind a
// pointer made before it, so nothing is left indeterminate by the jump.
void on_error(png_structp png, png_const_charp message) {
  // This is the std::string given to png_create_write_struct or png_create_read_struct, the error
  // field of the Encoding or Decoding.
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  try {
    *error = message ? message : "libpng error";
  } catch (...) {  // a failed assignment leaves the old text; the jump must happen
  }
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop encoding or decoding.
void on_warning(png_structp, png_const_charp) {}

struct Encoding {
  std::vector<uint8_t> bytes;
  std::vector<png_bytep> rows;
  std::string error;
};

// Each chunk of compressed output is appended to enc->bytes, which encode moves out once
// png_write_end has returned.
void on_write(png_structp png, png_bytep data, size_t size) {
  auto* enc = static_cast<Encoding*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    enc->bytes.insert(enc->bytes.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Outside the handler: the error jumps away and must not leave one open.
  if (!grown) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

struct Decoding {
  std::span<const uint8_t> file;
  std::size_t pos = 0;
  image::Image img;
  std::vector<png_bytep> rows;
  std::string error;
};

// Serves libpng's reads from the span; pos only advances after the check, so it never passes the
// end. For example, a 100-byte file at pos 96 asked for 8 bytes has 4 left and stops with
// "truncated file".
void on_read(png_structp png, png_bytep out, size_t size) {
  auto* dec = static_cast<Decoding*>(png_get_io_ptr(png));
  if (dec->file.size() - dec->pos < size) png_error(png, "truncated file");
  std::memcpy(out, dec->file.data() + dec->pos, size);
  dec->pos += size;
}

// The byte count check makes every row pointer that encode builds land inside bytes: a 2x2 RGB
// image needs exactly 12.
std::optional<std::string> check_image(const image::Image& img) {
  if (img.channels != 3 && img.channels != 4) return fmt::format("{} channels: only RGB and RGBA are written", img.channels);
  if (img.width == 0 || img.height == 0) return fmt::format("empty image ({}x{})", img.width, img.height);
  if (img.bytes.size() != std::size_t{img.width} * img.height * img.channels)
    return fmt::format("{} bytes for a {}x{} image of {} channels", img.bytes.size(), img.width, img.height,
                       img.channels);
  return std::nullopt;
}

}  // namespace

std::variant<std::vector<uint8_t>, std::string> encode(const image::Image& img) {
  if (auto bad = check_image(img)) return *bad;
  // Kept on the heap: its address is given to libpng as both the io pointer and the error pointer.
  auto enc = std::make_unique<Encoding>();
  const std::size_t stride = std::size_t{img.width} * img.channels;
  enc->rows.resize(img.height);
  // Row y starts y * stride bytes in; for a 640-wide RGBA image, row 2 starts at byte 5120.
  for (uint32_t y = 0; y < img.height; ++y)
    enc->rows[y] = const_cast<png_bytep>(img.bytes.data() + y * stride);  // libpng only reads them

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &enc->error, on_error, on_warning);
  if (!png) return std::string("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::string("out of memory");
  }
  // setjmp returns non-zero only when on_error jumps back; the write structs are then destroyed
  // and the recorded message returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::move(enc->error);
  }
  png_set_write_fn(png, enc.get(), on_write, on_flush);
  const int color = img.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, img.width, img.height, 8, color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // zlib level 3: twice as fast as the default 6 on rendered frames for
  // files about 3 % larger, which matters when writing frame sequences.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, enc->rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(enc->bytes);
}

// Returns the first problem found, in this order: the name's suffix, the folder (the current one
// when the path has no parent), permission on it, files::replaceable, and a write-protected
// existing file.
std::optional<std::string> prepare_output(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (!name.ends_with(".png"))
    return fmt::format("{}: the output name must end in \".png\"", path.string());
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fmt::format("cannot create the folder {}: {}", dir.string(), ec.message());
  if (!std::filesystem::is_directory(dir, ec)) return fmt::format("{} is not a folder", dir.string());
  // Write and search permission on the folder are both needed to add or replace an entry in it.
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return fmt::format("cannot write in the folder {}: {}", dir.string(), std::strerror(errno));
  // The name is replaced, never written through: what it is now decides,
  // not what a link by that name points at.
  if (auto refused = files::replaceable(path)) return fmt::format("{} {}", path.string(), *refused);
  // A file the user protected is not silently replaced.
  struct stat st {};
  // lstat does not follow a link, so only a regular file under the name itself is tested; a
  // missing file makes lstat fail and passes.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) != 0)
    return fmt::format("{}: {}", path.string(), std::strerror(errno));
  return std::nullopt;
}

std::optional<std::string> write(const std::filesystem::path& path, const image::Image& img) {
  if (auto bad = prepare_output(path)) return bad;
  // The destination is checked first, so a bad path is reported before any compression work.
  auto encoded = encode(img);
  if (auto* err = std::get_if<std::string>(&encoded)) return fmt::format("{}: {}", path.string(), *err);
  const auto& bytes = std::get<std::vector<uint8_t>>(encoded);
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto err = files::write_atomically(path, view)) return fmt::format("{}: {}", path.string(), *err);
  return std::nullopt;
}

std::variant<image::Image, std::string> decode_rgba8(std::span<const uint8_t> file) {
  // The 8-byte signature is checked before any libpng setup, so other files get a plain message.
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return std::string("not a PNG file");
  auto dec = std::make_unique<Decoding>();
  dec->file = file;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &dec->error, on_error, on_warning);
  if (!png) return std::string("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::string("out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(dec->error);
  }
  png_set_read_fn(png, dec.get(), on_read);
  // A width or height above kMaxDecodeSide is rejected by png_read_info through on_error.
  png_set_user_limits(png, kMaxDecodeSide, kMaxDecodeSide);
  png_read_info(png, info);

  const png_byte color = png_get_color_type(png, info);
  // Decided from the file's own colour type and tRNS before any transform: either one already
  // yields an alpha channel after png_set_expand, so the 0xFF filler is added only when neither is
  // present.
  const bool alpha = (color & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Makes png_read_image return the final rows of an interlaced file rather than its passes.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  // Every pixel must now be 4 bytes, so that each row fits the width * 4 bytes reserved for it
  // below.
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected row layout after conversion");
  bool allocated = true;
  // An allocation failure becomes a libpng error, outside the handler, so the setjmp path still
  // destroys the read structs.
  try {
    dec->img = image::Image::blank(width, height, 4);
    dec->rows.resize(height);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) png_error(png, "out of memory");
  for (uint32_t y = 0; y < height; ++y) dec->rows[y] = dec->img.bytes.data() + dec->img.at(0, y);
  png_read_image(png, dec->rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(dec->img);
}

// Each error, whether from reading or decoding, is prefixed with the path.
std::variant<image::Image, std::string> read_rgba8(const std::filesystem::path& path) {
  std::string bytes;
  if (auto err = files::read_whole(path, kMaxFileBytes, bytes)) return fmt::format("cannot read {}: {}", path.string(), *err);
  auto decoded = decode_rgba8(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (auto* err = std::get_if<std::string>(&decoded)) return fmt::format("{}: {}", path.string(), *err);
  return decoded;
}

}  // namespace morvane::png
