// Our stand-in of the system's screenshot tool, for the capture fallback on the simulated desktop:
//   norv-screencapture -x -R<x>,<y>,<width>,<height> <output.png>
// writes that rectangle (global top-left points) of the simulated screen picture named by
// NORV_OBSERVER_SIM_SCREEN_IMAGE (a PNG), whose frame is NORV_OBSERVER_SIM_SCREEN_FRAME
// ("x,y,width,height" in points; default: at 0,0, one point per pixel). Off-screen parts are black.
// Exit status 0 on success, 1 on any failure.
// With NORV_OBSERVER_SIM_SCREENCAPTURE_STALL naming a trace file it is a slow tool still busy with its
// picture: it appends "writing <pid>" to the trace, then writes the picture again every millisecond
// for up to 60 s, and appends "folder gone <pid>" if the output's folder is removed while it runs.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/linux/png_codec.h"

namespace {

bool parseNumbers(const std::string& text, std::vector<double>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (part.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(part.c_str(), &end);
    if (end == part.c_str() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e7) return false;
    out.push_back(v);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out.size() == 4;
}

void trace(const char* path, const std::string& line) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + " " + std::to_string(::getpid()) + "\n";
  (void)!::write(fd, text.data(), text.size());  // one write: lines of several tools do not mix
  ::close(fd);
}

int fail(const char* why) {
  std::fprintf(stderr, "norv-screencapture: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> rect;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-x") continue;
    if (a.rfind("-R", 0) == 0) {
      std::string value = a.size() > 2 ? a.substr(2) : (i + 1 < argc ? argv[++i] : "");
      if (!parseNumbers(value, rect)) return fail("bad -R rectangle");
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option");
    } else {
      output = a;
    }
  }
  if (rect.empty() || output.empty()) return fail("usage: norv-screencapture -x -Rx,y,w,h file.png");
  if (!(rect[2] >= 1) || !(rect[3] >= 1)) return fail("empty rectangle");

  const char* imagePath = std::getenv("NORV_OBSERVER_SIM_SCREEN_IMAGE");
  if (!imagePath || !*imagePath) return fail("NORV_OBSERVER_SIM_SCREEN_IMAGE is not set");
  auto decoded = norv::readPngFile(imagePath);
  if (auto* e = std::get_if<std::string>(&decoded)) return fail(e->c_str());
  const norv::Image& screen = std::get<norv::Image>(decoded);

  norv::Rect frame{0, 0, static_cast<double>(screen.width), static_cast<double>(screen.height)};
  if (const char* f = std::getenv("NORV_OBSERVER_SIM_SCREEN_FRAME"); f && *f) {
    std::vector<double> v;
    if (!parseNumbers(f, v) || !(v[2] > 0) || !(v[3] > 0)) return fail("bad NORV_OBSERVER_SIM_SCREEN_FRAME");
    frame = {v[0], v[1], v[2], v[3]};
  }
  const double scale = static_cast<double>(screen.width) / frame.width;
  const double w = std::floor(rect[2] * scale), h = std::floor(rect[3] * scale);
  if (!(w >= 1 && h >= 1 && w * h <= static_cast<double>(norv::kMaxImagePixels))) return fail("rectangle too large");
  norv::Image out = norv::cropScreen(screen, frame, norv::Rect{rect[0], rect[1], rect[2], rect[3]},
                                     static_cast<std::int64_t>(w), static_cast<std::int64_t>(h));
  if (!norv::writePngFile(output, out)) return fail("cannot write the picture");
  if (const char* stall = std::getenv("NORV_OBSERVER_SIM_SCREENCAPTURE_STALL"); stall && *stall) {
    trace(stall, "writing");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      ::usleep(1000);
      if (!norv::writePngFile(output, out)) {
        trace(stall, "folder gone");
        return fail("cannot write the picture");
      }
    }
  }
  return 0;
}
