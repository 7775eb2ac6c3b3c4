// Another application's menu item for Command plus a character, remembered per character.
#include "transfer/menu_command.h"

#include <algorithm>
#include <map>

#include "core/text.h"

namespace norv::NorvMenuCommand {

namespace {

struct CachedItem {
  std::int32_t pid;
  AXElement item;
};
// Process-wide; touched on the main thread only.
std::map<std::string, CachedItem>& cachedItems() {
  static std::map<std::string, CachedItem> items;
  return items;
}

std::optional<AXElement> element(Accessibility& ax, const AXElement& e, const std::string& name) {
  AXValue v;
  if (ax.copyAttribute(e, name, v) != AXErr::Success) return std::nullopt;
  AXElement out = v.element();
  if (!out) return std::nullopt;
  return out;
}

std::vector<AXElement> children(Accessibility& ax, const AXElement& e) {
  AXValue v;
  std::vector<AXElement> out;
  if (ax.copyAttribute(e, "AXChildren", v) != AXErr::Success) return out;
  const AXValueList* list = v.get<AXValueList>();
  if (!list) return out;
  for (const auto& child : *list) {
    AXElement c = child.element();
    if (!c) return {};  // not a list of elements
    out.push_back(std::move(c));
  }
  return out;
}

bool matches(Accessibility& ax, const AXElement& item, const std::string& upper) {
  AXValue ch;
  if (ax.copyAttribute(item, "AXMenuItemCmdChar", ch) != AXErr::Success) return false;
  const std::u16string* s = ch.plainString();
  if (!s || toUpperUnicode(toUtf8(*s)) != upper) return false;
  AXValue mods;
  if (ax.copyAttribute(item, "AXMenuItemCmdModifiers", mods) != AXErr::Success) return false;
  auto n = mods.number();
  return n && *n == commandOnlyModifiers;
}

std::optional<AXElement> scanMenuBar(Accessibility& ax, std::int32_t pid, const std::string& upper) {
  AXElement app = ax.application(pid);
  ax.setMessagingTimeout(app, messagingTimeout);
  auto bar = element(ax, app, "AXMenuBar");
  if (!bar) return std::nullopt;
  std::vector<AXElement> menus = children(ax, *bar);
  for (int index : searchOrder(static_cast<int>(std::min<std::size_t>(menus.size(), maxTopLevelMenus)))) {
    std::vector<AXElement> top = children(ax, menus[static_cast<std::size_t>(index)]);
    if (top.empty()) continue;
    for (const auto& item : children(ax, top.front()))
      if (matches(ax, item, upper)) return item;
  }
  return std::nullopt;
}

}  // namespace

std::vector<int> searchOrder(int limit) {
  std::vector<int> order;
  if (limit < 2) return order;
  for (int i : {3, 2, 4, 1, 5, 6})
    if (i < limit) order.push_back(i);
  for (int i = 1; i < limit; ++i)
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  return order;
}

std::optional<AXElement> menuItem(Accessibility& ax, std::int32_t pid, const std::string& commandCharacter) {
  std::string key = toUpperUnicode(commandCharacter);
  auto& cache = cachedItems();
  auto it = cache.find(key);
  if (it != cache.end() && it->second.pid == pid && matches(ax, it->second.item, key)) return it->second.item;
  cache.erase(key);
  auto found = scanMenuBar(ax, pid, key);
  if (found) cache[key] = CachedItem{pid, *found};
  return found;
}

std::optional<bool> isEnabled(Accessibility& ax, const AXElement& item) {
  AXValue v;
  if (ax.copyAttribute(item, "AXEnabled", v) != AXErr::Success) return std::nullopt;
  auto n = v.number();
  if (!n) return std::nullopt;
  return *n != 0;
}

bool press(Accessibility& ax, const AXElement& item) { return ax.performAction(item, "AXPress") == AXErr::Success; }

void clearCache() { cachedItems().clear(); }

}  // namespace norv::NorvMenuCommand
