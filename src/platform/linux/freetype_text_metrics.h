#pragma once
// Text measurement with the DejaVu fonts through FreeType, the faces the renderer draws with:
// regular and medium text in DejaVu Sans, semibold in DejaVu Sans Bold; unhinted advances with
// kerning, one point per pixel.
#include <memory>

#include "platform/text_metrics.h"

namespace norv {

inline constexpr const char* kSansFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kSansBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Absent when a font cannot be loaded.
std::shared_ptr<const TextMetrics> makeFreeTypeTextMetrics();

}  // namespace norv
