#pragma once
// Keyboard layouts: what a key code types under given modifiers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norv {

class KeyLayout {
 public:
  virtual ~KeyLayout() = default;
  // Output of one key-down under `modifierState` (the Command key is state 1); at most `maxLength`
  // UTF-16 units; absent when translation fails.
  virtual std::optional<std::u16string> translate(std::uint16_t keyCode, std::uint32_t modifierState,
                                                  std::uint32_t keyboardType, std::uint32_t& deadKeyState,
                                                  std::size_t maxLength) = 0;
};

class KeyboardLayouts {
 public:
  virtual ~KeyboardLayouts() = default;
  // The current ASCII-capable layout; null when there is none or it has no layout data.
  virtual std::shared_ptr<KeyLayout> currentAsciiCapableLayout() = 0;
  virtual std::uint32_t keyboardType() = 0;
};

}  // namespace norv
