// matgen: writes the eight material maps the mesh tracer carries inside
// the program, as PNG files named after their GPU labels.
//
//   matgen <output folder> [size]      (size defaults to 1024)
//
// Run by the build; the output is the same bytes on every run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "maps.h"
#include "png_file.h"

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
  for (const morvane::matgen::Map& map : morvane::matgen::all_maps({static_cast<uint32_t>(size), 0, 0}))
    if (!morvane::matgen::write_png(dir / (map.name + ".png"), map)) return 1;
  return 0;
}
