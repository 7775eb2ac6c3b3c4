#include "platform/text_metrics.h"

#include <cmath>

namespace norv {

double ModelTextMetrics::width(std::u16string_view text, const Font& font) const {
  std::size_t codePoints = 0;
  for (char16_t c : text)
    if ((c & 0xFC00) != 0xDC00) ++codePoints;  // a surrogate pair counts once
  return static_cast<double>(codePoints) * font.size / 2;
}

double ModelTextMetrics::lineHeight(const Font& font) const { return std::round(1.2 * font.size); }

double ModelTextMetrics::ascent(const Font& font) const { return 0.8 * font.size; }

namespace {
std::shared_ptr<const TextMetrics>& current() {
  static std::shared_ptr<const TextMetrics> metrics = std::make_shared<ModelTextMetrics>();
  return metrics;
}
}  // namespace

const TextMetrics& textMetrics() { return *current(); }
std::shared_ptr<const TextMetrics> textMetricsShared() { return current(); }
void setTextMetrics(std::shared_ptr<const TextMetrics> metrics) {
  current() = metrics ? std::move(metrics) : std::make_shared<ModelTextMetrics>();
}

}  // namespace norv
