#include "platform/image.h"

#include <cmath>
#include <mutex>

namespace norv {

Image Image::filled(std::int64_t width, std::int64_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image img;
  if (width <= 0 || height <= 0 || width > kMaxImagePixels / height) return img;
  img.width = width;
  img.height = height;
  const auto bytes = static_cast<std::size_t>(width * height * 4);
  if (r == g && g == b) {
    // Grey, white and black fill as one byte value: each page of a screen-sized picture is written once.
    img.rgba.assign(bytes, r);
    if (r != 255)
      for (std::size_t i = 3; i < bytes; i += 4) img.rgba[i] = 255;
    return img;
  }
  img.rgba.resize(bytes);
  for (std::size_t i = 0; i < bytes; i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = 255;
  }
  return img;
}

struct SharedImage::State {
  std::once_flag once;
  std::function<std::optional<Image>()> make;  // dropped once used
  std::shared_ptr<const Image> image;
};

SharedImage::SharedImage(Image image) : state_(std::make_shared<State>()) {
  std::call_once(state_->once, [&] { state_->image = std::make_shared<const Image>(std::move(image)); });
}

SharedImage::SharedImage(std::optional<Image> image) {
  if (image) *this = SharedImage(std::move(*image));
}

SharedImage SharedImage::lazy(std::function<std::optional<Image>()> make) {
  SharedImage out;
  out.state_ = std::make_shared<State>();
  out.state_->make = std::move(make);
  return out;
}

std::shared_ptr<const Image> SharedImage::get() const {
  if (!state_) return nullptr;
  std::call_once(state_->once, [s = state_.get()] {
    if (s->make)
      if (auto made = s->make()) s->image = std::make_shared<const Image>(std::move(*made));
    s->make = nullptr;
  });
  return state_->image;
}

bool Image::valid() const {
  return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width * height * 4);
}

Image cropScreen(const Image& screen, Rect frame, Rect area, std::int64_t outWidth, std::int64_t outHeight) {
  Image out = Image::filled(outWidth, outHeight, 0, 0, 0);
  if (!out.valid() || !screen.valid() || !(frame.width > 0) || !(frame.height > 0)) return out;
  const double sx = static_cast<double>(screen.width) / frame.width;
  const double sy = static_cast<double>(screen.height) / frame.height;
  for (std::int64_t oy = 0; oy < outHeight; ++oy) {
    // Centre of the output pixel, in global points, then in screen pixels.
    double gy = area.y + (static_cast<double>(oy) + 0.5) * area.height / static_cast<double>(outHeight);
    double py = std::floor((gy - frame.y) * sy);
    if (!(py >= 0 && py < static_cast<double>(screen.height))) continue;
    for (std::int64_t ox = 0; ox < outWidth; ++ox) {
      double gx = area.x + (static_cast<double>(ox) + 0.5) * area.width / static_cast<double>(outWidth);
      double px = std::floor((gx - frame.x) * sx);
      if (!(px >= 0 && px < static_cast<double>(screen.width))) continue;
      const std::uint8_t* s = screen.pixel(static_cast<std::int64_t>(px), static_cast<std::int64_t>(py));
      std::uint8_t* d = out.pixel(ox, oy);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  }
  return out;
}

}  // namespace norv
