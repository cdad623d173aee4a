// dispgen: writes the slab's concrete displacement map, a grey PNG.
//
//   dispgen <out.png> [size]      (size defaults to 1024)
//
// Run by the build; the output is the same bytes on every run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "disp.h"
#include "png_file.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: dispgen <out.png> [size]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  unsigned long size = 1024;
  if (argc == 3) {
    char* end = nullptr;
    size = std::strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || size < 8 || size > 8192) {
      std::fprintf(stderr, "dispgen: size must be a whole number from 8 to 8192\n");
      return 2;
    }
  }
  std::error_code ec;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  if (ec) {
    std::fprintf(stderr, "dispgen: cannot create %s: %s\n", out.parent_path().c_str(), ec.message().c_str());
    return 1;
  }
  const morvane::matgen::Map map = morvane::matgen::concrete_displacement({static_cast<uint32_t>(size), 0, 0});
  return morvane::matgen::write_png(out, map) ? 0 : 1;
}
