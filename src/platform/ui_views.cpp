#include "platform/ui_views.h"

#include <algorithm>
#include <cmath>

#include "core/break_iterators.h"
#include "core/text.h"

namespace norv {

// ---- AttributedString ----

AttributedString::AttributedString(std::u16string text, TextStyle style)
    : text_(std::move(text)), index_(text_.size(), 0), styles_{style} {}

void AttributedString::setStyle(std::size_t location, std::size_t length, TextStyle style) {
  if (location > text_.size() || length > text_.size() - location) return;
  std::size_t k = 0;
  while (k < styles_.size() && !(styles_[k] == style)) ++k;
  if (k == styles_.size()) {
    if (styles_.size() >= 0xFFFF) return;
    styles_.push_back(style);
  }
  std::fill(index_.begin() + static_cast<std::ptrdiff_t>(location),
            index_.begin() + static_cast<std::ptrdiff_t>(location + length), static_cast<std::uint16_t>(k));
}

std::vector<AttributedString::Segment> AttributedString::segments(std::size_t from, std::size_t to) const {
  std::vector<Segment> out;
  to = std::min(to, text_.size());
  for (std::size_t i = from; i < to;) {
    std::size_t j = i + 1;
    while (j < to && index_[j] == index_[i]) ++j;
    out.push_back({i, j, styles_[index_[i]]});
    i = j;
  }
  return out;
}

double AttributedString::width(std::size_t from, std::size_t to, const TextMetrics& metrics) const {
  double w = 0;
  for (const auto& s : segments(from, to))
    w += metrics.width(std::u16string_view(text_).substr(s.start, s.end - s.start), s.style.font);
  return w;
}

double AttributedString::lineHeight(const TextMetrics& metrics) const {
  double h = 0;
  for (const auto& s : styles_) h = std::max(h, metrics.lineHeight(s.font));
  return h;
}

double AttributedString::ascent(const TextMetrics& metrics) const {
  double a = 0;
  for (const auto& s : styles_) a = std::max(a, metrics.ascent(s.font));
  return a;
}

// ---- Label ----

namespace {

constexpr char16_t kEllipsis[] = u"\u2026";

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x3000 || c == 0xA0; }

// Boundaries of user-perceived characters in [from, to), `to` included.
std::vector<std::size_t> graphemeStops(const std::u16string& text, std::size_t from, std::size_t to) {
  std::vector<std::size_t> stops;
  icu::BreakIterator* it = threadBreakIterator(BreakKind::Character);
  if (!it) {
    for (std::size_t i = from; i <= to; ++i)
      if (i == to || (text[i] & 0xFC00) != 0xDC00) stops.push_back(i);
    return stops;
  }
  UText ut = UTEXT_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  utext_openUChars(&ut, text.data() + from, static_cast<int64_t>(to - from), &status);
  it->setText(&ut, status);
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) stops.push_back(from + b);
  detachBreakIterator(*it);
  utext_close(&ut);
  if (stops.empty() || stops.back() != to) stops.push_back(to);
  return stops;
}

// Places after which a line may end (line-break opportunities), `text.size()` included.
std::vector<std::size_t> lineBreaks(const std::u16string& text) {
  std::vector<std::size_t> breaks;
  icu::BreakIterator* it = threadBreakIterator(BreakKind::Line);
  if (!it) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (isSpace(text[i])) breaks.push_back(i + 1);
    breaks.push_back(text.size());
    return breaks;
  }
  UText ut = UTEXT_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  utext_openUChars(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
  it->setText(&ut, status);
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) breaks.push_back(static_cast<std::size_t>(b));
  detachBreakIterator(*it);
  utext_close(&ut);
  if (breaks.empty() || breaks.back() != text.size()) breaks.push_back(text.size());
  return breaks;
}

// Without trailing blanks: they hang past the line's end.
std::size_t trimEnd(const std::u16string& text, std::size_t from, std::size_t to) {
  while (to > from && isSpace(text[to - 1])) --to;
  return to;
}

}  // namespace

Label::Label(AttributedString t) : text(std::move(t)) { compressible = true; }

std::shared_ptr<Label> Label::oneLine(std::u16string text, Font font, Color color) {
  // A line break or tab of outside text would show as a missing glyph: one space stands for it.
  return std::make_shared<Label>(AttributedString(norv::oneLine(text), TextStyle{font, color}));
}

std::shared_ptr<Label> Label::wrapping(AttributedString text, double preferredMaxLayoutWidth) {
  auto label = std::make_shared<Label>(std::move(text));
  label->maxLines = 0;
  label->preferredMaxLayoutWidth = preferredMaxLayoutWidth;
  return label;
}

double Label::lineHeight() const { return text.length() ? text.lineHeight(textMetrics()) : 0; }

double Label::wrapWidth(std::optional<double> width) const {
  if (preferredMaxLayoutWidth > 0) return preferredMaxLayoutWidth;
  return width.value_or(frame.width);
}

std::vector<Label::Line> Label::lay(double width) const {
  const TextMetrics& m = textMetrics();
  const std::u16string& s = text.text();
  const std::size_t n = s.size();
  if (n == 0) return {};
  if (maxLines == 1) {
    if (text.width(0, n, m) <= width + 1e-9) return {{0, n, false}};
    // The longest run of whole characters that leaves room for the ellipsis.
    const TextStyle last = text.styleAt(n - 1);
    const double room = width - m.width(kEllipsis, last.font);
    std::size_t best = 0;
    double w = 0;
    auto stops = graphemeStops(s, 0, n);
    for (std::size_t k = 1; k < stops.size(); ++k) {
      w += text.width(stops[k - 1], stops[k], m);
      if (w > room + 1e-9) break;
      best = stops[k];
    }
    return {{0, trimEnd(s, 0, best), true}};
  }
  // Greedy wrapping at line-break opportunities; a piece wider than a line is cut between characters.
  std::vector<Line> lines;
  auto fits = [&](std::size_t from, std::size_t to) { return text.width(from, trimEnd(s, from, to), m) <= width + 1e-9; };
  auto hardBreak = [&](std::size_t b) { return b > 0 && (s[b - 1] == u'\n' || s[b - 1] == u'\r' || s[b - 1] == 0x2028); };
  std::size_t start = 0, lineEnd = 0;
  for (std::size_t b : lineBreaks(s)) {
    if (b <= start) continue;
    if (!fits(start, b) && lineEnd > start) {
      lines.push_back({start, trimEnd(s, start, lineEnd), false});
      start = lineEnd;
    }
    if (!fits(start, b)) {
      // One pass over the piece's characters; each line holds at least one, blanks hang at its end.
      const auto stops = graphemeStops(s, start, b);
      double w = 0;
      for (std::size_t k = 1; k < stops.size(); ++k) {
        const double c = text.width(stops[k - 1], stops[k], m);
        if (w + c > width + 1e-9 && stops[k - 1] > start && !isSpace(s[stops[k - 1]])) {
          lines.push_back({start, stops[k - 1], false});
          start = stops[k - 1];
          w = 0;
        }
        w += c;
      }
    }
    lineEnd = b;
    if (hardBreak(b)) {
      lines.push_back({start, trimEnd(s, start, b), false});
      start = lineEnd = b;
    }
  }
  if (start < n) lines.push_back({start, trimEnd(s, start, n), false});
  if (maxLines > 1 && lines.size() > static_cast<std::size_t>(maxLines)) lines.resize(static_cast<std::size_t>(maxLines));
  return lines;
}

std::u16string Label::shownText() const {
  std::u16string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += u'\n';
    out += text.text().substr(lines_[i].start, lines_[i].end - lines_[i].start);
    if (lines_[i].ellipsis) out += kEllipsis;
  }
  return out;
}

Size Label::measure(std::optional<double> width) const {
  const TextMetrics& m = textMetrics();
  const double lh = lineHeight();
  if (maxLines == 1) {
    double natural = text.width(0, text.length(), m);
    double w = fixedWidth ? *fixedWidth : width ? std::min(*width, natural) : natural;
    return {std::ceil(w), fixedHeight.value_or(lh)};
  }
  const double wrap = fixedWidth ? *fixedWidth : wrapWidth(width);
  auto lines = lay(wrap);
  double widest = 0;
  for (const auto& l : lines) widest = std::max(widest, text.width(l.start, l.end, m));
  return {fixedWidth ? *fixedWidth : std::ceil(std::min(widest, wrap)), fixedHeight.value_or(lh * lines.size())};
}

void Label::layout() {
  lines_ = lay(maxLines == 1 ? frame.width : wrapWidth(frame.width));
}

// ---- Symbols ----

Size SymbolImageView::measure(std::optional<double> width) const {
  const double side = std::ceil(pointSize * 1.2);
  return {fixedWidth.value_or(side), fixedHeight.value_or(side)};
}

std::shared_ptr<SymbolImageView> SymbolImageView::make(std::string_view name, Color tint, double pointSize,
                                                       FontWeight weight) {
  const SymbolGlyph* glyph = findSymbol(name);
  if (!glyph) return nullptr;
  auto view = std::shared_ptr<SymbolImageView>(new SymbolImageView(std::string(name), glyph));
  view->tint = tint;
  view->pointSize = pointSize;
  view->weight = weight;
  return view;
}

Size ProgressIndicator::measure(std::optional<double> width) const {
  const double side = controlSize == ControlSize::Small ? 16 : 32;
  return {fixedWidth.value_or(side), fixedHeight.value_or(side)};
}

// ---- StackView ----

void StackView::removeArrangedSubview(const View* view) {
  const auto& views = arrangedSubviews();
  auto it = std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.get() == view; });
  if (it == views.end()) return;
  auto custom = customSpacing_.find(view);
  if (custom != customSpacing_.end()) {
    if (it != views.begin()) customSpacing_[std::prev(it)->get()] = custom->second;
    customSpacing_.erase(custom);
  }
  (*it)->removeFromSuperview();
}

double StackView::spacingAfter(const View* view) const {
  auto it = customSpacing_.find(view);
  return it == customSpacing_.end() ? spacing : it->second;
}

namespace {
bool flexible(const View& v) { return !v.fixedWidth && v.horizontalHugging <= 250; }
}  // namespace

std::vector<double> StackView::widths(double inner) const {
  const auto& views = arrangedSubviews();
  std::vector<double> w(views.size(), 0);
  double used = 0;
  std::size_t flex = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const View& v = *views[i];
    if (i + 1 < views.size()) used += spacingAfter(&v);
    if (flexible(v)) {
      ++flex;
      continue;
    }
    w[i] = v.fixedWidth ? *v.fixedWidth : v.measure(std::nullopt).width;
    used += w[i];
  }
  double free = inner - used;
  if (free > 0 && flex) {
    for (std::size_t i = 0; i < views.size(); ++i)
      if (flexible(*views[i])) w[i] = free / static_cast<double>(flex);
  } else if (free < 0) {
    for (std::size_t i = views.size(); i-- > 0 && free < 0;) {
      if (!views[i]->compressible || views[i]->fixedWidth) continue;
      const double take = std::min(w[i], -free);
      w[i] -= take;
      free += take;
    }
  }
  return w;
}

Size StackView::measure(std::optional<double> width) const {
  const auto& views = arrangedSubviews();
  const double insetsW = edgeInsets.left + edgeInsets.right, insetsH = edgeInsets.top + edgeInsets.bottom;
  std::optional<double> outer = fixedWidth ? fixedWidth : width;
  if (orientation == Orientation::Horizontal) {
    double natural = insetsW, tallest = 0;
    for (std::size_t i = 0; i < views.size(); ++i) {
      const View& v = *views[i];
      if (!flexible(v)) natural += v.fixedWidth ? *v.fixedWidth : v.measure(std::nullopt).width;
      if (i + 1 < views.size()) natural += spacingAfter(&v);
    }
    const double w = outer.value_or(natural);
    auto ws = widths(w - insetsW);
    for (std::size_t i = 0; i < views.size(); ++i) tallest = std::max(tallest, views[i]->measure(ws[i]).height);
    return {w, fixedHeight.value_or(insetsH + tallest)};
  }
  double height = insetsH, widest = 0;
  const std::optional<double> inner = outer ? std::optional<double>(*outer - insetsW) : std::nullopt;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const View& v = *views[i];
    Size s = v.measure(v.fixedWidth ? v.fixedWidth : inner);
    height += s.height;
    widest = std::max(widest, s.width);
    if (i + 1 < views.size()) height += spacingAfter(&v);
  }
  return {outer.value_or(insetsW + widest), fixedHeight.value_or(height)};
}

void StackView::layout() {
  const auto& views = arrangedSubviews();
  const double innerW = frame.width - edgeInsets.left - edgeInsets.right;
  const double innerH = frame.height - edgeInsets.top - edgeInsets.bottom;
  if (orientation == Orientation::Horizontal) {
    auto ws = widths(innerW);
    double x = edgeInsets.left;
    for (std::size_t i = 0; i < views.size(); ++i) {
      View& v = *views[i];
      double h = alignment == Alignment::Fill ? innerH : v.measure(ws[i]).height;
      double y = alignment == Alignment::Center ? edgeInsets.top + (innerH - h) / 2 : edgeInsets.top;
      v.setFrame({x, y, ws[i], h});
      x += ws[i] + spacingAfter(&v);
    }
    return;
  }
  double y = edgeInsets.top;
  for (const auto& p : views) {
    View& v = *p;
    double w = v.fixedWidth ? *v.fixedWidth
               : alignment == Alignment::Fill ? innerW
                                             : std::min(innerW, v.measure(innerW).width);
    double h = v.measure(w).height;
    double x = alignment == Alignment::Center ? edgeInsets.left + (innerW - w) / 2 : edgeInsets.left;
    v.setFrame({x, y, w, h});
    y += h + spacingAfter(&v);
  }
}

// ---- Drawing ----

void GraphicsContext::fillRoundedRect(Rect rect, double radiusX, double radiusY, Color color) {
  DrawCommand c;
  c.kind = DrawCommand::Kind::FillRoundedRect;
  c.rect = rect;
  c.radiusX = radiusX;
  c.radiusY = radiusY;
  c.color = color;
  commands_.push_back(std::move(c));
}

void GraphicsContext::fillPath(Path path, Color color) {
  DrawCommand c;
  c.kind = DrawCommand::Kind::FillPath;
  c.path = std::move(path);
  c.color = color;
  commands_.push_back(std::move(c));
}

}  // namespace norv
