#include "platform/sim/sim_desktop.h"

namespace norv {

std::vector<std::string> SimPasteboard::types(std::size_t item) {
  std::vector<std::string> out;
  if (item >= items_.size()) return out;
  for (auto& [type, bytes] : items_[item].entries) out.push_back(type);
  return out;
}

std::optional<std::string> SimPasteboard::data(std::size_t item, const std::string& type) {
  if (item >= items_.size() || failingTypes.count(type)) return std::nullopt;
  for (auto& [t, bytes] : items_[item].entries)
    if (t == type) return bytes;
  return std::nullopt;
}

std::optional<std::string> SimPasteboard::dataForType(const std::string& type) {
  for (std::size_t i = 0; i < items_.size(); ++i)
    for (auto& [t, bytes] : items_[i].entries)
      if (t == type) return data(i, type);
  return std::nullopt;
}

std::int64_t SimPasteboard::clearContents() {
  items_.clear();
  return ++changeCount_;
}

bool SimPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
  items_.insert(items_.end(), items.begin(), items.end());
  return true;
}

void SimPasteboard::replaceWith(std::vector<std::pair<std::string, std::string>> entries) {
  clearContents();
  PasteboardItem item;
  item.entries = std::move(entries);
  writeItems({item});
}

std::optional<std::string> SimPasteboard::plainText() { return dataForType(PasteboardType::PlainText); }

}  // namespace norv
