// matgen: writes the eight material maps the mesh tracer carries inside
// the program, as PNG files named after their GPU labels.
//
//   matgen <output folder> [size]      (size defaults to 1024)
//
// Run by the build; the output is the same bytes on every run.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "maps.h"

namespace {

using morvane::matgen::Map;

// Writes through a temporary name and renames, so an interrupted run never
// leaves a truncated image for the build to embed.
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
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::filesystem::remove(tmp);
    std::fprintf(stderr, "matgen: cannot encode %s\n", path.c_str());
    return false;
  }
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
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(tmp, path, ec);
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    std::fprintf(stderr, "matgen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: matgen <output folder> [size]\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  unsigned long size = 1024;
  if (argc == 3) {
    char* end = nullptr;
    size = std::strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || size < 8 || size > 8192) {
      std::fprintf(stderr, "matgen: size must be a whole number from 8 to 8192\n");
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "matgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (const Map& map : morvane::matgen::all_maps({static_cast<uint32_t>(size), 0, 0}))
    if (!write_png(dir / (map.name + ".png"), map)) return 1;
  return 0;
}
