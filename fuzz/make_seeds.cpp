// Writes the seed corpus: the rig fixture, the GLB samples of Debian's
// assimp-testmodels and its .gltf samples turned into GLB.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "gltf/gltf_to_glb.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::cerr << "usage: make_seeds <source dir> <corpus dir>\n";
    return 2;
  }
  const fs::path source = argv[1], corpus = argv[2];
  fs::create_directories(corpus);
  int n = 0;
  auto write = [&](const std::vector<uint8_t>& bytes) {
    std::ofstream(corpus / ("seed-" + std::to_string(n++) + ".glb"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  auto copy = [&](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    write(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  };
  copy(source / "tests/gltf/fixtures/rigged.glb");
  const fs::path samples = "/usr/share/assimp/models/glTF2";
  if (fs::is_directory(samples)) {
    for (const auto& e : fs::recursive_directory_iterator(samples)) {
      // Large samples slow every mutation down; small ones cover the same code.
      if (!e.is_regular_file() || fs::file_size(e.path()) > 200000) continue;
      if (e.path().extension() == ".glb") copy(e.path());
      if (e.path().extension() == ".gltf") write(morvane::testing::gltf_to_glb(e.path()));
    }
  }
  std::cout << "wrote " << n << " seeds to " << corpus.string() << "\n";
}
