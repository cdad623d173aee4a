// Frame names, the sizes a sequence renders at, and the frame folder: what
// a rerun removes and what it leaves alone.
#include "offscreen/frames.h"
#include "offscreen/shots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <variant>

#include "output/png.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvane::offscreen {
namespace {

namespace fs = std::filesystem;

// Returns bare file names of every entry, folders included, so results compare against name sets
// wherever the temporary folder lives.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Each name is checked both ways: frame_name builds it and is_frame_name accepts it at the same
// digit count. The digit count is a minimum width, so 12345 at 4 digits is written in full, and
// the largest uint32_t still makes a name.
TEST(FrameNames, PaddedIndexAndWrappingSalt) {
  struct Case { uint32_t index; int digits; const char* name; };
  const Case cases[] = {
      {0, 4, "frame_0000.png"}, {36, 4, "frame_0036.png"}, {12345, 4, "frame_12345.png"},
      {7, 3, "frame_007.png"},  {4294967295u, 4, "frame_4294967295.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_name(c.index, c.digits), c.name);
    EXPECT_TRUE(is_frame_name(c.name, c.digits)) << c.name;
  }
  // No digit count is passed here, so the default width is 4.
  EXPECT_EQ(frame_path("renders/demo-frames", 2).string(), "renders/demo-frames/frame_0002.png");
  // The values for 1 and 3 show the salt is the index times a fixed multiplier in 32-bit unsigned
  // arithmetic, so a large index wraps instead of failing.
  EXPECT_EQ(frame_salt(0), 0u);
  EXPECT_EQ(frame_salt(1), 0x9E3779B9u);
  EXPECT_EQ(frame_salt(3), 0xDAA66D2Bu);  // 3 * 0x9E3779B9 wraps
}

// Every one of these differs from a name frame_name writes: too few digits, an extra leading zero,
// another suffix or letter case, a sign, a non-digit, a prefix, no number, or a value past
// uint32_t. A folder cleanup therefore never touches them.
TEST(FrameNames, OnlyTheNamesASequenceWritesAreItsOwn) {
  const char* foreign[] = {"frame_42.png",       "frame_00042.png", "frame_0042.png.tmp", "frame_0042.PNG",
                           "frame_-042.png",     "frame_00a2.png",  "xframe_0042.png",    "frame_.png",
                           "frame_4294967296.png", "notes.txt"};
  for (const char* name : foreign) EXPECT_FALSE(is_frame_name(name, 4)) << name;
  EXPECT_FALSE(is_frame_name("frame_0042.png", 3)) << "a 3-digit sequence never writes a leading zero past 3";
  EXPECT_TRUE(is_frame_name("frame_042.png", 3));
}

// even_size rounds each side down to even and raises anything under 16 to 16, leaving the sample
// count alone. For example, 17 x 33 becomes 16 x 32 and 0 x 1 becomes 16 x 16.
TEST(SequenceSize, EvenAfterTheDraftClampAndNeverBelowSixteen) {
  struct Case { draft::Budget asked; draft::Budget even; };
  const Case cases[] = {
      {{1, 1080, 1920}, {1, 1080, 1920}}, {{1, 17, 33}, {1, 16, 32}}, {{1, 15, 9}, {1, 16, 16}},
      {{1, 0, 1}, {1, 16, 16}},           {{5, 541, 35}, {5, 540, 34}},
  };
  for (const Case& c : cases) EXPECT_EQ(even_size(c.asked), c.even);

  const draft::Budget asked{900, 34, 1081};
  {
    // Both switches are unset for this block, so nothing in the test's environment can turn draft
    // mode on.
    testing::ScopedEnv off({{"MORVANE_DRAFT", std::nullopt}, {"MORVANE_FAST", std::nullopt}});
    EXPECT_EQ(sequence_budget(asked, true), asked) << "draft off: as asked, odd or not";
  }
  // sequence_budget's second argument says whether the film consults draft mode. With false, the
  // variable set here has no effect.
  testing::ScopedEnv on({{"MORVANE_DRAFT", "1"}, {"MORVANE_FAST", std::nullopt}});
  // 34 halves to 17 (odd) and 1081 to 540: the encoder needs 16 x 540.
  EXPECT_EQ(sequence_budget(asked, true), (draft::Budget{64, 16, 540}));
  EXPECT_EQ(sequence_budget(asked, false), asked) << "a film that does not consult draft mode";
}

// Worked case: 127:72 at 720 high gives 1270 wide. Draft mode halves this to 635 x 360 with 64
// samples, and the odd width is rounded down to 634.
TEST(DocumentSize, AspectThenEvenThenTheDraftClamp) {
  auto format = [](float aw, float ah) {
    presets::Format f;
    f.aspect = presets::Format::Aspect{aw, ah};
    return f;
  };
  struct Case { const char* name; draft::Budget asked; presets::Format format; bool draft; draft::Budget want; };
  const Case cases[] = {
      {"9:16 at 1920 high", {900, 1920, 1920}, format(9, 16), false, {900, 1080, 1920}},
      {"a width of 15 becomes 16", {1, 99, 1080}, format(1, 72), false, {1, 16, 1080}},
      {"an odd width is rounded down", {1, 99, 1080}, format(17, 1000), false, {1, 18, 1080}},  // 18.36
      {"an odd height is rounded down", {1, 640, 721}, presets::Format{}, false, {1, 640, 720}},
      {"no aspect height", {1, 640, 721}, format(4, 0), false, {1, 640, 720}},
      {"1:64 in draft: 17 -> 16, then halved to 16 x 540", {900, 1920, 1080}, format(1, 64), true, {64, 16, 540}},
      {"draft halves 1270 to an odd 635, rounded to 634", {900, 1920, 720}, format(127, 72), true, {64, 634, 360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variables are set for every row, so each case sees draft mode on or off whatever the row
    // before it set.
    testing::ScopedEnv env({{"MORVANE_DRAFT", c.draft ? std::optional<std::string>("1") : std::nullopt},
                            {"MORVANE_FAST", std::nullopt}});
    EXPECT_EQ(document_budget(c.asked, c.format), c.want);
  }
}

// The shutter span is cut into equal slices with one sample at each slice centre, and each time is
// clamped into [0, 1]. Mid-shot, the span runs from 0.4375 to 0.5625. At t = 0, the first centre
// of -0.03125 is clamped to 0.
TEST(MotionBlur, SubFramesSpanTheShutterAroundTheFrameAndStayInTheShot) {
  using V = std::vector<SubFrame>;
  struct Case { const char* name; float t; uint32_t index, count; float shutter; uint32_t samples; bool on; V want; };
  const Case cases[] = {
      // One frame interval is 1/4 of the shot; half a shutter spans 1/8.
      {"two samples mid-shot", 0.5f, 2, 5, 0.5f, 2, true, V{{0.46875f, 62}, {0.53125f, 63}}},
      {"clamped at the start", 0.0f, 0, 5, 0.5f, 2, true, V{{0.0f, 0}, {0.03125f, 1}}},
      {"clamped at the end", 1.0f, 4, 5, 0.5f, 2, true, V{{0.96875f, 124}, {1.0f, 125}}},
      {"a one-frame shot spans the whole shot", 0.0f, 0, 1, 1.0f, 4, true,
       V{{0.0f, 0}, {0.0f, 1}, {0.125f, 2}, {0.375f, 3}}},
      {"draft mode: the frame alone", 0.5f, 2, 5, 0.5f, 8, false, V{{0.5f, 2}}},
      {"one sample", 0.5f, 2, 5, 0.5f, 1, true, V{{0.5f, 2}}},
      {"no shutter", 0.5f, 2, 5, 0.0f, 8, true, V{{0.5f, 2}}},
      {"a shutter that is not a number", 0.5f, 2, 5, std::nanf(""), 8, true, V{{0.5f, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sub_frames(c.t, c.index, c.count, c.shutter, c.samples, c.on), c.want);
  }
}

// prepare_folder creates missing parents and returns how many of its own frames it deleted, so the
// first call on a new path reports 0.
TEST(FrameFolder, CreatedWithParentsAndClearedOfItsOwnStaleFrames) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "a" / "b" / "frames";
  ASSERT_EQ(std::get<uint32_t>(prepare_folder(folder)), 0u);
  ASSERT_TRUE(fs::is_directory(folder));

  // frame_10000.png is stale because 4 digits is only a minimum. frame_001.png, frame_12.png and
  // the .tmp file are not 4-digit names, so they survive.
  const char* stale[] = {"frame_0000.png", "frame_0001.png", "frame_0036.png", "frame_10000.png"};
  const char* kept[] = {"frame_12.png", "notes.txt", "frame_0001.png.tmp", "frame_001.png", "reel.mp4"};
  for (const char* n : stale) std::ofstream(folder / n) << "old";
  for (const char* n : kept) std::ofstream(folder / n) << "keep";
  fs::create_directory(folder / "frame_0002.png");  // a folder of that name is not a frame
  // Four files are removed. The directory named like a frame is neither counted nor deleted.
  ASSERT_EQ(std::get<uint32_t>(prepare_folder(folder)), 4u);
  std::set<std::string> want(std::begin(kept), std::end(kept));
  want.insert("frame_0002.png");
  EXPECT_EQ(names_in(folder), want);

  // The 3-digit sequence owns frame_001.png, not the 4-digit names.
  std::ofstream(folder / "frame_0003.png") << "4-digit";
  // The digit count decides which names are stale. At 3 digits only frame_001.png matches, so one
  // file goes and the 4-digit file stays.
  ASSERT_EQ(std::get<uint32_t>(prepare_folder(folder, 3)), 1u);
  EXPECT_FALSE(fs::exists(folder / "frame_001.png"));
  EXPECT_TRUE(fs::exists(folder / "frame_0003.png"));
}

// A file at the folder path, or a file where a parent folder must be, gives an error string naming
// the path instead of a count.
TEST(FrameFolder, AFileInTheWayIsAnError) {
  testing::TempDir dir;
  std::ofstream(dir.file("taken")) << "x";
  for (const fs::path& folder : {dir.path() / "taken", dir.path() / "taken" / "frames"}) {
    auto r = prepare_folder(folder);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << folder;
    EXPECT_NE(std::get<std::string>(r).find(folder.string()), std::string::npos) << std::get<std::string>(r);
  }
}

// On success write_frame returns nullopt and leaves only the final name, with nothing beside it.
// Reading the PNG back must return the same bytes, including the alpha value 7.
TEST(FrameFiles, WrittenWholeUnderTheirNameWithNothingLeftBeside) {
  testing::TempDir dir;
  image::Image rgba = image::Image::blank(3, 2, 4);
  rgba.bytes[0] = 200;
  rgba.bytes[3] = 7;
  ASSERT_EQ(write_frame(dir.path(), 5, rgba), std::nullopt);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"frame_0005.png"});
  auto back = png::read_rgba8(dir.path() / "frame_0005.png");
  ASSERT_TRUE(std::holds_alternative<image::Image>(back));
  EXPECT_EQ(std::get<image::Image>(back), rgba);

  // A regular file in place of the folder makes the write fail, and the message names the full
  // frame path that was tried.
  std::ofstream(dir.file("file")) << "x";
  auto err = write_frame(dir.path() / "file", 0, rgba);
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->find("file/frame_0000.png"), std::string::npos) << *err;
}

}  // namespace
}  // namespace morvane::offscreen
