#pragma once
// A bitmap image: 8-bit RGBA, rows top to bottom, no padding.
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace norv {

// Largest picture made or decoded: far above any display, small enough to allocate.
inline constexpr std::int64_t kMaxImagePixels = 64LL * 1024 * 1024;

struct Image {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  // An empty (invalid) image when the size is not positive or above kMaxImagePixels.
  static Image filled(std::int64_t width, std::int64_t height, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b);
  bool valid() const;
  std::uint8_t* pixel(std::int64_t x, std::int64_t y) { return &rgba[static_cast<std::size_t>((y * width + x) * 4)]; }
  const std::uint8_t* pixel(std::int64_t x, std::int64_t y) const {
    return &rgba[static_cast<std::size_t>((y * width + x) * 4)];
  }
  bool operator==(const Image&) const = default;
};

// The part of a screen's picture under `area` (global top-left points), at `outWidth` x `outHeight`
// pixels, nearest-neighbour sampled; what lies off the screen is black. `screenFrame` is the screen's
// frame in the same space and `screen` its picture at any pixel density.
Image cropScreen(const Image& screen, Rect screenFrame, Rect area, std::int64_t outWidth,
                 std::int64_t outHeight);

}  // namespace norv
