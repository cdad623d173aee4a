// Reading written GLB files back in tests, and the reference validator.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/process.h"

namespace morvane::testing {

struct GlbFile {
  std::string json_chunk;  // as stored, padding included
  json::Value doc;
  std::vector<uint8_t> bin;
};

inline uint32_t u32_at(const std::vector<uint8_t>& bytes, std::size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits a GLB as the format demands of a writer: header, a JSON chunk
// padded with spaces, then one BIN chunk, with every length consistent.
inline GlbFile read_glb(const std::vector<uint8_t>& bytes) {
  GlbFile g;
  EXPECT_GE(bytes.size(), 28u);
  if (bytes.size() < 28) return g;
  EXPECT_EQ(u32_at(bytes, 0), 0x46546C67u);
  EXPECT_EQ(u32_at(bytes, 4), 2u);
  EXPECT_EQ(u32_at(bytes, 8), bytes.size());
  const uint32_t json_length = u32_at(bytes, 12);
  EXPECT_EQ(u32_at(bytes, 16), 0x4E4F534Au);
  EXPECT_EQ(json_length % 4, 0u);
  if (20 + uint64_t{json_length} + 8 > bytes.size()) {
    ADD_FAILURE() << "JSON chunk runs past the file";
    return g;
  }
  g.json_chunk.assign(bytes.begin() + 20, bytes.begin() + 20 + json_length);
  const std::size_t bin_at = 20 + json_length;
  const uint32_t bin_length = u32_at(bytes, bin_at);
  EXPECT_EQ(u32_at(bytes, bin_at + 4), 0x004E4942u);
  EXPECT_EQ(bin_at + 8 + uint64_t{bin_length}, bytes.size());
  g.bin.assign(bytes.begin() + static_cast<std::ptrdiff_t>(bin_at + 8), bytes.end());
  auto parsed = json::parse(g.json_chunk);
  if (auto* err = std::get_if<json::Error>(&parsed)) {
    ADD_FAILURE() << "JSON chunk: " << err->text();
    return g;
  }
  g.doc = std::get<json::Value>(parsed);
  return g;
}

inline GlbFile read_glb(const std::filesystem::path& path) { return read_glb(file_bytes(path)); }

// The float values of a float accessor, read from the BIN chunk.
inline std::vector<float> accessor_floats(const GlbFile& g, std::size_t accessor, std::size_t components) {
  const json::Value& a = g.doc.find("accessors")->items()[accessor];
  const json::Value& view = g.doc.find("bufferViews")->items()[a.find("bufferView")->number().u];
  const std::size_t count = a.find("count")->number().u;
  const std::size_t offset = view.find("byteOffset")->number().u;
  std::vector<float> out(count * components);
  EXPECT_LE(offset + out.size() * 4, g.bin.size());
  if (offset + out.size() * 4 <= g.bin.size()) std::memcpy(out.data(), g.bin.data() + offset, out.size() * 4);
  return out;
}

// The numbers of a JSON array of numbers.
inline std::vector<double> numbers(const json::Value& v) {
  std::vector<double> out;
  for (const json::Value& n : v.items()) out.push_back(n.number().d);
  return out;
}

// Runs the reference validator over the files; an empty text when every
// file passes without errors or warnings, else the validator's report.
// Sets `skipped` when node is not installed.
inline std::string validator_problems(const std::vector<std::filesystem::path>& files, bool& skipped) {
  skipped = false;
  const auto node = process::find_on_path("node");
  if (!node) {
    skipped = true;
    return {};
  }
  std::vector<std::string> argv = {*node, MORVANE_SOURCE_DIR "/tests/gltf/validate.mjs", MORVANE_SOURCE_DIR};
  for (const auto& f : files) argv.push_back(f.string());
  process::RunResult r = process::run(argv);
  if (!r.finished) return "cannot run node: " + r.error;
  if (r.finished->status != 0) return r.finished->out + r.finished->err;
  return {};
}

// In a test body: validates the files, skipping the test when node is
// absent.
#define EXPECT_GLTF_VALID(files)                                                                  \
  do {                                                                                            \
    bool node_missing = false;                                                                    \
    const std::string problems = ::morvane::testing::validator_problems((files), node_missing);  \
    if (node_missing) GTEST_SKIP() << "node is not installed: the glTF validator cannot run";    \
    EXPECT_EQ(problems, "");                                                                      \
  } while (0)

}  // namespace morvane::testing
