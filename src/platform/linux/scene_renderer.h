#pragma once
// Draws what a screen shows (its picture, the windows with their titles and text, our panels with
// their layers) with Cairo, one pixel per point.
#include <optional>
#include <string>
#include <variant>

#include "platform/image.h"
#include "platform/screen_scene.h"

namespace norv {

// Absent when the screen's size is out of range.
std::optional<Image> renderScreen(const ScreenScene& scene);

// renderScreen, or why the screen cannot be drawn.
std::variant<Image, std::string> drawScreen(const ScreenScene& scene);

}  // namespace norv
