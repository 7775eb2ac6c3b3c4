// PNG encode/decode and the size bounds of reading a file back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/png_codec.h"

namespace norv {
namespace {

Image pattern(std::int64_t w, std::int64_t h) {
  Image img = Image::filled(w, h, 0, 0, 0);
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      auto* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 13);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = static_cast<std::uint8_t>(255 - x);
    }
  return img;
}

TEST(PngCodec, RoundTripKeepsEveryPixel) {
  for (auto [w, h] : {std::pair{1, 1}, {33, 17}, {256, 3}}) {
    Image img = pattern(w, h);
    auto png = encodePng(img);
    ASSERT_TRUE(png);
    auto back = decodePng(png->data(), png->size());
    ASSERT_TRUE(std::holds_alternative<Image>(back));
    EXPECT_EQ(std::get<Image>(back), img);
  }
  EXPECT_FALSE(encodePng(Image{}));
}

TEST(PngCodec, BadDataAndTooManyPixelsAreErrors) {
  auto png = *encodePng(pattern(40, 30));
  const std::string junk = "definitely not a png";
  EXPECT_TRUE(std::holds_alternative<std::string>(
      decodePng(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size())));
  EXPECT_TRUE(std::holds_alternative<std::string>(decodePng(png.data(), png.size() / 2)));  // truncated
  auto big = decodePng(png.data(), png.size(), 40 * 30 - 1);
  ASSERT_TRUE(std::holds_alternative<std::string>(big));
  EXPECT_EQ(std::get<std::string>(big), "PNG too large");
}

TEST(PngCodec, FileReadIsBoundedAndRefusesLinks) {
  char name[] = "/tmp/norv-png-test-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name, file = dir + "/a.png", link = dir + "/l.png", empty = dir + "/e.png";
  ASSERT_TRUE(writePngFile(file, pattern(20, 20)));
  EXPECT_TRUE(std::holds_alternative<Image>(readPngFile(file)));
  EXPECT_EQ(std::get<std::string>(readPngFile(file, 10)), "file too large");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  EXPECT_TRUE(std::holds_alternative<std::string>(readPngFile(link)));
  std::ofstream(empty).close();
  EXPECT_TRUE(std::holds_alternative<std::string>(readPngFile(empty)));
  EXPECT_TRUE(std::holds_alternative<std::string>(readPngFile(dir + "/missing.png")));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norv
