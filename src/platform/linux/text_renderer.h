#pragma once
// Draws lines of text into an image with a Debian font through FreeType: the warm-up picture of the
// recognizer and the text the simulated screens show.
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace norv {

inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TextRun {
  std::string text;     // UTF-8
  double x = 0;         // left end of the baseline, image pixels, top-left origin
  double baseline = 0;  // y of the baseline, image pixels, top-left origin
  double pixelSize = 16;
  std::uint8_t r = 0, g = 0, b = 0;
};

// Blends each run into `image`; false when the font cannot be loaded (the image is left as it was).
bool drawText(Image& image, const std::vector<TextRun>& runs, const std::string& fontPath = kDefaultFontPath);

// A white picture with `lines` in black, one below the other from the top-left margin.
std::optional<Image> renderTextLines(std::int64_t width, std::int64_t height, const std::vector<std::string>& lines,
                                     double pixelSize = 28, double margin = 16, double lineSpacing = 1.6);

// 192 x 48, white, "Norv warm up" in black at 24 px, baseline from (8, 14) above the bottom edge.
std::optional<Image> renderWarmUpImage();

}  // namespace norv
