// Layout of simulated text (see sim_text_layout.h).
#include "platform/sim/sim_text_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/sim/sim_desktop.h"

namespace norv {

std::int64_t simColumns(double width) {
  if (!std::isfinite(width) || width < kSimAdvance) return 0;
  return static_cast<std::int64_t>(std::min(std::floor(width / kSimAdvance), 1e12));
}

std::vector<SimTextLine> simTextLines(const std::u16string& text, double width) {
  const std::int64_t columns = simColumns(width);
  const auto n = static_cast<std::int64_t>(text.size());
  std::vector<SimTextLine> lines;
  std::int64_t start = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (text[static_cast<std::size_t>(i)] == u'\n') {
      lines.push_back({start, i});
      start = i + 1;
    } else if (columns > 0 && i - start == columns) {
      lines.push_back({start, i});
      start = i;
    }
  }
  lines.push_back({start, n});
  return lines;
}

Rect simTextBounds(const SimElement& e, AXRange r) { return simTextBounds(e, r, simTextLines(e.text, e.frame.width)); }

Rect simTextBounds(const SimElement& e, AXRange r, const std::vector<SimTextLine>& lines) {
  const std::int64_t a = r.location, b = r.location + r.length;
  const double top = e.frame.y - e.scrollY;
  auto cell = [&](std::size_t line, std::int64_t unit) {
    return Rect{e.frame.x + static_cast<double>(unit - lines[line].start) * kSimAdvance,
                top + static_cast<double>(line) * kSimLineHeight, kSimAdvance, kSimLineHeight};
  };
  bool any = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::optional<Rect> caret;
  // Lines are in text order: start with the first one that reaches `a`.
  auto from = std::partition_point(lines.begin(), lines.end(), [a](const SimTextLine& l) { return l.end < a; });
  for (auto l = static_cast<std::size_t>(from - lines.begin()); l < lines.size(); ++l) {
    const auto& line = lines[l];
    if (line.start >= b && caret) break;
    // The caret sits on the first line that holds it; a wrapped line's end is the next one's start.
    if (!caret && a >= line.start &&
        (a < line.end || (a == line.end && (l + 1 == lines.size() || lines[l + 1].start > a)))) {
      Rect c = cell(l, a);
      caret = Rect{c.x, c.y, 0, kSimLineHeight};
    }
    const std::int64_t lo = std::max(a, line.start), hi = std::min(b, line.end);
    if (lo >= hi) continue;
    Rect first = cell(l, lo), last = cell(l, hi - 1);
    if (!any) {
      minX = first.x, minY = first.y, maxX = last.maxX(), maxY = last.maxY(), any = true;
    } else {
      minX = std::min(minX, first.x), minY = std::min(minY, first.y);
      maxX = std::max(maxX, last.maxX()), maxY = std::max(maxY, last.maxY());
    }
  }
  if (any) return {minX, minY, maxX - minX, maxY - minY};
  return caret.value_or(Rect{e.frame.x, top, 0, kSimLineHeight});
}

}  // namespace norv
