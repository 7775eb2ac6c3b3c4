#include "platform/linux/png_codec.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace norv {

std::optional<std::vector<std::uint8_t>> encodePng(const Image& image) {
  if (!image.valid() || image.width > 0x7fffffff / 4 || image.height > 0x7fffffff) return std::nullopt;
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = static_cast<png_uint_32>(image.width);
  pi.height = static_cast<png_uint_32>(image.height);
  pi.format = PNG_FORMAT_RGBA;
  pi.flags = PNG_IMAGE_FLAG_FAST;  // no filters, low zlib level
  // One pass into a buffer of the largest size the encoder can produce, left uninitialised; a
  // sizing pass would compress the whole picture twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(pi);
  if (size == 0) return std::nullopt;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
  if (!buffer || !png_image_write_to_memory(&pi, buffer.get(), &size, 0, image.rgba.data(), 0, nullptr)) {
    png_image_free(&pi);
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

std::variant<Image, std::string> decodePng(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return std::string("not a PNG");
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, data, size)) {
    std::string why = pi.message;
    png_image_free(&pi);
    return "PNG header unreadable: " + why;
  }
  const std::int64_t w = pi.width, h = pi.height;
  if (w <= 0 || h <= 0 || w > maxPixels / h) {
    png_image_free(&pi);
    return std::string("PNG too large");
  }
  pi.format = PNG_FORMAT_RGBA;
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<std::size_t>(w * h * 4));
  if (!png_image_finish_read(&pi, nullptr, img.rgba.data(), 0, nullptr)) {
    std::string why = pi.message;
    png_image_free(&pi);
    return "PNG data unreadable: " + why;
  }
  return img;
}

namespace {

// A regular file (symbolic links refused) of at most `maxBytes`, or why it cannot be read.
std::variant<std::vector<std::uint8_t>, std::string> readBoundedFile(const std::string& path, std::size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "cannot open: " + std::string(std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::string("not a regular file");
  }
  if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::string(st.st_size <= 0 ? "empty file" : "file too large");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);  // a file that shrank meanwhile is decoded as far as it goes
  return bytes;
}

}  // namespace

std::variant<Image, std::string> readPngFile(const std::string& path, std::size_t maxBytes, std::int64_t maxPixels) {
  auto bytes = readBoundedFile(path, maxBytes);
  if (auto* error = std::get_if<std::string>(&bytes)) return *error;
  const auto& data = std::get<std::vector<std::uint8_t>>(bytes);
  return decodePng(data.data(), data.size(), maxPixels);
}

std::variant<PngSize, std::string> probePngFile(const std::string& path, std::size_t maxBytes, std::int64_t maxPixels) {
  auto bytes = readBoundedFile(path, maxBytes);
  if (auto* error = std::get_if<std::string>(&bytes)) return *error;
  const auto& data = std::get<std::vector<std::uint8_t>>(bytes);
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return std::string("not a PNG");
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, data.data(), data.size())) {
    std::string why = pi.message;
    png_image_free(&pi);
    return "PNG header unreadable: " + why;
  }
  const PngSize size{pi.width, pi.height};
  png_image_free(&pi);
  if (size.width <= 0 || size.height <= 0 || size.width > maxPixels / size.height) {
    return std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels, more than the " +
           std::to_string(maxPixels) + " a picture may hold";
  }
  return size;
}

bool writePngFile(const std::string& path, const Image& image) {
  auto png = encodePng(image);
  if (!png) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < png->size()) {
    ssize_t n = ::write(fd, png->data() + done, png->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == png->size();
  return (::close(fd) == 0) && ok;
}

}  // namespace norv
