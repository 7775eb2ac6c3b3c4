#pragma once
// A bitmap image: 8-bit RGBA, rows top to bottom, no padding.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// A picture that everyone who shows it shares read-only. Given as a recipe, it is made on first use,
// once, whichever thread asks first: a screen's picture is megabytes, and a process that never shows
// it should not pay for it.
class SharedImage {
 public:
  SharedImage() = default;
  SharedImage(std::nullopt_t) {}
  SharedImage(Image image);
  SharedImage(std::optional<Image> image);
  static SharedImage lazy(std::function<std::optional<Image>()> make);

  // A picture or a recipe is there (the recipe may still make nothing).
  explicit operator bool() const { return state_ != nullptr; }
  // The picture; null without one, or when the recipe made none.
  std::shared_ptr<const Image> get() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The part of a screen's picture under `area` (global top-left points), at `outWidth` x `outHeight`
// pixels, nearest-neighbour sampled; what lies off the screen is black. `screenFrame` is the screen's
// frame in the same space and `screen` its picture at any pixel density.
Image cropScreen(const Image& screen, Rect screenFrame, Rect area, std::int64_t outWidth,
                 std::int64_t outHeight);

}  // namespace norv
