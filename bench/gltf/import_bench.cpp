// Reading a 100,000-triangle GLB (a 250 x 200 quad grid with normals,
// texture coordinates and 32-bit indices) from a file, with and without
// shipped normals, and turning the result into the tracer's mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "gltf/glb.h"
#include "gltf/import.h"
#include "util/json.h"

namespace {

namespace fs = std::filesystem;
using morvane::json::Value;

// The grid has 251 × 201 vertices, and 250 × 200 quads × 2 = 100,000 triangles.
constexpr uint32_t kQuadsX = 250, kQuadsY = 200;  // 100,000 triangles

Value integer(uint64_t v) { return Value::integer(v); }

// Appends the values as one view and accessor; returns the accessor index.
template <class T>
uint64_t add(std::vector<uint8_t>& bin, Value& views, Value& accessors, const std::vector<T>& values,
             uint32_t component_type, uint32_t components, const char* type) {
  // Each view starts where the previous one ended, with no padding. Every type passed here is 4
  // bytes wide, so offsets stay multiples of 4.
  const uint64_t offset = bin.size();
  bin.resize(offset + values.size() * sizeof(T));
  std::memcpy(bin.data() + offset, values.data(), values.size() * sizeof(T));
  Value view = Value::object();
  view.add("buffer", integer(0));
  view.add("byteOffset", integer(offset));
  view.add("byteLength", integer(values.size() * sizeof(T)));
  views.push(std::move(view));
  Value a = Value::object();
  a.add("bufferView", integer(views.items().size() - 1));
  a.add("componentType", integer(component_type));
  // values.size() must be a multiple of components. For example, the positions hold 251 × 201 × 3
  // floats, which gives a count of 50,451 VEC3.
  a.add("count", integer(values.size() / components));
  a.add("type", Value::string(type));
  accessors.push(std::move(a));
  // The returned index is what attributes and indices refer to. Accessors come in push order:
  // POSITION, then NORMAL when shipped, then TEXCOORD_0, then the indices.
  return accessors.items().size() - 1;
}

// A gently waved grid; `normals` says whether the file ships NORMAL.
std::vector<uint8_t> grid_glb(bool normals) {
  std::vector<float> p, n, uv;
  for (uint32_t y = 0; y <= kQuadsY; ++y)
    for (uint32_t x = 0; x <= kQuadsX; ++x) {
      // fx and fy run from 0 to 1. The height is 0.05 · sin(12 fx) · cos(9 fy), so it stays within
      // ±0.05.
      const float fx = static_cast<float>(x) / kQuadsX, fy = static_cast<float>(y) / kQuadsY;
      p.insert(p.end(), {fx, 0.05f * std::sin(12.0f * fx) * std::cos(9.0f * fy), fy});
      // The normals all point straight up and ignore the wave. They reach the file only when
      // normals is true.
      n.insert(n.end(), {0.0f, 1.0f, 0.0f});
      uv.insert(uv.end(), {fx, fy});
    }
  std::vector<uint32_t> idx;
  for (uint32_t y = 0; y < kQuadsY; ++y)
    for (uint32_t x = 0; x < kQuadsX; ++x) {
      // a is the quad's corner, b is the next vertex along the row, c is below a, and d is below
      // b. For example, x = y = 0 gives a = 0, b = 1, c = 251, d = 252.
      const uint32_t a = y * (kQuadsX + 1) + x, b = a + 1, c = a + kQuadsX + 1, d = c + 1;
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
  std::vector<uint8_t> bin;
  Value views = Value::array(), accessors = Value::array();
  Value attributes = Value::object();
  // 5126 and 5125 are the glTF component types for float and unsigned int.
  attributes.add("POSITION", integer(add(bin, views, accessors, p, 5126, 3, "VEC3")));
  if (normals) attributes.add("NORMAL", integer(add(bin, views, accessors, n, 5126, 3, "VEC3")));
  attributes.add("TEXCOORD_0", integer(add(bin, views, accessors, uv, 5126, 2, "VEC2")));
  const uint64_t indices = add(bin, views, accessors, idx, 5125, 1, "SCALAR");

  Value prim = Value::object();
  prim.add("attributes", std::move(attributes));
  prim.add("indices", integer(indices));
  prim.add("material", integer(0));
  Value prims = Value::array();
  prims.push(std::move(prim));
  Value mesh = Value::object();
  mesh.add("primitives", std::move(prims));
  // The fixed parts of the document are parsed from a literal. The node uses mesh 0 scaled by 2,
  // and the material is index 0.
  Value doc = std::get<Value>(morvane::json::parse(
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0,"scale":[2,2,2]}],)"
      R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.8,0.8,0.8,1]}}]})"));
  Value meshes = Value::array();
  meshes.push(std::move(mesh));
  doc.add("meshes", std::move(meshes));
  doc.add("bufferViews", std::move(views));
  doc.add("accessors", std::move(accessors));
  Value buffers = Value::array();
  Value buffer = Value::object();
  // The one buffer's byteLength must equal the binary chunk that assemble packs beside the compact
  // JSON.
  buffer.add("byteLength", integer(bin.size()));
  buffers.push(std::move(buffer));
  doc.add("buffers", std::move(buffers));
  return morvane::glb::assemble(morvane::json::write_compact(doc), bin).value();
}

// The grid written once per process to a private temporary file.
class GridFile {
 public:
  // The pid and the "-n" suffix keep the with-normals and without-normals files, and concurrent
  // runs, on separate paths.
  explicit GridFile(bool normals) {
    path_ = fs::temp_directory_path() /
            ("morvane-bench-grid-" + std::to_string(::getpid()) + (normals ? "-n" : "") + ".glb");
    const std::vector<uint8_t> bytes = grid_glb(normals);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any load.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~GridFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// The file is written once, before the timed loop. Each iteration then reads and parses it from
// disk.
void load(benchmark::State& state, bool normals) {
  const GridFile file(normals);
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto imported = morvane::import::load_glb(file.path());
    if (auto* m = std::get_if<morvane::import::Imported>(&imported)) triangles = m->tris.size();
    else state.SkipWithError(std::get<std::string>(imported).c_str());
    benchmark::DoNotOptimize(imported);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  // The size is read while the file still exists. ~GridFile removes it only when load returns.
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(file.path()));
}

void BM_LoadGlb(benchmark::State& state) { load(state, true); }
BENCHMARK(BM_LoadGlb)->Unit(benchmark::kMillisecond);

// Without NORMAL every vertex gets an area-weighted normal.
void BM_LoadGlbRepairingNormals(benchmark::State& state) { load(state, false); }
BENCHMARK(BM_LoadGlbRepairingNormals)->Unit(benchmark::kMillisecond);

void BM_IntoGemMesh(benchmark::State& state) {
  const GridFile file(true);
  const auto imported = morvane::import::load_glb(file.path());
  for (auto _ : state) {
    // into_gem_mesh consumes its object, so each iteration needs a fresh copy. Copying is paused
    // so only the conversion is timed.
    state.PauseTiming();
    morvane::import::Imported copy = std::get<morvane::import::Imported>(imported);
    state.ResumeTiming();
    auto mesh = std::move(copy).into_gem_mesh();
    benchmark::DoNotOptimize(mesh);
  }
}
BENCHMARK(BM_IntoGemMesh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Every load logs a line; keep the report readable.
  ::setenv("MORVANE_LOG", "off", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
