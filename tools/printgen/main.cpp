// printgen: writes the printed images the program carries inside it, the
// can label and the card atlas, as PNG files.
//
//   printgen <output folder>
//
// Run by the build; the output is the same bytes on every run.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "output/png.h"
#include "prints.h"

int main(int argc, char** argv) {
  using namespace morvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: printgen <output folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "printgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const struct {
    const char* name;
    image::Image img;
  } outputs[] = {
      {"can-label.png", printgen::can_label(printgen::kLabelWidth, printgen::kLabelHeight)},
      {"tidecall-cards.png", printgen::card_atlas(printgen::kAtlasWidth, printgen::kAtlasRowHeight)},
  };
  for (const auto& o : outputs) {
    if (auto err = png::write(dir / o.name, o.img)) {
      std::fprintf(stderr, "printgen: %s\n", err->c_str());
      return 1;
    }
  }
  return 0;
}
