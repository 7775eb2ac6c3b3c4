#pragma once
// Value steps of the mark layout: cutting an issue's range into words and clipping measured
// rectangles to the visible part of a field. No desktop here, so they are tested by tables.
//
// "Null" is kept apart from "empty": two rectangles that do not meet have no intersection at all
// (none), while two that only touch meet in a rectangle of zero width or height. Marks keep only
// rectangles with area.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "livecheck/records.h"
#include "platform/geometry.h"

namespace norv {

// The same rectangle with a non-negative width and height (a negative size extends to the left or up).
Rect standardizedRect(const Rect& r);

// The intersection of two rectangles, each standardized first; none when they do not meet or a
// coordinate is not finite. Rectangles that only touch give a zero-size rectangle.
std::optional<Rect> intersectRects(const Rect& a, const Rect& b);

// True for a rectangle that is there, finite, and wider and taller than 0.
bool hasArea(const std::optional<Rect>& r);

// The words of text[start, end): runs of units that are not white space or line breaks. Half of a
// surrogate pair counts as a gap, so characters outside the Basic Multilingual Plane split words and
// belong to none. Empty when the range is empty, reversed or not inside the text.
std::vector<NorvTextRange> wordRangesIn(std::u16string_view text, std::int64_t start, std::int64_t end);

// Each rectangle cut to `frame`, keeping those with area left, in their order.
std::vector<Rect> clipToFrame(const std::vector<Rect>& rects, const Rect& frame);

}  // namespace norv
