#include "livecheck/mark_rects.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace norv {

namespace {
bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
}  // namespace

Rect standardizedRect(const Rect& r) {
  Rect s = r;
  if (s.width < 0) s.x += s.width, s.width = -s.width;
  if (s.height < 0) s.y += s.height, s.height = -s.height;
  return s;
}

std::optional<Rect> intersectRects(const Rect& a, const Rect& b) {
  if (!finite(a) || !finite(b)) return std::nullopt;
  const Rect p = standardizedRect(a), q = standardizedRect(b);
  const double x0 = std::max(p.x, q.x), y0 = std::max(p.y, q.y);
  const double x1 = std::min(p.maxX(), q.maxX()), y1 = std::min(p.maxY(), q.maxY());
  if (x1 < x0 || y1 < y0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool hasArea(const std::optional<Rect>& r) { return r && finite(*r) && r->width > 0 && r->height > 0; }

std::vector<NorvTextRange> wordRangesIn(std::u16string_view text, std::int64_t start, std::int64_t end) {
  std::vector<NorvTextRange> words;
  if (start < 0 || end > static_cast<std::int64_t>(text.size()) || start >= end) return words;
  std::int64_t runStart = -1;
  for (std::int64_t i = start; i <= end; ++i) {
    bool inWord = false;
    if (i < end) {
      const char16_t c = text[static_cast<std::size_t>(i)];
      inWord = !(c >= 0xD800 && c <= 0xDFFF) && !isWhitespaceOrNewline(c);
    }
    if (inWord && runStart < 0) runStart = i;
    if (!inWord && runStart >= 0) {
      words.push_back({runStart, i - runStart});
      runStart = -1;
    }
  }
  return words;
}

std::vector<Rect> clipToFrame(const std::vector<Rect>& rects, const Rect& frame) {
  std::vector<Rect> kept;
  for (const auto& r : rects)
    if (auto clipped = intersectRects(r, frame); hasArea(clipped)) kept.push_back(*clipped);
  return kept;
}

}  // namespace norv
