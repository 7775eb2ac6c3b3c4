#pragma once
// Finding and pressing another application's menu item for Command plus a character.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace norv::NorvMenuCommand {

inline constexpr float messagingTimeout = 0.25f;
inline constexpr int maxTopLevelMenus = 12;
inline constexpr int commandOnlyModifiers = 0;

std::optional<AXElement> menuItem(Accessibility& ax, std::int32_t pid, const std::string& commandCharacter);
std::optional<bool> isEnabled(Accessibility& ax, const AXElement& item);
bool press(Accessibility& ax, const AXElement& item);
// Top-level menu indices in search order for a bar of `menuCount` menus.
std::vector<int> searchOrder(int menuCount);
// Forgets every remembered item (a test starting a new desktop).
void clearCache();

}  // namespace norv::NorvMenuCommand
