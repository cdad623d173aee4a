/*
 * Encodes a Map as an 8-bit, non-interlaced PNG of map.size by map.size pixels through libpng. It
 * writes to a sibling ".tmp" file and renames that file over the target only after everything has
 * been written and closed.
 */
#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace morvane::matgen {

bool write_png(const std::filesystem::path& path, const Map& map) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "matgen: cannot create %s: %s\n", tmp.c_str(), std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Errors raised by libpng after this point jump back here, so the cleanup also deletes the
  // partial temporary file.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::filesystem::remove(tmp);
    std::fprintf(stderr, "matgen: cannot encode %s\n", path.c_str());
    return false;
  }
  // Any channel count other than 1 or 3 is encoded as RGBA.
  int type = map.channels == 1 ? PNG_COLOR_TYPE_GRAY : map.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_init_io(png, f);
  png_set_IHDR(png, info, map.size, map.size, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (uint32_t y = 0; y < map.size; ++y)
    png_write_row(png, map.pixels.data() + size_t{y} * map.size * map.channels);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  bool ok = std::fflush(f) == 0;
  // fclose runs even when the flush failed, because it sits before the &&.
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  // The error_code overloads report failure through ec instead of throwing.
  if (ok) std::filesystem::rename(tmp, path, ec);
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    std::fprintf(stderr, "matgen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace morvane::matgen
