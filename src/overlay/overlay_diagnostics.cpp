// Two short machine-friendly texts for the engine's reports on marks the user cannot see.
#include <cmath>
#include <string>

#include "overlay/norv_live_overlay.h"

namespace norv {

namespace {


// Keeps the 64 plain characters; every other Unicode scalar becomes one "_"; at most 60 characters.
std::string plainOwnerName(const std::string& utf8) {
  static const std::string allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::string out;
  for (std::size_t i = 0; i < utf8.size() && out.size() < 60;) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (len == 1 && c < 0x80 && allowed.find(static_cast<char>(c)) != std::string::npos) out += static_cast<char>(c);
    else out += '_';
    i += len;
  }
  return out;
}

// Toward zero, held to the range of a 64-bit integer.
long long truncated(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 9.2e18) return 9200000000000000000LL;
  if (v <= -9.2e18) return -9200000000000000000LL;
  return static_cast<long long>(std::trunc(v));
}

}  // namespace

std::string NorvLiveOverlay::diagnosticState() {
  auto panel = underlineWindow_;
  if (!panel) return "pn0";
  int outside = 0;
  const Rect frame = panel->frame();
  for (auto& line : lines_)
    if (!intersects(cocoaRect(*ui_, line.rect), frame)) ++outside;
  auto flag = [](bool b) { return b ? "1" : "0"; };
  return std::string("pv") + flag(panel->isVisible()) + ".ps" + flag(isOnScreen(panel->windowNumber())) + ".sp" +
         flag(panel->isOnActiveSpace()) + ".oc" + flag(panel->occlusionVisible()) + ".ln" +
         std::to_string(lines_.size()) + ".cv" + std::to_string(coveredMarks()) + ".op" + std::to_string(outside) +
         ".sc" + std::to_string(ui_->screens().size());
}

std::optional<std::string> NorvLiveOverlay::coverDescription() {
  auto panel = underlineWindow_;
  if (!panel) return std::nullopt;
  const Line* first = nullptr;
  for (auto& line : lines_)
    if (line.layer->hidden) {
      first = &line;
      break;
    }
  if (!first) return std::nullopt;
  const Rect c = cocoaRect(*ui_, first->rect);
  const Hit hit = windowHit({c.x + c.width / 2, c.y + c.height / 2}, panel->windowNumber());
  if (hit.number < 1) return "none";
  auto info = describe(hit.number);
  if (!info) return "none";
  std::string owner = "unknown";
  if (auto it = info->find(WindowInfoKey::OwnerName); it != info->end())
    if (auto* s = std::get_if<std::string>(&it->second)) owner = *s;
  owner = plainOwnerName(owner);
  long long layer = 0;
  if (auto it = info->find(WindowInfoKey::Layer); it != info->end())
    if (auto* i = std::get_if<std::int64_t>(&it->second)) layer = *i;
  double alpha = 1.0;
  if (auto it = info->find(WindowInfoKey::Alpha); it != info->end())
    if (auto* d = std::get_if<double>(&it->second)) alpha = *d;
  const Rect size = bounds(hit.number).value_or(Rect{});
  return owner + ".L" + std::to_string(layer) + ".A" + std::to_string(truncated(alpha * 100)) + "." +
         std::to_string(truncated(size.width)) + "x" + std::to_string(truncated(size.height));
}

}  // namespace norv
