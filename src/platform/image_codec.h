#pragma once
// Image coding: PNG for pictures in answers, size-bounded PNG reading for pictures from outside.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/image.h"

namespace norv {

// Largest PNG file read: far above a screen's picture, small enough to hold in memory.
inline constexpr std::size_t kMaxPngFileBytes = 256u * 1024 * 1024;

// Safe to call from several threads at once; failures are values.
class ImageCodec {
 public:
  virtual ~ImageCodec() = default;
  // Absent when the image is invalid or the encoder fails.
  virtual std::optional<std::vector<std::uint8_t>> encodePng(const Image& image) = 0;
  // An error text for data that is not a PNG, is damaged, or holds more than `maxPixels` pixels.
  virtual std::variant<Image, std::string> decodePng(const std::uint8_t* data, std::size_t size,
                                                     std::int64_t maxPixels) = 0;
  // A regular file (symbolic links refused) of at most `maxBytes`, decoded.
  virtual std::variant<Image, std::string> readPngFile(const std::string& path, std::size_t maxBytes,
                                                       std::int64_t maxPixels) = 0;
};

}  // namespace norv
