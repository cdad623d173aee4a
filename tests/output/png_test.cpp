/*
 * Tests the PNG codec and its file handling. encode and decode_rgba8 are checked for round trips,
 * fixed byte layouts and refusals, and write, read_rgba8 and prepare_output are checked for their
 * path rules on real folders. The encoded and decoded helpers record an error string as a test
 * failure, so each test can use the plain value. The file tests work in a fresh TempDir and use
 * POSIX calls (mkfifo, chmod, geteuid) to create pipes, links and unwritable folders.
 */
#include "output/png.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "support/temp_dir.h"

namespace morvane::png {
namespace {

using image::Image;

// Small PNG files written byte by byte, each exercising one conversion.
// 2 x 1 grey 8-bit (10, 200) tagged gAMA 1.0
const std::vector<uint8_t> kGrey{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0xd1, 0x49, 0x20,
    0x56, 0x00, 0x00, 0x00, 0x04, 0x67, 0x41, 0x4d, 0x41, 0x00, 0x01, 0x86, 0xa0, 0x31, 0xe8, 0x96,
    0x5f, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xe0, 0x3a, 0x01, 0x00,
    0x00, 0xdf, 0x00, 0xd3, 0x4b, 0x21, 0xa5, 0x49, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44,
    0xae, 0x42, 0x60, 0x82,
};
// 2 x 1 palette (red, blue), red half transparent through tRNS
const std::vector<uint8_t> kPalette{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x03, 0x00, 0x00, 0x00, 0xc3, 0xfc, 0x8f,
    0xb8, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x6c,
    0xa1, 0xfd, 0x8e, 0x00, 0x00, 0x00, 0x01, 0x74, 0x52, 0x4e, 0x53, 0x80, 0xad, 0x5e, 0x5b, 0x46,
    0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60, 0x04, 0x00, 0x00,
    0x04, 0x00, 0x02, 0xbf, 0x7a, 0x3f, 0x4a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
    0x42, 0x60, 0x82,
};
// 1 x 1 RGB 16-bit (0x1234, 0xabcd, 0xff00)
const std::vector<uint8_t> kRgb16{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x10, 0x02, 0x00, 0x00, 0x00, 0xc0, 0xe7, 0x8f,
    0x9d, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x32, 0x59, 0x7d,
    0xf6, 0x3f, 0x03, 0x00, 0x08, 0x88, 0x02, 0xbe, 0x66, 0x03, 0x65, 0x97, 0x00, 0x00, 0x00, 0x00,
    0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
// 20000 x 1 grey: wider than the decoder accepts
const std::vector<uint8_t> kTooWide{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x4e, 0x20, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x1e, 0xdf, 0xc1,
    0x52, 0x00, 0x00, 0x00, 0x2a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0xed, 0xc1, 0x31, 0x01, 0x00,
    0x00, 0x00, 0xc2, 0xa0, 0xf5, 0x4f, 0x6d, 0x0d, 0x0f, 0xa0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xb8, 0x30, 0x4e,
    0x21, 0x00, 0x01, 0x3e, 0xb5, 0xd5, 0xb5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
    0x42, 0x60, 0x82,
};

// Each byte is derived from its index, so neighbouring pixels and channels differ; for example, i
// = 7 gives (259 + 1) & 0xFF = 4.
Image pattern(uint32_t w, uint32_t h, uint32_t channels) {
  Image img = Image::blank(w, h, channels);
  for (std::size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
  return img;
}

// On an error the failure is recorded first, and std::get then throws bad_variant_access, which
// ends the test.
std::vector<uint8_t> encoded(const Image& img) {
  auto e = encode(img);
  if (auto* err = std::get_if<std::string>(&e)) ADD_FAILURE() << *err;
  return std::get<std::vector<uint8_t>>(e);
}

// On an error an empty Image is returned instead of throwing, so the caller's comparison fails
// with a readable diff.
Image decoded(std::span<const uint8_t> file) {
  auto d = decode_rgba8(file);
  if (auto* err = std::get_if<std::string>(&d)) {
    ADD_FAILURE() << *err;
    return {};
  }
  return std::get<Image>(d);
}

TEST(Png, RoundTripsRgbAndRgba) {
  const Image rgba = pattern(13, 5, 4);
  EXPECT_EQ(decoded(encoded(rgba)), rgba);

  const Image rgb = pattern(7, 9, 3);
  // RGB comes back as four channels, so the colour bytes are compared one by one and the added
  // alpha must be 255.
  const Image back = decoded(encoded(rgb));
  ASSERT_EQ(back.width, 7u);
  ASSERT_EQ(back.height, 9u);
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 7; ++x) {
      for (uint32_t c = 0; c < 3; ++c) ASSERT_EQ(back.bytes[back.at(x, y) + c], rgb.bytes[rgb.at(x, y) + c]);
      ASSERT_EQ(back.bytes[back.at(x, y) + 3], 255);
    }
}

TEST(Png, EncodingIsDeterministicAndTyped) {
  const Image rgb = pattern(16, 12, 3);
  const std::vector<uint8_t> a = encoded(rgb);
  // Encoding the same image twice must give identical bytes.
  EXPECT_EQ(encoded(rgb), a);
  // IHDR: 8 bits, colour type 2 (RGB) or 6 (RGBA).
  EXPECT_EQ(a[24], 8);
  EXPECT_EQ(a[25], 2);
  EXPECT_EQ(encoded(pattern(2, 2, 4))[25], 6);
}

TEST(Png, RefusesImagesItCannotWrite) {
  struct Case {
    Image img;
    const char* why;
  };
  Image short_bytes = pattern(4, 4, 3);
  // Removing one byte leaves 47 instead of 4 x 4 x 3 = 48, so the buffer no longer matches its
  // size.
  short_bytes.bytes.pop_back();
  const Case cases[] = {
      {Image::blank(4, 4, 2), "two channels"},
      {Image::blank(0, 4, 3), "no columns"},
      {Image::blank(4, 0, 4), "no rows"},
      {short_bytes, "a byte missing"},
  };
  // Any error string counts as a refusal; the cases do not check its text.
  for (const Case& c : cases) EXPECT_TRUE(std::holds_alternative<std::string>(encode(c.img))) << c.why;
}

TEST(Png, DecodesEveryLayoutToRgba8WithoutGammaChanges) {
  // The grey values are copied into R, G and B, the palette's tRNS entry becomes the red pixel's
  // alpha, and the 16-bit samples keep only their high byte (0x1234 gives 0x12).
  EXPECT_EQ(decoded(kGrey).bytes, (std::vector<uint8_t>{10, 10, 10, 255, 200, 200, 200, 255}));
  EXPECT_EQ(decoded(kPalette).bytes, (std::vector<uint8_t>{255, 0, 0, 128, 0, 0, 255, 255}));
  EXPECT_EQ(decoded(kRgb16).bytes, (std::vector<uint8_t>{0x12, 0xab, 0xff, 255}));
}

TEST(Png, DamagedOrHugeFilesAreErrorsNotCrashes) {
  const std::vector<uint8_t> good = encoded(pattern(40, 30, 3));
  struct Case {
    std::vector<uint8_t> file;
    const char* why;
  };
  std::vector<uint8_t> flipped = good;
  flipped[40] ^= 0xFF;  // inside IHDR/IDAT: a CRC or data error
  const Case cases[] = {
      {{}, "empty"},
      {{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a PNG"},
      {std::vector<uint8_t>(good.begin(), good.begin() + 8), "signature only"},
      {std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), "cut in half"},
      {flipped, "corrupted"},
      {kTooWide, "too wide"},
  };
  // Every case must come back as an error string rather than an image.
  for (const Case& c : cases) {
    auto d = decode_rgba8(c.file);
    EXPECT_TRUE(std::holds_alternative<std::string>(d)) << c.why;
  }
}

TEST(Png, WriteCreatesFoldersAndReplacesWholeFiles) {
  testing::TempDir dir;
  const auto path = dir.path() / "a" / "b" / "still.png";
  const Image first = pattern(5, 4, 3);
  // The folders a and b do not exist yet; std::nullopt means success.
  ASSERT_EQ(write(path, first), std::nullopt);
  const Image second = pattern(9, 2, 4);
  // The second image has a different size and channel count, so a file only partly overwritten
  // would not read back equal to it.
  ASSERT_EQ(write(path, second), std::nullopt);
  auto back = read_rgba8(path);
  ASSERT_TRUE(std::holds_alternative<Image>(back)) << std::get<std::string>(back);
  EXPECT_EQ(std::get<Image>(back), second);
  // Nothing but the picture is left in the folder.
  std::size_t entries = 0;
  // Counting the entries catches any extra file left beside the picture after the two writes.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Png, ReplacesALinkAndLeavesItsTargetAlone) {
  testing::TempDir dir;
  const auto real = dir.path() / "renders" / "final.png";
  std::filesystem::create_directories(real.parent_path());
  const Image first = pattern(3, 3, 4);
  ASSERT_EQ(write(real, first), std::nullopt);
  const auto link = dir.path() / "latest.png";
  // latest.png now points at the already written renders/final.png.
  std::filesystem::create_symlink(real, link);
  const Image next = pattern(6, 2, 4);
  ASSERT_EQ(write(link, next), std::nullopt);
  // The write replaced the link itself with a regular file instead of writing through it.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  auto back = read_rgba8(link);
  ASSERT_TRUE(std::holds_alternative<Image>(back));
  EXPECT_EQ(std::get<Image>(back), next);
  // The target still holds the first image, so nothing was written through the link.
  auto kept = read_rgba8(real);
  ASSERT_TRUE(std::holds_alternative<Image>(kept));
  EXPECT_EQ(std::get<Image>(kept), first);
}

TEST(Png, OutputPathRulesAreCheckedBeforeAnyWork) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "file.txt") << "x";
  // A folder named taken.png, so a file cannot be put at that path.
  std::filesystem::create_directories(dir.path() / "taken.png");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
  // link.png points at the taken.png folder.
  std::filesystem::create_symlink(dir.path() / "taken.png", dir.path() / "link.png");
  struct Case {
    std::filesystem::path path;
    bool ok;
  };
  // Only the exact lowercase .png extension is accepted, so out.PNG and a path without an
  // extension are refused.
  const Case cases[] = {
      {dir.path() / "out.png", true},
      {dir.path() / "new" / "deeper" / "out.png", true},
      {dir.path() / "out.jpg", false},
      {dir.path() / "out.PNG", false},
      {dir.path() / "out", false},
      {dir.path() / "file.txt" / "out.png", false},  // the parent is a file
      {dir.path() / "taken.png", false},              // a folder by that name
      {dir.path() / "pipe.png", false},               // a pipe by that name
      {dir.path() / "link.png", true},                // a link to a folder: the link is replaced
  };
  // prepare_output returns an error only when it refuses the path.
  for (const Case& c : cases) EXPECT_EQ(prepare_output(c.path).has_value(), !c.ok) << c.path;
  // A refused path is refused by write too, and nothing is written.
  EXPECT_TRUE(write(dir.path() / "out.jpg", pattern(2, 2, 3)).has_value());
  // The refused write left no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.jpg"));
}

TEST(Png, UnwritableFolderIsRefused) {
  // Root is not bound by permission bits, so the test would not see a refusal.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  testing::TempDir dir;
  const auto locked = dir.path() / "locked";
  std::filesystem::create_directories(locked);
  ::chmod(locked.c_str(), 0500);
  // With mode 0500 the folder has no write bit, so neither a file in it nor a new subfolder sub
  // can be created.
  EXPECT_TRUE(prepare_output(locked / "out.png").has_value());
  EXPECT_TRUE(prepare_output(locked / "sub" / "out.png").has_value());
  ::chmod(locked.c_str(), 0700);
}

// Label, decal and texture images are read by name: what is not a small
// regular file is refused before any byte is read, and a pipe does not
// block the open.
TEST(Png, ReadRefusesWhatIsNotARegularFileByName) {
  testing::TempDir dir;
  const auto pipe = dir.path() / "pipe.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto big = dir.path() / "big.png";
  std::ofstream(big, std::ios::binary) << "x";
  // resize_file makes the file one byte over kMaxFileBytes without writing the data, so only its
  // size can cause the refusal.
  std::filesystem::resize_file(big, kMaxFileBytes + 1);  // sparse
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {"/nonexistent/morvane/x.png", "No such file"},
      {dir.path().string(), "is a folder"},
      {pipe.string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {big.string(), "more than the"},
  };
  // Each error must name the path and the reason; a pipe that blocked on open would hang this
  // loop.
  for (const Case& c : cases) {
    auto r = read_rgba8(c.path);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.path;
    EXPECT_NE(std::get<std::string>(r).find(c.path), std::string::npos) << std::get<std::string>(r);
    EXPECT_NE(std::get<std::string>(r).find(c.reason), std::string::npos) << std::get<std::string>(r);
  }
}

}  // namespace
}  // namespace morvane::png
