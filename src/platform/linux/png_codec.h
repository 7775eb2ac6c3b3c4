#pragma once
// PNG encoding and size-bounded decoding over libpng's simplified interface.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/image.h"

namespace norv {

// Absent when the image is invalid or libpng fails.
std::optional<std::vector<std::uint8_t>> encodePng(const Image& image);

// An error text for data that is not a PNG, is damaged, or holds more than `maxPixels` pixels.
std::variant<Image, std::string> decodePng(const std::uint8_t* data, std::size_t size,
                                           std::int64_t maxPixels = kMaxImagePixels);

// Reads a regular file (symbolic links refused) of at most `maxBytes` and decodes it.
inline constexpr std::size_t kMaxPngFileBytes = 256u * 1024 * 1024;
std::variant<Image, std::string> readPngFile(const std::string& path, std::size_t maxBytes = kMaxPngFileBytes,
                                             std::int64_t maxPixels = kMaxImagePixels);

bool writePngFile(const std::string& path, const Image& image);

}  // namespace norv
