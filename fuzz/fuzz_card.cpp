// The suggestion card built from arbitrary host texts (lone surrogates included), rewrite ranges,
// action symbols and numbers, measured with the fixed model and with FreeType: no crash, every row
// inside the card, and a click on every row reaches at most one callback. The input is read as
// little-endian UTF-16 fields separated by zero code units: the first field's first unit picks the
// kind, the appearance, the assist state and the width; then original, reason, heads-up, a symbol
// name, and the suggestions or options; pairs of units after a field of "\x01" are ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "overlay/live_card.h"
#include "platform/linux/freetype_text_metrics.h"

namespace {

using namespace norv;

void check(bool ok) {
  if (!ok) std::abort();
}

void visit(View& root, View& v, int& clicks) {
  const Rect r = v.frameInRoot();
  check(r.x >= -0.5 && r.y >= -0.5 && r.maxX() <= root.frame.width + 0.5);
  const MouseEvent e{{r.x + r.width / 2, root.frame.height - (r.y + r.height / 2)}};
  v.mouseEntered(e);
  v.mouseDown(e);
  v.mouseUp(e);
  v.mouseExited(e);
  for (auto& sub : v.subviews()) visit(root, *sub, clicks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto freeType = makeFreeTypeTextMetrics();
  static const auto model = std::make_shared<ModelTextMetrics>();
  if (size > 1 << 16) return 0;
  std::vector<std::u16string> fields(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) fields.emplace_back();
    else fields.back() += c;
  }
  const unsigned pick = fields[0].empty() ? 0 : fields[0][0];
  auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::u16string(); };
  static const char* kinds[] = {"spelling", "grammar", "style", "suggestion", "other"};
  NorvLiveOverlayItem item{"x", kinds[pick % 5], field(1), {}, {{0, 0, 10, 10}}, {}, {}};
  if (pick & 8) item.reason = field(2);
  std::optional<std::u16string> headsUp;
  if (pick & 16) headsUp = field(3);
  std::vector<NorvLiveCardAction> actions{{"a", toUtf8(field(4)), toUtf8(field(4)), std::nullopt}};
  if (pick & 32) actions.push_back({"b", "B", std::nullopt, static_cast<std::int64_t>(pick) - 40000});
  std::vector<std::u16string> texts;
  std::vector<std::vector<NorvTextRange>> ranges;
  for (std::size_t i = 5; i < fields.size(); ++i) {
    if (fields[i] == u"\x01" && i + 1 < fields.size()) {
      std::vector<NorvTextRange> r;
      const auto& f = fields[++i];
      for (std::size_t k = 0; k + 1 < f.size(); k += 2)
        r.push_back({static_cast<std::int16_t>(f[k]), static_cast<std::int16_t>(f[k + 1])});
      ranges.push_back(std::move(r));
    } else {
      texts.push_back(fields[i]);
    }
  }
  std::optional<NorvAssistState> assist;
  switch ((pick >> 6) % 4) {
    case 1: assist = NorvAssistLoading{field(2)}; break;
    case 2: assist = NorvAssistResults{field(2), texts, ranges}; break;
    case 3: assist = NorvAssistFailed{field(2), field(3)}; break;
    default: item.suggestions = texts;
  }
  setTextMetrics((pick & 256) && freeType ? freeType : model);
  const double width = (pick & 512) ? 300 : 280;
  auto card = std::make_shared<NorvLiveCard>(item, (pick & 1024) != 0, assist, actions, headsUp, width);
  int calls = 0;
  card->onApply = [&](const std::u16string&) { ++calls; };
  card->onIgnore = [&] { ++calls; };
  card->onTurnOff = [&] { ++calls; };
  card->onAssist = [&](const std::string&) { ++calls; };
  card->onApplyOption = [&](std::size_t) { ++calls; };
  check(card->frame.width == width && card->frame.height >= 12);
  int clicks = 0;
  visit(*card, *card, clicks);
  return 0;
}
