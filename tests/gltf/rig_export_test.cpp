// The rig writer on crafted files: what it appends, what it keeps, how it
// aligns the new data, and the inputs and clips it refuses without writing.
#include "gltf/rig_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "gltf/glb_builder.h"
#include "gltf/glb_support.h"
#include "gltf/rig_builder.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using rig_import::Channel;
using rig_import::Clip;
using rig_import::Path;

// Channel 0 rotates node 1 through three quaternions at 0, 0.5 and 1.5 s: 12 values. Channel 1
// moves node 0 with two VEC3 keys at 0.25 and 1 s. The duration 1.5 equals the last rotation key,
// and the two channels have different key counts and times.
Clip two_channel_clip() {
  Clip clip;
  clip.name = "wave";
  clip.duration = 1.5f;
  Channel rot{{0.0f, 0.5f, 1.5f}, {0, 0, 0, 1, 0, 0, 0.70710677f, 0.70710677f, 0, 0, 0, 1}, 1, Path::rotation};
  Channel move{{0.25f, 1.0f}, {0, 0, 0, 0.1f, 2, -3}, 0, Path::translation};
  clip.channels = {rot, move};
  return clip;
}

// The document as the writer stores it: keys in ascending order.
json::Value sorted(json::Value v) {
  // The input document is sorted before comparison because the writer stores keys in ascending
  // order. Whole-document comparisons would fail otherwise.
  json::sort_keys(v);
  return v;
}

class RigExport : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // in_ and out_ are declared after dir_, so the directory exists when their paths are built.
  std::string in_ = dir_.file("in.glb"), out_ = dir_.file("out.glb");
};

TEST_F(RigExport, AppendsOneAnimationAfterEverythingTheFileHad) {
  const testing::GlbBuilder rig = testing::two_bone_rig();
  rig.write(in_);
  testing::GlbFile before = testing::read_glb(std::filesystem::path(in_));
  before.doc = sorted(before.doc);
  // export_clip returns nullopt on success and an error string otherwise.
  ASSERT_EQ(rig_export::export_clip(in_, out_, two_channel_clip()), std::nullopt);
  const testing::GlbFile g = testing::read_glb(std::filesystem::path(out_));

  const auto& animations = g.doc.find("animations")->items();
  ASSERT_EQ(animations.size(), 3u);  // "bend" and "lift" kept, the new one third
  EXPECT_EQ(animations[0], before.doc.find("animations")->items()[0]);
  EXPECT_EQ(animations[1], before.doc.find("animations")->items()[1]);
  // The new samplers use accessors 9 to 12, because the rig already has 0 to 8. LINEAR is written
  // explicitly, and keys appear in sorted order.
  EXPECT_EQ(json::write_compact(animations[2]),
            R"({"channels":[{"sampler":0,"target":{"node":1,"path":"rotation"}},)"
            R"({"sampler":1,"target":{"node":0,"path":"translation"}}],"name":"wave",)"
            R"("samplers":[{"input":9,"interpolation":"LINEAR","output":10},)"
            R"({"input":11,"interpolation":"LINEAR","output":12}]})");

  // Old accessors and views unchanged; new ones numbered after them, one
  // view each, inputs with their time bounds and outputs without.
  const auto& accessors = g.doc.find("accessors")->items();
  const auto& views = g.doc.find("bufferViews")->items();
  // 9 original accessors plus a times accessor and a values accessor for each of the 2 channels
  // gives 13, with one view for each.
  ASSERT_EQ(accessors.size(), 13u);
  ASSERT_EQ(views.size(), 13u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(accessors[i], before.doc.find("accessors")->items()[i]) << i;
    EXPECT_EQ(views[i], before.doc.find("bufferViews")->items()[i]) << i;
  }
  // 5126 is the glTF FLOAT component type. The bounds 0.0 and 1.5 are the first and last rotation
  // key times.
  EXPECT_EQ(json::write_compact(accessors[9]),
            R"({"bufferView":9,"componentType":5126,"count":3,"max":[1.5],"min":[0.0],"type":"SCALAR"})");
  EXPECT_EQ(json::write_compact(accessors[10]), R"({"bufferView":10,"componentType":5126,"count":3,"type":"VEC4"})");
  EXPECT_EQ(json::write_compact(accessors[11]),
            R"({"bufferView":11,"componentType":5126,"count":2,"max":[1.0],"min":[0.25],"type":"SCALAR"})");
  EXPECT_EQ(json::write_compact(accessors[12]), R"({"bufferView":12,"componentType":5126,"count":2,"type":"VEC3"})");
  // The arguments are the accessor index and its components per element; this reads back channel
  // 1's six translation floats.
  EXPECT_EQ(testing::accessor_floats(g, 12, 3), (std::vector<float>{0, 0, 0, 0.1f, 2, -3}));
  EXPECT_EQ(testing::accessor_floats(g, 9, 1), (std::vector<float>{0.0f, 0.5f, 1.5f}));
  // The old bytes come first, untouched; one buffer covers the padded chunk.
  ASSERT_GE(g.bin.size(), before.bin.size());
  EXPECT_TRUE(std::equal(before.bin.begin(), before.bin.end(), g.bin.begin()));
  // The chunk length stays a multiple of 4, and the single buffer's byteLength equals the full
  // padded size.
  EXPECT_EQ(g.bin.size() % 4, 0u);
  EXPECT_EQ(json::write_compact(*g.doc.find("buffers")), "[{\"byteLength\":" + std::to_string(g.bin.size()) + "}]");
  // Every other key as it was read, keys sorted.
  EXPECT_EQ(*g.doc.find("nodes"), *before.doc.find("nodes"));
  EXPECT_EQ(*g.doc.find("skins"), *before.doc.find("skins"));
  std::vector<std::string> keys;
  for (const json::Member& m : g.doc.members()) keys.emplace_back(m.key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // The result reads back as a rig with the new clip last.
  auto loaded = rig_import::load(out_, 2.2f);
  ASSERT_TRUE(std::holds_alternative<rig_import::Rigged>(loaded)) << std::get<std::string>(loaded);
  const rig_import::Rigged& back = std::get<rig_import::Rigged>(loaded);
  ASSERT_EQ(back.clips.size(), 3u);
  EXPECT_EQ(back.clips[2].name, "wave");
  EXPECT_EQ(back.clips[2].duration, 1.5f);
}

TEST_F(RigExport, NewViewsStartOnTheFourByteGridAfterAnUnevenChunk) {
  // A file without animations or an asset whose declared BIN length is 5.
  const std::string doc =
      R"({"nodes":[{"name":"a"}],"buffers":[{"byteLength":5}],)"
      R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":5}]})";
  // raw_glb writes the chunks exactly as given, so the BIN chunk really is 5 bytes long and
  // unpadded.
  const std::vector<uint8_t> bytes = testing::raw_glb(
      {testing::RawChunk(glb::kChunkJson, doc), testing::RawChunk(glb::kChunkBin, std::string("\x01\x02\x03\x04\x05"))});
  std::ofstream(in_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Clip clip = two_channel_clip();
  // The file has only node 0, so channel 0 is moved from node 1 onto it; channel 1 already targets
  // node 0.
  clip.channels[0].node = 0;
  ASSERT_EQ(rig_export::export_clip(in_, out_, clip), std::nullopt);
  const testing::GlbFile g = testing::read_glb(std::filesystem::path(out_));
  // The 5 original bytes are kept, then zero-padded to 8.
  EXPECT_EQ(std::vector<uint8_t>(g.bin.begin(), g.bin.begin() + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  const auto& views = g.doc.find("bufferViews")->items();
  ASSERT_EQ(views.size(), 5u);
  // The first new view starts at 8, which is 5 rounded up to a multiple of 4.
  EXPECT_EQ(views[1].find("byteOffset")->number().u, 8u);
  for (const json::Value& v : views) EXPECT_EQ(v.find("byteOffset")->number().u % 4, 0u);
  // The input had no asset, and the output gains one with version "2.0".
  EXPECT_EQ(json::write_compact(*g.doc.find("asset")), R"({"version":"2.0"})");
  EXPECT_EQ(g.doc.find("animations")->items().size(), 1u);
}

TEST_F(RigExport, AClipWithoutChannelsStillAddsAnAnimation) {
  testing::two_bone_rig().write(in_);
  Clip empty;
  empty.name = "still";
  // A clip with no channels is accepted and is not among the refusals.
  ASSERT_EQ(rig_export::export_clip(in_, out_, empty), std::nullopt);
  const testing::GlbFile g = testing::read_glb(std::filesystem::path(out_));
  EXPECT_EQ(json::write_compact(g.doc.find("animations")->items().back()),
            R"({"channels":[],"name":"still","samplers":[]})");
}

TEST_F(RigExport, WritingOverTheInputKeepsItsContent) {
  testing::two_bone_rig().write(in_);
  const testing::GlbFile before = testing::read_glb(std::filesystem::path(in_));
  // Input and output are the same path, and the result must still hold the rig's BIN bytes in
  // front.
  ASSERT_EQ(rig_export::export_clip(in_, in_, two_channel_clip()), std::nullopt);
  const testing::GlbFile after = testing::read_glb(std::filesystem::path(in_));
  EXPECT_EQ(after.doc.find("animations")->items().size(), 3u);
  EXPECT_TRUE(std::equal(before.bin.begin(), before.bin.end(), after.bin.begin()));
  // No temporary file is left beside it.
  std::size_t files = 0;
  // Counts every directory entry; only in.glb should remain.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(RigExport, RefusalsWriteNothing) {
  const Clip good = two_channel_clip();
  // Replaces channel 1's two key times and leaves its values alone, so only the time checks can
  // fail.
  auto with_times = [&](std::vector<float> times) {
    Clip c = good;
    c.channels[1].times = std::move(times);
    return c;
  };
  auto with_node = [&](uint32_t node) {
    Clip c = good;
    c.channels[0].node = node;
    return c;
  };
  Clip short_values = good;
  // Leaves 11 values for 3 rotation keys, which is not 4 values per key.
  short_values.channels[0].values.pop_back();
  Clip nan_value = good;
  nan_value.channels[1].values[2] = std::numeric_limits<float>::quiet_NaN();
  Clip no_keys = good;
  no_keys.channels[0].times.clear();
  no_keys.channels[0].values.clear();

  struct Case {
    std::string what;
    std::function<void(testing::GlbBuilder&)> edit;
    Clip clip;
    std::string error;
  };
  // Edits use JSON pointers into the builder's document. Input-file errors carry the input path,
  // while clip errors start with the clip name.
  const std::vector<Case> cases = {
      {"view in buffer 1", [](auto& b) { b.set("/bufferViews/3/buffer", "1"); }, good,
       in_ + ": bufferView 3 does not lie in buffer 0; only GLBs whose data is in the BIN chunk can be copied"},
      {"view without buffer", [](auto& b) { b.erase("/bufferViews/0/buffer"); }, good,
       in_ + ": bufferView 0 does not lie in buffer 0; only GLBs whose data is in the BIN chunk can be copied"},
      {"buffer with uri", [](auto& b) { b.set("/buffers", R"([{"byteLength":400,"uri":"data.bin"}])"); }, good,
       in_ + ": buffer 0 refers to an outside file (\"uri\"); only GLBs whose data is in the BIN chunk can be copied"},
      {"repeated time", [](auto&) {}, with_times({0.5f, 0.5f}), "clip \"wave\" channel 1: key times must increase strictly"},
      {"falling time", [](auto&) {}, with_times({1.0f, 0.5f}), "clip \"wave\" channel 1: key times must increase strictly"},
      {"negative time", [](auto&) {}, with_times({-1.0f, 0.5f}),
       "clip \"wave\" channel 1: key time -1 is not a finite time >= 0"},
      {"node past the list", [](auto&) {}, with_node(3), "clip \"wave\" channel 0: node 3 is not in the file"},
      {"short values", [](auto&) {}, short_values, "clip \"wave\" channel 0: the values do not match the key times"},
      {"NaN value", [](auto&) {}, nan_value, "clip \"wave\" channel 1: a value is not finite"},
      {"no keys", [](auto&) {}, no_keys, "clip \"wave\" channel 0: no keys"},
  };
  // Each case starts from a fresh rig, rewrites in_, and checks that out_ never appears.
  for (const Case& c : cases) {
    testing::GlbBuilder b = testing::two_bone_rig();
    c.edit(b);
    b.write(in_);
    EXPECT_EQ(rig_export::export_clip(in_, out_, c.clip), c.error) << c.what;
    EXPECT_FALSE(std::filesystem::exists(out_)) << c.what;
  }

  // An input that cannot be opened yields its path followed by the OS message.
  EXPECT_EQ(rig_export::export_clip(dir_.file("none.glb"), out_, good), dir_.file("none.glb") + ": No such file or directory");
  std::ofstream(dir_.file("text.glb")) << "not a glb";
  // A file that is not a GLB fails on its magic number, and this message carries no path.
  EXPECT_EQ(rig_export::export_clip(dir_.file("text.glb"), out_, good), "not a GLB file (magic mismatch)");
  // An output below a plain file cannot be made.
  std::ofstream(dir_.file("plain")) << "x";
  const auto err = rig_export::export_clip(in_, dir_.file("plain/out.glb"), good);
  ASSERT_TRUE(err.has_value());
  // Only the path prefix is checked, so the OS message for the failed output is not pinned.
  EXPECT_TRUE(err->starts_with(dir_.file("plain/out.glb") + ": ")) << *err;
  EXPECT_FALSE(std::filesystem::exists(out_));
}

}  // namespace
}  // namespace morvane
