// A stand-in for the external denoiser in tests: accepts exactly
// "--hdr <in.pfm> -o <out.pfm> -q high" (anything else exits 2) and writes
// a PFM according to STAND_IN_MODE:
//   halve (default)  every value times 0.5, same size
//   crop             one column narrower, like a tool that crops
//   short            the right header but half the pixel data
//   fail             writes nothing and exits 3
//   folder           makes a folder where the output file belongs, exits 0
// STAND_IN_COPY, when set, names a file that receives a copy of the input.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

float f32_at(const std::string& s, std::size_t at) {
  float v;
  std::memcpy(&v, s.data() + at, 4);  // the test machine is little-endian, as PFM "-1.0" says
  return v;
}

void put_f32(std::string& s, float v) {
  char b[4];
  std::memcpy(b, &v, 4);
  s.append(b, 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 || std::strcmp(argv[1], "--hdr") != 0 || std::strcmp(argv[3], "-o") != 0 ||
      std::strcmp(argv[5], "-q") != 0 || std::strcmp(argv[6], "high") != 0)
    return 2;
  const char* mode_env = std::getenv("STAND_IN_MODE");
  const std::string mode = mode_env ? mode_env : "halve";
  if (mode == "fail") return 3;
  if (mode == "folder") return ::mkdir(argv[4], 0700) == 0 ? 0 : 5;

  const std::string in = read_all(argv[2]);
  if (const char* copy = std::getenv("STAND_IN_COPY")) write_all(copy, in);

  std::istringstream header(in);
  std::string magic, scale;
  unsigned width = 0, height = 0;
  header >> magic >> width >> height >> scale;
  const std::size_t data = static_cast<std::size_t>(header.tellg()) + 1;
  if (magic != "PF" || in.size() < data + std::size_t{width} * height * 12) return 4;

  const unsigned out_w = mode == "crop" ? width - 1 : width;
  std::string out = "PF\n" + std::to_string(out_w) + " " + std::to_string(height) + "\n-1.0\n";
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < out_w; ++x)
      for (unsigned c = 0; c < 3; ++c) put_f32(out, 0.5f * f32_at(in, data + ((std::size_t{y} * width + x) * 3 + c) * 4));
  if (mode == "short") out.resize(out.size() - std::size_t{width} * height * 6);
  write_all(argv[4], out);
  return 0;
}
