#include "platform/sim/sim_screencapture_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/png_codec.h"

namespace norv {

namespace {

// A new file (never an existing one or a link), owner-only; empty on success, else why not.
std::string writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = n < 0 ? std::strerror(errno) : "short write";
      ::close(fd);
      ::unlink(path.c_str());
      return why;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(path.c_str());
    return why;
  }
  return "";
}

}  // namespace

SimScreencaptureTool::SimScreencaptureTool(PosixProcessRunner& runner, std::string toolPath,
                                           std::optional<SimScreenImage> primary)
    : runner_(runner), toolPath_(std::move(toolPath)) {
  if (!primary) return;
  live_ = primary->live;
  if (primary->image) image_ = std::move(primary->image);
  else pngPath_ = primary->pngPath;
}

const std::vector<std::uint8_t>& SimScreencaptureTool::encodedPicture() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!encoded_ && image_) {
    if (auto image = image_.get())
      if (auto png = encodePng(*image)) png_ = std::move(*png);
    encoded_ = true;
  }
  return png_;
}

ProcessResult SimScreencaptureTool::run(const std::string& path, const std::vector<std::string>& args,
                                        double timeoutSeconds) {
  if (path != toolPath_ || args.empty()) return runner_.run(path, args, timeoutSeconds);
  if (!live_ && !image_) {
    std::vector<std::string> env;
    if (!pngPath_.empty()) env.push_back("NORV_OBSERVER_SIM_SCREEN_IMAGE=" + pngPath_);
    return runner_.run(path, args, timeoutSeconds, env);
  }
  ProcessResult result;
  const std::string& output = args.back();
  auto slash = output.rfind('/');
  if (slash == std::string::npos) {
    result.error = "the output file has no folder for the screen picture";
    return result;
  }
  std::vector<std::uint8_t> drawnPng;
  if (live_) {
    // Drawn afresh, with no lock held: the drawing may wait for the main loop.
    ScreenDrawing drawn = live_();
    if (auto* why = std::get_if<std::string>(&drawn)) {
      result.error = *why;
      return result;
    }
    if (auto png = encodePng(std::get<Image>(drawn))) drawnPng = std::move(*png);
  }
  const std::vector<std::uint8_t>& png = live_ ? drawnPng : encodedPicture();
  if (png.empty()) {
    result.error = "the screen picture could not be encoded";
    return result;
  }
  const std::string picture = output.substr(0, slash + 1) + pictureFileName;
  if (std::string why = writeNewFile(picture, png); !why.empty()) {
    result.error = "the screen picture could not be written: " + why;
    return result;
  }
  result = runner_.run(path, args, timeoutSeconds, {"NORV_OBSERVER_SIM_SCREEN_IMAGE=" + picture});
  ::unlink(picture.c_str());
  return result;
}

}  // namespace norv
