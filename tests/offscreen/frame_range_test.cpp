// Parts of a sequence: the range text after --frames, near-equal parts
// that tile the frames, which frames of a folder count as there, and how
// lists of frames are told to the user.
#include "offscreen/frame_range.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "output/png.h"
#include "support/temp_dir.h"

namespace morvane::offscreen {
namespace {

namespace fs = std::filesystem;

TEST(FrameRangeText, RangesAndPartsOfASequence) {
  struct Case {
    const char* text;
    uint32_t total;
    FrameRange want;
  };
  const Case cases[] = {
      {"40:80", 100, {40, 80}}, {"0:37", 37, {0, 37}},  {"36:37", 37, {36, 37}}, {"5:", 37, {5, 37}},
      {":3", 37, {0, 3}},       {":", 37, {0, 37}},     {"+2:+4", 10, {2, 4}},
      // Parts: 10 frames in 4 parts are 2, 3, 2, 3 frames; more parts than
      // frames leave some parts empty.
      {"0/4", 10, {0, 2}},      {"1/4", 10, {2, 5}},    {"3/4", 10, {7, 10}},    {"0/1", 10, {0, 10}},
      {"0/4", 2, {0, 0}},       {"1/4", 2, {0, 1}},     {"3/4", 2, {1, 2}},
  };
  for (const Case& c : cases) {
    auto r = parse_frame_range(c.text, c.total);
    ASSERT_TRUE(std::holds_alternative<FrameRange>(r)) << c.text << ": " << std::get<std::string>(r);
    EXPECT_EQ(std::get<FrameRange>(r), c.want) << c.text;
  }
}

TEST(FrameRangeText, MistakesAreNamed) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"", "expected A:B"},         {"40", "expected A:B"},     {"4-8", "expected A:B"},
      {"a:b", "expected A:B"},      {"-1:3", "expected A:B"},   {"1:2:3", "expected A:B"},
      {"3:3", "holds no frame"},    {"5:2", "holds no frame"},  {"30:40", "the sequence has 37 frames (0:37)"},
      {"37:", "holds no frame"},    {"4/4", "part 4 of 4 does not exist"}, {"0/0", "part 0 of 0 does not exist"},
      {"1/x", "expected A:B"},      {"99999999999:1", "expected A:B"},
  };
  for (const Case& c : cases) {
    auto r = parse_frame_range(c.text, 37);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
    const std::string& err = std::get<std::string>(r);
    EXPECT_TRUE(err.starts_with(std::string("--frames ") + c.text + ": ")) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.text << ": " << err;
  }
}

TEST(FrameParts, DisjointAndCoveringForAnyCount) {
  for (uint32_t total : {0u, 1u, 7u, 37u, 1000u, UINT32_MAX})
    for (uint32_t parts : {1u, 2u, 3u, 8u, 64u}) {
      uint32_t next = 0;
      uint32_t smallest = UINT32_MAX, largest = 0;
      for (uint32_t k = 0; k < parts; ++k) {
        const FrameRange r = part_of(k, parts, total);
        EXPECT_EQ(r.first, next) << total << " in " << parts << ", part " << k;
        next = r.end;
        smallest = std::min(smallest, r.size());
        largest = std::max(largest, r.size());
      }
      EXPECT_EQ(next, total) << total << " in " << parts;
      EXPECT_LE(largest - smallest, 1u) << total << " in " << parts;
    }
  EXPECT_TRUE(part_of(3, 3, 10).empty());
}

TEST(FrameFolderParts, OnlyWholePngFramesCountAsThere) {
  testing::TempDir dir;
  const fs::path folder = dir.path();
  image::Image rgb = image::Image::blank(4, 2, 3);
  rgb.bytes[5] = 9;
  ASSERT_EQ(write_frame(folder, 0, rgb), std::nullopt);
  ASSERT_EQ(write_frame(folder, 2, rgb), std::nullopt);
  ASSERT_EQ(write_frame(folder, 5, rgb), std::nullopt);
  EXPECT_TRUE(frame_complete(frame_path(folder, 0), 4, 2));

  // Frame 2 cut short (a copy or a full disk), frame 3 empty, frame 4 a
  // folder, frame 1 absent; frame 5 whole.
  const fs::path cut = frame_path(folder, 2);
  fs::resize_file(cut, fs::file_size(cut) - 1);
  std::ofstream(frame_path(folder, 3));
  fs::create_directory(frame_path(folder, 4));
  std::ofstream(folder / "frame_0001.png.tmp-77") << "a temporary is not the frame";
  EXPECT_EQ(missing_frames(folder, {0, 6}, 4, 2), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(missing_frames(folder, {5, 6}, 4, 2), std::vector<uint32_t>{});
  EXPECT_EQ(missing_frames(dir.path() / "none", {0, 2}, 4, 2), (std::vector<uint32_t>{0, 1}));
  // Whole PNGs of another size (a 1 x 1 picture from elsewhere, the run's
  // sides swapped) and a link to a whole frame are not this run's frames.
  EXPECT_FALSE(frame_complete(frame_path(folder, 0), 1, 1));
  EXPECT_FALSE(frame_complete(frame_path(folder, 0), 2, 4));
  fs::create_symlink(frame_path(folder, 0), frame_path(folder, 7));
  EXPECT_FALSE(frame_complete(frame_path(folder, 7), 4, 2));

  // A PNG's ending on a file that is not a PNG does not pass either.
  std::ofstream(frame_path(folder, 6), std::ios::binary)
      << std::string("GIF89a") + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  EXPECT_FALSE(frame_complete(frame_path(folder, 6), 4, 2));
}

TEST(FrameFolderParts, FramesPastTheEndAreFoundAndTheFolderIsKept) {
  testing::TempDir dir;
  for (const char* n : {"frame_0001.png", "frame_0007.png", "frame_0012.png", "frame_10000.png", "frame_012.png",
                        "frame_0009.png.tmp-4", "notes.txt"})
    std::ofstream(dir.path() / n) << "x";
  EXPECT_EQ(frames_from(dir.path(), 8), (std::vector<uint32_t>{12, 10000}));
  EXPECT_EQ(frames_from(dir.path(), 0), (std::vector<uint32_t>{1, 7, 12, 10000}));

  // A range's folder is opened with everything in it left alone.
  ASSERT_TRUE(std::holds_alternative<uint32_t>(open_shared_folder(dir.path())));
  EXPECT_EQ(frames_from(dir.path(), 0).size(), 4u);
  ASSERT_TRUE(std::holds_alternative<uint32_t>(open_shared_folder(dir.path() / "a" / "b")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
  auto blocked = open_shared_folder(dir.path() / "notes.txt");
  ASSERT_TRUE(std::holds_alternative<std::string>(blocked));
  EXPECT_NE(std::get<std::string>(blocked).find("notes.txt"), std::string::npos);
}

TEST(FrameLists, RunsOfFramesAndALongListCut) {
  EXPECT_EQ(describe_frames({}), "");
  EXPECT_EQ(describe_frames({5}), "5");
  EXPECT_EQ(describe_frames({3, 5, 6, 7, 8, 9, 12}), "3, 5-9, 12");
  EXPECT_EQ(describe_frames({0, 1}), "0-1");
  std::vector<uint32_t> every_other;
  for (uint32_t i = 0; i < 50; i += 2) every_other.push_back(i);  // 25 runs of one
  const std::string told = describe_frames(every_other);
  EXPECT_TRUE(told.starts_with("0, 2, 4")) << told;
  EXPECT_TRUE(told.ends_with("36, 38 and 5 more")) << told;
  EXPECT_EQ(range_text({40, 80}), "40:80");
}

}  // namespace
}  // namespace morvane::offscreen
