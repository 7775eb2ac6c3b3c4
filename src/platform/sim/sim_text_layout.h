#pragma once
// The deterministic layout of simulated text: every UTF-16 unit advances 8 points, lines are 16
// points high, a line feed ends a line and a line wraps when it reaches the element's width (at
// the unit that no longer fits, words or not). The text starts at the element's top-left corner,
// moved up by its vertical scroll offset.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/geometry.h"

namespace norv {

struct SimElement;

constexpr double kSimAdvance = 8;
constexpr double kSimLineHeight = 16;

// One laid-out line: the UTF-16 range of its units (without the line feed that ends it).
struct SimTextLine {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// Units per line for a width: no wrapping below one unit's advance.
std::int64_t simColumns(double width);
// The lines of a text laid out in a width.
std::vector<SimTextLine> simTextLines(const std::u16string& text, double width);
// The bounding rectangle of a range (within the text) of an element's text: the union of its units'
// cells, line feeds excluded; a range of no visible unit gives a caret (no width, one line high).
Rect simTextBounds(const SimElement& element, AXRange range);
// The same over lines already laid out for the element's text and width.
Rect simTextBounds(const SimElement& element, AXRange range, const std::vector<SimTextLine>& lines);

}  // namespace norv
