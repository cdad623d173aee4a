// Pictures for agents: the preview of a large PNG averages whole source
// pixels, keeps the aspect, and leaves a small PNG as it is; image content
// carries standard base64.
#include "mcp/picture.h"

#include <gtest/gtest.h>

#include "output/png.h"

namespace morvane::picture {
namespace {

std::string png_of(const image::Image& img) {
  auto bytes = std::get<std::vector<uint8_t>>(png::encode(img));
  return std::string(bytes.begin(), bytes.end());
}

TEST(Preview, ALargePictureIsAveragedDownToTheLongestSide) {
  // Columns alternate black and white: every preview pixel averages one of
  // each, so the preview is an even grey.
  image::Image stripes = image::Image::blank(2048, 6, 3);
  for (uint32_t y = 0; y < stripes.height; ++y)
    for (uint32_t x = 0; x < stripes.width; x += 2)
      for (int c = 0; c < 3; ++c) stripes.bytes[stripes.at(x, y) + c] = 255;
  auto p = preview(png_of(stripes));
  ASSERT_TRUE(std::holds_alternative<Preview>(p)) << std::get<std::string>(p);
  const Preview& small = std::get<Preview>(p);
  EXPECT_TRUE(small.scaled);
  EXPECT_EQ(small.size.width, 1024u);
  EXPECT_EQ(small.size.height, 3u);
  const auto decoded = std::get<image::Image>(png::decode_rgba8(
      {reinterpret_cast<const uint8_t*>(small.png.data()), small.png.size()}));
  for (std::size_t i = 0; i < decoded.bytes.size(); i += 4) {
    ASSERT_EQ(decoded.bytes[i], 128) << i;
    ASSERT_EQ(decoded.bytes[i + 3], 255) << i;
  }
}

TEST(Preview, ASmallPictureIsTheFileItself) {
  const std::string file = png_of(image::Image::blank(1024, 700, 3));
  auto p = preview(file);
  ASSERT_TRUE(std::holds_alternative<Preview>(p));
  EXPECT_FALSE(std::get<Preview>(p).scaled);
  EXPECT_EQ(std::get<Preview>(p).png, file);
  EXPECT_TRUE(std::holds_alternative<std::string>(preview("GIF89a, not a PNG at all")));
}

TEST(Base64, StandardAlphabetAndPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
}

}  // namespace
}  // namespace morvane::picture
