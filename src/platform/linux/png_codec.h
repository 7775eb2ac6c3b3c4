#pragma once
// PNG encoding and size-bounded decoding over libpng's simplified interface.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/image_codec.h"

namespace norv {

// Absent when the image is invalid or libpng fails. One pass at a fast compression level: a screen's
// picture takes milliseconds (a smaller file is not worth ten times the time on a pipe to the host).
std::optional<std::vector<std::uint8_t>> encodePng(const Image& image);

// An error text for data that is not a PNG, is damaged, or holds more than `maxPixels` pixels.
std::variant<Image, std::string> decodePng(const std::uint8_t* data, std::size_t size,
                                           std::int64_t maxPixels = kMaxImagePixels);

// Reads a regular file (symbolic links refused) of at most `maxBytes` and decodes it.
std::variant<Image, std::string> readPngFile(const std::string& path, std::size_t maxBytes = kMaxPngFileBytes,
                                             std::int64_t maxPixels = kMaxImagePixels);

// The picture's size from the file's header, or why the file is no PNG that readPngFile would take
// (the same limits); the pixel data is not decoded.
struct PngSize {
  std::int64_t width = 0, height = 0;
};
std::variant<PngSize, std::string> probePngFile(const std::string& path, std::size_t maxBytes = kMaxPngFileBytes,
                                                std::int64_t maxPixels = kMaxImagePixels);

bool writePngFile(const std::string& path, const Image& image);

// The functions above behind the platform's interface.
class LibpngImageCodec final : public ImageCodec {
 public:
  std::optional<std::vector<std::uint8_t>> encodePng(const Image& image) override { return norv::encodePng(image); }
  std::variant<Image, std::string> decodePng(const std::uint8_t* data, std::size_t size,
                                             std::int64_t maxPixels) override {
    return norv::decodePng(data, size, maxPixels);
  }
  std::variant<Image, std::string> readPngFile(const std::string& path, std::size_t maxBytes,
                                               std::int64_t maxPixels) override {
    return norv::readPngFile(path, maxBytes, maxPixels);
  }
};

}  // namespace norv
